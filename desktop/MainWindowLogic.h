#pragma once
// The main window's logic (TForm1 without its widgets): its models, its three
// background tasks and the submit task, its event handlers, and the states of
// everything it shows, as plain values. No toolkit and no calls into the
// operating system: the desktop front ends (the Qt window, the Win32 window)
// each build their widgets and bind them to this.
//
// How a front end binds to it:
//   1. Make the UI thread (SetUi), then a MainWindowLogic, then the widgets.
//      The log view widget shows memo1() (LogView's change listener), the two
//      chart views show embeddedWB1() and embeddedWB2() (HtmlLines' listeners;
//      a native front end may draw comparePage() instead), and
//      listBox1() is never shown.
//   2. Implement MainWindowView and hand it to setView() before FormCreate():
//      each of its calls says which state changed; the front end reads that
//      state (buttons(), page(), result(), banner(), statusLine(),
//      tableNotice(), submitControls(), comparePage()) and shows it.
//   3. Wire the controls to the handlers: Start/Abort to Button1Click,
//      Compare/Info to Button2Click, the discussion picture to Image3Click,
//      Submit to SubmitClick (its menu: submitThisRun, submitReportFile), the
//      search box to findMachine.
//   4. Call FormCreate() once the window is made, splashShown() once the
//      splash is on the screen; revealMainWindow() then comes when the probe
//      has ended. On close: if closing() ignore it, else FormClose() and end
//      the program. Before the widgets go, call endTasks() (or destroy this
//      first): no call reaches the view afterwards.
// All of it belongs to the UI thread.
#include "bench/BenchmarkSession.h"
#include "desktop/ComparePage.h"
#include "platform/machine/MachineInfo.h"
#include "platform/process/Process.h"
#include "probe/MachineProbe.h"
#include "results/CompareNotice.h"
#include "results/Comparison.h"
#include "results/ResultsDownload.h"
#include "results/ServerChoice.h"
#include "results/Submission.h"
#include "ui/BackgroundTask.h"
#include "ui/Controls.h"
#include "ui/LogView.h"
#include "ui/RowList.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tachyra {

// The information text that the log view shows until x264/Readme.txt replaces it.
std::vector<std::string> BuiltInInformationText();

struct Form1Options {
    // Where the download task fetches from, and where that choice came from:
    // ChooseServerHere() in the program; no address (nothing fetched) or a
    // local one in tests.
    ServerChoice server;
    ProbeInputs probeInputs = PlatformProbeInputs();
    std::function<bool()> is64BitOs = Is64BitOperatingSystem;
    // How closing stops the encoder processes (this program's, of the encoder file).
    std::function<void(const std::string& encoder)> killProcess = KillProcess;
};

// A button as it shows: its caption and whether it can be clicked.
struct ButtonState {
    std::string caption;
    bool enabled = true;
};

// Start/Abort (Button1) and Compare/Info (Button2).
struct ButtonsState {
    ButtonState button1;
    ButtonState button2;
};

// The last finished run's result, large over the bottom banner.
struct ResultState {
    bool shown = false;  // a finished run's result is there
    std::string fpsText; // "23.9": shown large, with " fps" after it
    std::string label;   // the machine's label, small below it
    std::string line;    // the whole result line (its tool tip)
    // The encoder's priority when it was not real time ("normal priority",
    // "raised priority"), shown with the label; "" when it had real time.
    std::string priority;
};

// The bottom banner's picture says what a run asks for: the highest
// priority. After a run that did not get it, the caption says what it got.
inline constexpr const char* BannerCaptionStart = "x264 at default settings  -  1080p50 test clip  -  ";

// What the bottom banner holds beside the buttons: on the log page the result
// and Submit, on the results page the search box.
struct BannerState {
    bool resultVisible = false;
    bool searchVisible = false;
    bool submitVisible = false; // only with a server to send to
    // Over the picture's caption where neither the result nor the search
    // covers it: BannerCaptionStart and the priority the last finished run
    // really had, when that was not real time; "" leaves the picture's own.
    std::string caption;
};

// The line below the log: the server and its download; after a Submit, the
// server's answer with a link to the report's page.
struct StatusLineState {
    enum class Tone {
        Download, // grey: the server and how the download went
        Answer,   // dark: a submission under way or taken
        Failure,  // the warning colour: a submission that failed or was refused
    };
    Tone tone = Tone::Download;
    std::string text;     // the words to show (for an answer with a page: up to the page's address)
    std::string page;     // the report's page, "" for none; shown as a link after the text
    std::string linkText; // the link's caption, "" without a page
    std::string toolTip;  // the full words (and the servers passed over)
};

// The Submit button and its menu.
struct SubmitControlsState {
    bool visible = false;        // only with a server to send to (and on the log page)
    std::string caption;         // "Submit", or "Stop" while a report is being sent
    bool enabled = false;        // not while the encoder runs
    bool thisRunEnabled = false; // "Submit this run's report": there is a finished run's report
    bool fileEnabled = false;    // "Submit a report file..."
    std::string toolTip;
};

// The search box for a machine on the results page.
struct SearchState {
    bool missed = false; // the text is in no machine's name (the box shows it)
};

// The menu entries of Submit, in their order.
inline constexpr const char* SubmitThisRunText = "Submit this run's report";
inline constexpr const char* SubmitFileText = "Submit a report file...";
// The file dialog of "Submit a report file...".
inline constexpr const char* SubmitFileDialogTitle = "Submit a report file";
inline constexpr const char* SearchPlaceholderText = "Find a machine by name";

// What the main window must show. Each call says which state changed; the
// front end reads it from MainWindowLogic and shows it. Calls come on the UI
// thread only.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    // The probe has ended: hide the splash, give the main window its border
    // and its 665 x 562 client area, centre it on the screen and show it.
    virtual void revealMainWindow() = 0;
    // Start/Abort or Compare/Info changed its caption or whether it is enabled.
    virtual void buttonsChanged() {}
    // The page control switched pages (the banner changes with it).
    virtual void pageChanged() {}
    virtual void resultChanged() {}
    virtual void bannerChanged() {}
    virtual void statusLineChanged() {}
    virtual void tableNoticeChanged() {}
    virtual void submitControlsChanged() {}
    // A Compare drew the results page anew (comparePage()).
    virtual void comparePageChanged() {}
    // Submit was clicked with no run's report to send: offer its menu (this
    // run's report, a report file).
    virtual void offerSubmitChoice() {}
    // Opens the address in the user's web browser (the discussion picture).
    virtual void openWebPage(const std::string& url) = 0;
};

class MainWindowLogic {
public:
    // Builds the models (the log view with the built-in information text, the
    // results page's initial chart page) and the tasks; nothing starts before
    // FormCreate.
    explicit MainWindowLogic(Form1Options options);
    // Ends the tasks (endTasks).
    ~MainWindowLogic();
    MainWindowLogic(const MainWindowLogic&) = delete;
    MainWindowLogic& operator=(const MainWindowLogic&) = delete;

    // The view told of every change; nullptr for none.
    void setView(MainWindowView* view) { view_ = view; }

    const Form1Options& options() const { return options_; }

    // The models behind the controls.
    LogView& memo1() { return run_.memo1(); }
    RowList& listBox1() { return run_.listBox1(); }
    ButtonModel& button1() { return run_.button1(); }
    ButtonModel& button2() { return run_.button2(); }
    PageModel& pageControl1() { return run_.pageControl1(); }
    HtmlLines& embeddedWB1() { return embeddedWB1_; }
    HtmlLines& embeddedWB2() { return embeddedWB2_; }
    const RunOutcome& outcome() const { return run_.outcome(); }

    // The tasks: the run, the download of the table and the information
    // text, the machine probe, the sending of a report.
    BackgroundTask& jvThread1() { return run_.jvThread1(); }
    BackgroundTask& jvThread2() { return jvThread2_; }
    BackgroundTask& jvThread3() { return jvThread3_; }
    BackgroundTask& submitTask() { return submitTask_; }

    // Event handlers.
    // Sets OwnFps to 0 and "." as the decimal separator, loads the
    // information text, promotes a fetched table, checks for a 64-bit
    // system, starts the download and the probe.
    void FormCreate();
    // Closing: stops the run and this folder's encoder, waits for the run,
    // the download and a sending (handling UI events), and tells the UI
    // thread that the program ends. From here on closing() is true.
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Image3Click();
    // The probe's end: reveals the main window once the splash is known.
    void JvThread3FinishAll();
    // The splash window is on the screen (showing a window may handle
    // pending events, so the probe can end before it is).
    void splashShown();

    // Submit: while a report is being sent, stops the sending; else sends
    // the last finished run's report with its conditions, and without one
    // offers the choice (MainWindowView::offerSubmitChoice).
    void SubmitClick();
    // "Submit this run's report".
    void submitThisRun();
    // Sends the report file at `path` (what the file dialog of "Submit a
    // report file..." gives); a file that is no report is not sent and the
    // window says why.
    void submitReportFile(const std::string& path);

    // The search box's text changed (`next` false) or Enter was pressed in
    // it (`next` true: the machine after the one in sight): brings the first
    // machine whose name holds `query` into sight.
    SearchState findMachine(const std::string& query, bool next);

    // Stops every task and waits for each (handling UI events), so that no
    // finish processing reaches the view later. Also for a destructor.
    void endTasks();

    // The states the window shows.
    ButtonsState buttons();
    int page() { return pageControl1().index(); }
    const ResultState& result() const { return result_; }
    BannerState banner();
    const StatusLineState& statusLine() const { return statusLine_; }
    TableNoticeState tableNotice() const;
    SubmitControlsState submitControls();
    const ComparePageState& comparePage() const { return comparePage_; }

    bool closing() const { return closing_; }
    bool revealed() const { return revealed_; }
    // Where the table's download stands (UI thread).
    TableFetchState tableFetchState() const;
    // True from a Submit until the answer is shown.
    bool submitting() const { return submitTask_.running(); }
    // The last submission's answer; none before the first one has ended.
    const std::optional<SubmitAnswer>& submitAnswer() const { return submitAnswer_; }

private:
    void guarded(const std::function<void()>& handler);
    void showResult(const std::string& resultLine);
    void updateTableTexts();
    void tableFetched(); // the download task's end
    void submit(std::string report, std::string conditions);
    void showSubmitAnswer();
    void showSubmitStatus(const std::string& text, const std::string& page, bool failed);
    void notify(void (MainWindowView::*change)());

    Form1Options options_;
    MainWindowView* view_ = nullptr;
    bool closing_ = false;
    bool splashShown_ = false;
    bool probeEnded_ = false;       // the probe ended before the splash was known
    bool revealed_ = false;         // JvThread3FinishAll has shown the window
    bool fetchAfterSubmit_ = false; // the download runs again for a report that was taken

    // The run's models (the log view, the work list, the buttons, the page
    // control), its controls and its task JvThread1.
    BenchmarkSession run_;
    HtmlLines embeddedWB1_;
    HtmlLines embeddedWB2_;
    BenchmarkControls& benchmarkControls_;
    ComparisonControls comparisonControls_;

    ResultState result_;
    std::string lastPriority_; // the last finished run's, as ResultState::priority has it
    StatusLineState statusLine_;
    bool submitStatusShown_ = false; // the status line shows a submission, not the download
    ComparePageState comparePage_;

    // The download task's outcome, written by its body, read on the UI thread.
    mutable std::mutex fetchMutex_;
    std::optional<ResultsFetch> fetch_;
    // The last finished run's report and its conditions, for Submit.
    std::string lastReport_;
    std::string lastConditions_;
    SystemConditions runConditions_; // read as each run starts
    // What the submit task sends, and its answer (written by its body, read on the UI thread).
    std::string sending_;
    std::string sendingConditions_;
    mutable std::mutex submitMutex_;
    std::optional<SubmitAnswer> submitResult_;
    std::optional<SubmitAnswer> submitAnswer_;

    // Declared last, so that they end (and their finish processing has run)
    // while everything they touch still exists.
    BackgroundTask jvThread2_;
    BackgroundTask jvThread3_;
    BackgroundTask submitTask_;
};

} // namespace tachyra
