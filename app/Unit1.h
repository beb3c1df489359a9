#pragma once
// The main window: the log and information page, the results page, the
// Start/Abort and Compare/Info buttons, and the three background tasks. It
// owns the models that the program logic works on and binds them to widgets.
#include "app/widgets/HtmlViewWidget.h"
#include "app/widgets/LogViewWidget.h"
#include "bench/BenchmarkRun.h"
#include "bench/BenchmarkSession.h"
#include "platform/machine/MachineInfo.h"
#include "platform/process/Process.h"
#include "probe/MachineProbe.h"
#include "results/CompareNotice.h"
#include "results/Comparison.h"
#include "results/ResultsDownload.h"
#include "results/ServerChoice.h"
#include "results/Submission.h"
#include "ui/BackgroundTask.h"
#include "ui/Captions.h"
#include "ui/Controls.h"
#include "ui/LogView.h"
#include "ui/RowList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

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

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its design and runs FormCreate. The window stays
    // hidden until the probe task has ended.
    explicit TForm1(Form1Options options, QWidget* parent = nullptr);
    ~TForm1() override;

    // The splash window that JvThread3FinishAll hides. Showing a window may
    // handle pending events, so the probe can end while the splash is still
    // being made; the main window then comes up once the splash is known.
    void setSplash(QWidget* splash);

    // The models behind the controls.
    LogView& memo1() { return run_.memo1(); }
    RowList& listBox1() { return run_.listBox1(); }
    ButtonModel& button1() { return run_.button1(); }
    ButtonModel& button2() { return run_.button2(); }
    PageModel& pageControl1() { return run_.pageControl1(); }
    HtmlLines& embeddedWB1() { return embeddedWB1_; }
    HtmlLines& embeddedWB2() { return embeddedWB2_; }
    bool closing() const { return closing_; }

    // Event handlers.
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Image3Click();
    void JvThread3FinishAll();

    // Where the table's download stands (UI thread).
    TableFetchState tableFetchState() const;
    // The search box: brings the first machine whose name holds its text into
    // sight (`next`: the one after the row in sight, as Enter does).
    void findMachine(bool next);

    // Submit: sends the last finished run's report with its conditions; without
    // one it asks for a report file. While a report is being sent, it stops the sending.
    void SubmitClick();
    // Sends the report file at `path` (what the file dialog of "Submit a
    // report file..." gives); a file that is no report is not sent and the
    // window says why.
    void submitReportFile(const std::string& path);
    // True from a Submit until the answer is shown.
    bool submitting() const;
    // The last submission's answer; none before the first one has ended.
    const std::optional<SubmitAnswer>& submitAnswer() const { return submitAnswer_; }

signals:
    // The window has been closed; the program may end.
    void closed();
    // The main window has been drawn on the screen for the first time.
    void shownOnScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResult(const std::string& resultLine);
    void showBannerControls();
    void updateTableTexts();
    void updateSubmitControls();
    void submit(std::string report, std::string conditions);
    void showSubmitAnswer();
    void showSubmitStatus(const std::string& text, const std::string& page, bool failed);

    Form1Options options_;
    QWidget* splash_ = nullptr;
    bool closing_ = false;
    bool probeEnded_ = false; // the probe ended before the splash was known
    bool revealed_ = false;   // JvThread3FinishAll has shown the window
    bool firstPaintDone_ = false;
    bool resultShown_ = false; // a finished run's result is in ResultLine

    // The run's models (the log view, the work list, the buttons, the page
    // control), its controls and its task JvThread1.
    BenchmarkSession run_;
    LogView& memo1_;
    RowList& listBox1_; // the work list; it lies outside the window and has no widget
    ButtonModel& button1_;
    ButtonModel& button2_;
    PageModel& pageControl1_;
    HtmlLines embeddedWB1_;
    HtmlLines embeddedWB2_;
    // The download task's outcome, written by its body, read on the UI thread.
    mutable std::mutex fetchMutex_;
    std::optional<ResultsFetch> fetch_;
    BenchmarkControls& benchmarkControls_;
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
    bool submitStatusShown_ = false; // StatusLine shows a submission, not the download
    ComparisonControls comparisonControls_;

public:
    // The controls, parents before children, in the order of their creation.
    QLabel Image1;
    QLabel Image2;
    QPushButton Button1;
    QPushButton Button2;
    QStackedWidget PageControl1;
    QWidget TabSheet1;
    LogViewWidget Memo1;
    QWidget TabSheet2;
    HtmlViewWidget EmbeddedWB2;
    HtmlViewWidget EmbeddedWB1;
    QLabel Image3;
    // Over the bottom banner beside the buttons: the result of the last
    // finished run, large, with the log page, and the search box for a
    // machine with the results page. A status line below the log (the results
    // server and the download), and the results page's notice about its
    // table below the discussion panel.
    QLabel ResultLine;
    QLabel StatusLine;
    QLabel TableNotice;
    QLineEdit MachineSearch;
    // Beside Compare on the log page: sends the report to the results server
    // (its menu: this run's report, or a report file chosen from disk).
    QToolButton SubmitButton;

    BackgroundTask& JvThread1; // the benchmark run, run_'s task; the destructor ends it first
    // Declared last, so that they end (and their finish processing has run)
    // while the models and controls they touch still exist.
    BackgroundTask JvThread2;  // the download of the results table and the information text
    BackgroundTask JvThread3;  // the machine probe
    BackgroundTask SubmitTask; // the sending of a report to the results server
};

} // namespace tachyra
