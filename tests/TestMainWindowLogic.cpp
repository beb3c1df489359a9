// The main window's logic without any window: a headless UI thread, a view
// that records what it is told, a program folder of the test's own with the
// fake encoder, and the HTTP test server. The states checked here are the
// ones both desktop front ends show: the buttons, the result, the banner,
// the status line, Submit and its answers, and the results page.
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "desktop/MainWindowLogic.h"
#include "desktop/Splash.h"
#include "platform/files/FileSystem.h"
#include "support/HttpTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include <QtTest/QtTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// In milliseconds; an upper bound for waitFor(), which returns earlier once the run has ended.
constexpr int RunTimeout = 60000;

// The readings of one fixed machine: an i7-4790K at 4000 MHz, 4 cores and 8 threads.
ProbeInputs FakeProbe()
{
    // The readers ignore the real machine, so the label is the same everywhere: 4000 MHz becomes
    // "4GHz", and the answers below become "4C / 8T". The first check after the start compares
    // with exactly that label.
    return {[] { return std::string("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz"); }, [] { return int64_t(4000); },
            [](const std::string&, const std::string&, const std::string& property) {
        // One processor, four cores, and 8 for any other property asked for, which gives the
        // thread count.
        if (property == "NumberOfProcessors")
            return std::string("1");
        return std::string(property == "NumberOfCores" ? "4" : "8");
            }};
}

// Notes each call of the logic.
class RecordingView : public MainWindowView {
public:
    // Counters instead of flags, so that a test can tell one call from two, as for the main
    // window, which must be revealed exactly once.
    void revealMainWindow() override { ++reveals; }
    void buttonsChanged() override { ++buttons; }
    void resultChanged() override { ++results; }
    void statusLineChanged() override { ++statusLines; }
    void submitControlsChanged() override { ++submitControls; }
    void comparePageChanged() override { ++comparePages; }
    void offerSubmitChoice() override { ++choicesOffered; }
    void openWebPage(const std::string& url) override { opened.push_back(url); }

    int reveals = 0;
    int buttons = 0;
    int results = 0;
    int statusLines = 0;
    int submitControls = 0;
    int comparePages = 0;
    int choicesOffered = 0;
    // Addresses are kept in the order of the calls; no browser is opened.
    std::vector<std::string> opened;
};

// A report as a run would save it; the test server does not check it.
const std::string DiskReport = "Test CPU @ 3.60GHz ( 4C / 8T )\r\n \r\nx264 0.164\r\nVerification Code: 0000\r\n";

// A table of three machines with this machine's label in the middle.
std::string TableWithThisMachine()
{
    // Rows come fastest first and with zeros in front, as in 080.5. SystemLabel is read at the
    // time of the call, so a test that looks for its own row calls this after start(), whose probe
    // has set the label.
    return "120.0 fps - Fast Machine @ 5GHz ( 16C / 32T ) 4 reports, x264 0.164, 2026-01-02\r\n"
           "080.5 fps - " +
           SystemLabel +
           " 2 reports, x264 0.164, 2026-01-03\r\n"
           "040.2 fps - Slow Machine @ 2GHz ( 2C / 4T ) 1 report, x264 0.164, 2026-01-04\r\n";
}

} // namespace

// Each test gets a new folder and UI thread from init(), but the logic is made by start(), so a
// test has to call that before it uses logic_. Nothing here runs an event loop: what the threads
// hand to the UI thread is handled when waitFor() asks for it.
class TestMainWindowLogic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowComesAfterProbeAndSplash_data();
    void mainWindowComesAfterProbeAndSplash();
    void beforeARun();
    void finishedRunShowsItsResult();
    void failedRunShowsNoResult();
    void resultSaysThePriorityItGot();
    void submitAnswers_data();
    void submitAnswers();
    void submitWithoutARunOffersTheChoice();
    void fileThatIsNoReportIsNotSent();
    void sendingCanBeStopped();
    void noServerNoSubmit();
    void comparePageStates_data();
    void comparePageStates();
    void tableMarksThisMachine();
    void searchBringsAMachineIntoSight();
    void discussionPictureOpensTheForum();
    void closingEndsEverything();
    void splashTexts();

private:
    // A start of the program with the fake machine and `url` as its server
    // ("" for none): the logic made, FormCreate run, the splash shown; true
    // once the main window was revealed.
    bool start(const std::string& url, bool splashFirst = true);
    // Handles the UI thread's events until `done` says so or `ms` went by.
    bool waitFor(const std::function<bool()>& done, int ms = 20000);
    bool runToTheEnd();

    // Lives as long as the test object and stays without settings of the user; initTestCase()
    // points the configuration folder here.
    TempFolder noSettings_;
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<CurrentDirectory> cwd_;
    // Declared before logic_, so that it outlives the logic when the members are destroyed in
    // reverse order.
    std::unique_ptr<HeadlessUiThread> ui_;
    std::unique_ptr<MainWindowLogic> logic_;
    // The logic keeps this object's address. Assigning a fresh view resets the counters while the
    // address stays the same.
    RecordingView view_;
    // The texts of the message boxes, caught by the handler that init() sets. An empty list means
    // that the logic had nothing to complain about.
    std::vector<std::string> boxes_;
};

// Runs once, before the first test. Proxy variables, the user's own settings and a server named in
// the environment could each change where the program connects, so they are removed or led
// elsewhere.
void TestMainWindowLogic::initTestCase()
{
    UnsetProxyVariables();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(noSettings_.path()));
    qunsetenv("TACHYRA_SERVER");
    for (const char* name : {"FAKE_X264_HANG", "FAKE_X264_FPS", "FAKE_X264_FPS_LIST", "FAKE_X264_NO_SUMMARY"})
        qunsetenv(name);
}

// Runs before each test and each data row. The folder is filled and made the program folder before
// any logic exists, because the logic reads its files from there.
void TestMainWindowLogic::init()
{
    folder_ = std::make_unique<TempFolder>();
    MakeProgramFolder(folder_->path());
    // An empty file stands for the clip, so the tests need no large video.
    WriteBytes(folder_->file("x264/SVT_1080p50.mkv"), "");
    OverrideProgramFolder(folder_->path());
    cwd_ = std::make_unique<CurrentDirectory>(folder_->path());
    ui_ = std::make_unique<HeadlessUiThread>();
    SetUi(ui_.get());
    boxes_.clear();
    view_ = {};
    SetMessageBoxHandler([this](MessageKind, const std::string&, const std::string& text) { boxes_.push_back(text); });
    // A global that keeps the rate of the last run. Without the reset, a test that expects this
    // machine's bar at 0 would see the rate of an earlier test.
    OwnFps = 0;
}

// Also runs after a failed check, perhaps with an encoder still hanging. FormClose() ends the
// threads first, then the logic goes, and only then the folder that it works in.
void TestMainWindowLogic::cleanup()
{
    // There is no logic when the test never called start(), as with the splash texts, and a test
    // may have closed it already.
    if (logic_ && !logic_->closing())
        logic_->FormClose();
    logic_.reset();
    // The handler captured this test object; an empty one takes its place.
    SetMessageBoxHandler({});
    OverrideProgramFolder("");
    // Released before the folder, so that the process does not stand in a directory that is being
    // deleted.
    cwd_.reset();
    folder_.reset();
    for (const char* name : {"FAKE_X264_HANG", "FAKE_X264_FPS", "FAKE_X264_NO_SUMMARY"})
        qunsetenv(name);
}

// The condition is asked first, so one that already holds returns at once without handling any
// event. On every other round the pending events are handled here, on the calling thread, and this
// is how the ends of the worker threads reach the logic.
bool TestMainWindowLogic::waitFor(const std::function<bool()>& done, int ms)
{
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ui_->processEvents();
        // A short pause, so that the loop does not keep a core busy that the run needs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The view is set before FormCreate() so that no call is missed. The main window needs both the
// end of the probe and the splash, in either order, and `splashFirst` picks which of them comes
// first. A false result covers a wrong reveal as well as a timeout.
bool TestMainWindowLogic::start(const std::string& url, bool splashFirst)
{
    Form1Options options;
    options.server.url = url;
    // This source is what the status line later shows as "(from --server)".
    options.server.source = ServerSource::CommandLine;
    options.probeInputs = FakeProbe();
    options.is64BitOs = [] { return true; };
    logic_ = std::make_unique<MainWindowLogic>(options);
    logic_->setView(&view_);
    logic_->FormCreate();
    if (splashFirst) {
        logic_->splashShown();
    } else {
        // The probe ends while the splash is still being made.
        if (!waitFor([this] { return !logic_->jvThread3().running(); }))
            return false;
        // The probe alone must not reveal the main window while there is no splash yet.
        if (view_.reveals != 0)
            return false;
        logic_->splashShown();
    }
    return waitFor([this] { return view_.reveals > 0; }, 10000);
}

// Needs a start() before it. It returns false when the click did not start a run and also when the
// run did not end in time; true says that the run has ended, not that it has a result.
bool TestMainWindowLogic::runToTheEnd()
{
    logic_->Button1Click();
    if (!logic_->jvThread1().running())
        return false;
    return waitFor([this] { return !logic_->jvThread1().running(); }, RunTimeout);
}

void TestMainWindowLogic::mainWindowComesAfterProbeAndSplash_data()
{
    QTest::addColumn<bool>("splashFirst");
    QTest::newRow("splash before the probe's end") << true;
    QTest::newRow("probe ends before the splash") << false;
}

void TestMainWindowLogic::mainWindowComesAfterProbeAndSplash()
{
    QFETCH(bool, splashFirst);
    QVERIFY(start("", splashFirst));
    // Once and not twice, whichever of the two came last.
    QCOMPARE(view_.reveals, 1);
    QVERIFY(logic_->revealed());
    // The probe has given the label the run and the charts use.
    QCOMPARE(SystemLabel, std::string("Intel Core i7-4790K @ 4GHz ( 4C / 8T )"));
}

// The state between the start and the first run, with a server set. It waits for the second
// thread, the download, because the status line changes when that ends.
void TestMainWindowLogic::beforeARun()
{
    HttpTestServer server;
    QVERIFY(server.started());
    const std::string url = server.url() + "/post/accepted";
    QVERIFY(start(url));
    QVERIFY(waitFor([this] { return !logic_->jvThread2().running(); }));

    const ButtonsState buttons = logic_->buttons();
    QCOMPARE(buttons.button1.caption, std::string(StartCaption));
    QVERIFY(buttons.button1.enabled);
    QCOMPARE(buttons.button2.caption, std::string(CompareCaption));
    QVERIFY(buttons.button2.enabled);
    QCOMPARE(logic_->page(), 0);
    QVERIFY(!logic_->result().shown);

    const BannerState banner = logic_->banner();
    QVERIFY(!banner.resultVisible);
    QVERIFY(!banner.searchVisible);
    QVERIFY(banner.submitVisible);

    // Before any run Submit is there, for a report file.
    const SubmitControlsState submit = logic_->submitControls();
    QVERIFY(submit.visible);
    QCOMPARE(submit.caption, std::string("Submit"));
    QVERIFY(submit.enabled);
    // There are two ways to send: the report of this run, which does not exist yet, and a file of
    // the user's choice, which is possible from the beginning.
    QVERIFY(!submit.thisRunEnabled);
    QVERIFY(submit.fileEnabled);
    QCOMPARE(submit.toolTip, "Send the report to " + url);

    // The line below the log: the server, where it came from, how the download went.
    const StatusLineState& status = logic_->statusLine();
    QCOMPARE(int(status.tone), int(StatusLineState::Tone::Download));
    // Only the beginning is compared; what follows the dash tells how the download went.
    QVERIFY2(status.text.starts_with("Results server: " + url + " (from --server) - "), status.text.c_str());
    QVERIFY(status.page.empty());
    QVERIFY(view_.statusLines > 0);
    // The information text of the program folder replaced the built-in one.
    QCOMPARE(logic_->memo1().line(0),
             ReadBytes(folder_->file("x264/Readme.txt")).substr(0, logic_->memo1().line(0).size()));
}

// Follows Button1 through its double role. The first click starts a run that ends by itself, the
// later pair starts a hanging one and aborts it, and the result has to come and go with them.
void TestMainWindowLogic::finishedRunShowsItsResult()
{
    QVERIFY(start(""));
    logic_->Button1Click();
    QVERIFY(logic_->jvThread1().running());
    // While it runs: Abort, and no result.
    QCOMPARE(logic_->buttons().button1.caption, std::string(AbortCaption));
    QVERIFY(!logic_->result().shown);
    QVERIFY(!logic_->submitControls().enabled);
    QVERIFY(waitFor([this] { return !logic_->jvThread1().running(); }, RunTimeout));
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());

    const ResultState& result = logic_->result();
    QVERIFY(result.shown);
    // No rate was set for the encoder here, so this is its own default as shown with one decimal.
    QCOMPARE(result.fpsText, std::string("23.9"));
    QCOMPARE(result.label, SystemLabel);
    QCOMPARE(result.line, "23.9 fps - " + SystemLabel);
    QVERIFY(view_.results > 0);
    QCOMPARE(logic_->buttons().button1.caption, std::string(StartCaption));
    QVERIFY(logic_->banner().resultVisible);
    QVERIFY(logic_->outcome().finished);

    // The results page has the search in its place; Info brings the result back.
    logic_->Button2Click();
    // Button2 switches between the two pages. The result itself stays stored, but the banner shows
    // either it or the search.
    QCOMPARE(logic_->page(), 1);
    QVERIFY(!logic_->banner().resultVisible);
    QVERIFY(logic_->banner().searchVisible);
    logic_->Button2Click();
    QCOMPARE(logic_->page(), 0);
    QVERIFY(logic_->banner().resultVisible);

    // The next Start takes the last result away until it has its own.
    qputenv("FAKE_X264_HANG", "1");
    logic_->Button1Click();
    QVERIFY(!logic_->result().shown);
    QVERIFY(!logic_->banner().resultVisible);
    logic_->Button1Click();
    QVERIFY(waitFor([this] { return !logic_->jvThread1().running(); }, RunTimeout));
    // After the abort the earlier result does not come back either: it was dropped when the new
    // run started.
    QVERIFY(!logic_->result().shown);
}

// The variable makes the encoder end without giving a rate. The run is then over but not finished,
// which `finished` keeps apart from the thread having stopped.
void TestMainWindowLogic::failedRunShowsNoResult()
{
    HttpTestServer server;
    QVERIFY(server.started());
    QVERIFY(start(server.url() + "/post/accepted"));
    qputenv("FAKE_X264_NO_SUMMARY", "1");
    QVERIFY(runToTheEnd());
    QVERIFY(!logic_->outcome().finished);
    QVERIFY(!logic_->result().shown);
    QVERIFY(!logic_->banner().resultVisible);
    // Start and Compare are back; there is no run's report to send.
    const ButtonsState buttons = logic_->buttons();
    QCOMPARE(buttons.button1.caption, std::string(StartCaption));
    QVERIFY(buttons.button1.enabled);
    QVERIFY(buttons.button2.enabled);
    const SubmitControlsState submit = logic_->submitControls();
    // Submit stays usable for a report file, while the entry for this run's report stays off.
    QVERIFY(submit.enabled);
    QVERIFY(!submit.thisRunEnabled);
    QVERIFY(!FileExists(folder_->file("x264/Result.txt")));
}

void TestMainWindowLogic::resultSaysThePriorityItGot()
{
    // Run as is, the encoder gets real time where the program may give it
    // (root or CAP_SYS_NICE); under TestMainWindowLogicWithoutRealTime it cannot.
    QVERIFY(start(""));
    QVERIFY(logic_->banner().caption.empty());
    QVERIFY(runToTheEnd());
    QVERIFY(logic_->result().shown);
    // What the encoder got depends on the rights the test runs with, so the test reads it from the
    // outcome and follows one of two paths.
    const ChildPriority got = logic_->outcome().encoderPriority;
    // With real-time priority nothing is to be said, neither beside the result nor in the caption
    // of a following run.
    if (got == ChildPriority::RealTime) {
        QCOMPARE(logic_->result().priority, std::string());
        qputenv("FAKE_X264_HANG", "1");
        logic_->Button1Click();
        QVERIFY(logic_->banner().caption.empty());
        logic_->Button1Click();
        QVERIFY(waitFor([this] { return !logic_->jvThread1().running(); }, RunTimeout));
        return;
    }
    // Two cases are left, normal and raised, and the same words must appear in the result and in
    // the banner.
    const std::string words = got == ChildPriority::Normal ? "normal priority" : "raised priority";
    QCOMPARE(logic_->result().priority, words);
    // The result covers the banner's caption; where it does not (the next
    // run, before its result), the caption says what the last run got.
    QVERIFY(logic_->banner().caption.empty());
    qputenv("FAKE_X264_HANG", "1");
    logic_->Button1Click();
    QVERIFY(!logic_->banner().resultVisible);
    QCOMPARE(logic_->banner().caption, BannerCaptionStart + words);
    logic_->Button1Click();
    QVERIFY(waitFor([this] { return !logic_->jvThread1().running(); }, RunTimeout));
    // The variable would make the next run hang as well, and that one has to come to its end.
    qunsetenv("FAKE_X264_HANG");

    // Started again: the last run's conditions beside its report still say what it got.
    QVERIFY(runToTheEnd());
    // Plays a second start of the program on the same folder. The old logic is closed and
    // destroyed before its UI thread is replaced; a new thread is needed because closing leaves
    // the old one terminating. The caption below can then only come from what was saved on disk.
    logic_->FormClose();
    logic_.reset();
    ui_ = std::make_unique<HeadlessUiThread>();
    SetUi(ui_.get());
    view_ = {};
    QVERIFY(start(""));
    QCOMPARE(logic_->banner().caption, BannerCaptionStart + words);
}

// Each path makes the test server give one fixed answer. A row says whether the report counts as
// taken, the tone and the beginning of the status line, and the page behind its link.
void TestMainWindowLogic::submitAnswers_data()
{
    QTest::addColumn<QString>("path"); // the server's address below the test server's
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("text"); // {server} for the server's address
    QTest::addColumn<QString>("page"); // "" for none

    // Shared by the rows where the server tells the rank: accepted with a page, accepted without
    // one, and already there.
    const QString placement =
        "as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). The machine ranks 3 of 12 by the median of its reports.";
    const int answer = int(StatusLineState::Tone::Answer);
    const int failure = int(StatusLineState::Tone::Failure);
    QTest::newRow("accepted, with its page")
        << "/post/paged" << true << answer << "The results server accepted the report " + placement
        << "{server}/reports/17";
    QTest::newRow("accepted") << "/post/accepted" << true << answer
                              << "The results server accepted the report " + placement << "";
    // Held counts as taken: the server has the report, though it is not yet in the table.
    QTest::newRow("held for review")
        << "/post/held" << true << answer
        << "The results server took the report as report 18 and holds it for review (far faster than this machine's "
           "other reports): it is in the table once a moderator has looked at it."
        << "";
    QTest::newRow("already there") << "/post/duplicate" << true << answer
                                   << "The results server has this report already " + placement << "";
    QTest::newRow("rejected")
        << "/post/rejected" << false << failure
        << "The results server rejected the report: edited (the machine label differs from the one the code was made for)."
        << "";
    // The word "closed" is no path but a sign for the test to use a port where nobody listens. The
    // text ends at "port" because the number differs from run to run.
    QTest::newRow("could not reach the server")
        << "closed" << false << failure
        << "The report could not be sent to {server}/reports: no connection could be made to 127.0.0.1 port"
        << "";
}

void TestMainWindowLogic::submitAnswers()
{
    QFETCH(QString, path);
    QFETCH(bool, taken);
    QFETCH(int, tone);
    QFETCH(QString, text);
    QFETCH(QString, page);
    HttpTestServer server;
    QVERIFY(server.started());
    const QString url = path == "closed" ? "http://127.0.0.1:" + QString::number(HttpTestServer::ClosedPort())
                                         : QString::fromStdString(server.url()) + path;
    // The test server's address is known only now, so the placeholder in the expected texts is
    // filled in here.
    text.replace("{server}", url);
    page.replace("{server}", url);

    QVERIFY(start(url.toStdString()));
    // A finished run comes first, so that Submit has a report of its own to send.
    QVERIFY(runToTheEnd());
    QVERIFY(logic_->submitControls().thisRunEnabled);

    const int offered = view_.choicesOffered;
    logic_->SubmitClick();
    // With a report of this run, the click sends it directly and the choice is not offered.
    QCOMPARE(view_.choicesOffered, offered);
    QVERIFY(logic_->submitting());
    // While it is sent: Stop, and the menu's entries wait.
    SubmitControlsState submit = logic_->submitControls();
    // The state is read before any event is handled, so it shows the sending under way, even where
    // the answer comes quickly.
    QCOMPARE(submit.caption, std::string("Stop"));
    QVERIFY(submit.enabled);
    QVERIFY(!submit.thisRunEnabled);
    QVERIFY(!submit.fileEnabled);
    QCOMPARE(submit.toolTip, std::string("Stop the sending of the report"));
    QVERIFY(logic_->statusLine().text.starts_with("Sending the report to " + url.toStdString()));
    QCOMPARE(int(logic_->statusLine().tone), int(StatusLineState::Tone::Answer));

    QVERIFY(waitFor([this] { return !logic_->submitting(); }, 30000));
    QVERIFY(logic_->submitAnswer().has_value());
    QCOMPARE(logic_->submitAnswer()->taken, taken);
    const StatusLineState& status = logic_->statusLine();
    QCOMPARE(int(status.tone), tone);
    QVERIFY2(QString::fromStdString(status.text).startsWith(text), status.text.c_str());
    // The tool tip carries the whole answer, also where the status line is shorter.
    QCOMPARE(status.toolTip, logic_->submitAnswer()->words);
    QCOMPARE(QString::fromStdString(status.page), page);
    QCOMPARE(status.linkText, std::string(page.isEmpty() ? "" : "Open its page"));
    // The words stop where the page's address would begin: the link stands for it.
    QVERIFY(status.text.find(" Its page: ") == std::string::npos);
    submit = logic_->submitControls();
    QCOMPARE(submit.caption, std::string("Submit"));
    QVERIFY(submit.thisRunEnabled);
    // The answer in full in the log too.
    std::string tail;
    // The log wraps the answer, so its lines are joined from the last one backwards until they are
    // as long as the answer. For 200 characters in lines of 90, 90 and 20 the length grows 20,
    // 110, 200, and the loop ends.
    for (int i = logic_->memo1().count() - 1; i >= 0 && tail.size() < status.toolTip.size(); --i)
        tail = logic_->memo1().line(i) + tail;
    QVERIFY(tail.ends_with(status.toolTip));
}

// Without a run, the click asks the view to offer the choice and sends nothing yet.
void TestMainWindowLogic::submitWithoutARunOffersTheChoice()
{
    HttpTestServer server;
    QVERIFY(server.started());
    QVERIFY(start(server.url() + "/post/accepted"));
    logic_->SubmitClick();
    QCOMPARE(view_.choicesOffered, 1);
    QVERIFY(!logic_->submitting());
    // "This run's report" has nothing to send.
    logic_->submitThisRun();
    // Called directly, past the disabled menu entry: the logic itself must refuse when there is no
    // report.
    QVERIFY(!logic_->submitting());

    TempFolder elsewhere;
    WriteBytes(elsewhere.file("old run.txt"), DiskReport);
    logic_->submitReportFile(elsewhere.file("old run.txt"));
    QVERIFY(logic_->submitting());
    QVERIFY(waitFor([this] { return !logic_->submitting(); }, 30000));
    QVERIFY(logic_->submitAnswer()->taken);
    // The file must arrive as it is, CR LF included, even from a folder outside the program's own
    // and with a space in its name.
    QCOMPARE(server.lastPost().body, DiskReport);
}

// The file is looked at before anything is sent: the refusal is there when the call returns,
// without waiting and without a connection.
void TestMainWindowLogic::fileThatIsNoReportIsNotSent()
{
    HttpTestServer server;
    QVERIFY(server.started());
    QVERIFY(start(server.url() + "/post/accepted"));
    TempFolder elsewhere;
    WriteBytes(elsewhere.file("notes.txt"), "just some notes\r\n");
    logic_->submitReportFile(elsewhere.file("notes.txt"));
    QVERIFY(!logic_->submitting());
    const std::string words = "The report \"" + elsewhere.file("notes.txt") +
                              "\" is no report: it has no \"Verification Code: \" line, which a report ends with; "
                              "nothing was sent.";
    QCOMPARE(logic_->statusLine().text, words);
    QCOMPARE(int(logic_->statusLine().tone), int(StatusLineState::Tone::Failure));
    // An empty path means that the server has received no POST at all.
    QCOMPARE(server.lastPost().path, std::string());
}

// This address gives no answer, so without the stop the sending would go on. The same
// SubmitClick() that sends a report stops it while one is under way.
void TestMainWindowLogic::sendingCanBeStopped()
{
    HttpTestServer server;
    QVERIFY(server.started());
    QVERIFY(start(server.url() + "/post/silent"));
    TempFolder elsewhere;
    WriteBytes(elsewhere.file("report.txt"), DiskReport);
    logic_->submitReportFile(elsewhere.file("report.txt"));
    QVERIFY(logic_->submitting());
    logic_->SubmitClick();
    QVERIFY(waitFor([this] { return !logic_->submitting(); }, 10000));
    QVERIFY(!logic_->submitAnswer()->taken);
    QCOMPARE(logic_->submitAnswer()->words, std::string("The sending of the report was stopped."));
    QCOMPARE(int(logic_->statusLine().tone), int(StatusLineState::Tone::Failure));
    QCOMPARE(logic_->submitControls().caption, std::string("Submit"));
}

// An empty address means no server. Submit must then stay hidden even after a run has left a
// report, and a click that comes anyway must do nothing.
void TestMainWindowLogic::noServerNoSubmit()
{
    QVERIFY(start(""));
    QVERIFY(!logic_->banner().submitVisible);
    QVERIFY(!logic_->submitControls().visible);
    QVERIFY(runToTheEnd());
    QVERIFY(!logic_->banner().submitVisible);
    // Nothing goes anywhere without a server.
    logic_->SubmitClick();
    QVERIFY(!logic_->submitting());
}

// Each row sets up a server and a table on disk and names the kind of page that Compare must then
// show. The kind is passed as an int, so the enum needs no registration with Qt.
void TestMainWindowLogic::comparePageStates_data()
{
    QTest::addColumn<QString>("server"); // "none", "closed", "never" (still downloading), "served"
    QTest::addColumn<QString>("tableOnDisk");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("noticeStart");

    using Kind = ComparePageState::Kind;
    QTest::newRow("no server, no table") << "none"
                                         << "" << int(Kind::NoTable) << false << "No results server";
    QTest::newRow("loading") << "never"
                             << "" << int(Kind::NoTable) << false << "Downloading the results table from ";
    QTest::newRow("failed") << "closed"
                            << "" << int(Kind::NoTable) << true << "The results table could not be fetched from ";
    QTest::newRow("a server without reports")
        << "empty"
        << "" << int(Kind::NoTable) << false << "The results server http://127.0.0.1:";
    QTest::newRow("fetched") << "served"
                             << "" << int(Kind::Table) << false << "Results table of ";
    QTest::newRow("garbled table on disk")
        << "none"
        << "no rate here\r\n"
        << int(Kind::NotShown) << true << "No results server is set. The table on disk from ";
}

void TestMainWindowLogic::comparePageStates()
{
    QFETCH(QString, server);
    QFETCH(QString, tableOnDisk);
    QFETCH(int, kind);
    QFETCH(bool, warning);
    QFETCH(QString, noticeStart);

    TempFolder served;
    WriteBytes(served.file("Results.txt"), TableWithThisMachine());
    std::filesystem::create_directory(served.file("empty"));
    WriteBytes(served.file("empty/Results.txt"), "");
    // One server plays several parts: the table lies at its root, an empty one below /empty, and
    // /test/never keeps a download waiting.
    HttpTestServer http(served.path());
    QVERIFY(http.started());
    std::string url;
    // "none" matches no branch and leaves the address empty, which stands for no server.
    if (server == "closed")
        url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort());
    else if (server == "never")
        url = http.url() + "/test/never";
    else if (server == "served")
        url = http.url();
    else if (server == "empty")
        url = http.url() + "/empty";
    if (!tableOnDisk.isEmpty())
        WriteBytes(folder_->file("x264/Results.txt"), tableOnDisk.toStdString());
    QVERIFY(start(url));
    // Where the download can end, the page is opened after it; in the "never" row it must still be
    // running, since the page has to say so.
    if (server != "never")
        QVERIFY(waitFor([this] { return !logic_->jvThread2().running(); }));
    else
        QVERIFY(logic_->jvThread2().running());
    // Before the first Compare the table chart has nothing.
    QCOMPARE(int(logic_->comparePage().kind), int(ComparePageState::Kind::NotDrawn));

    logic_->Button2Click();
    QCOMPARE(logic_->page(), 1);
    const ComparePageState& page = logic_->comparePage();
    QCOMPARE(int(page.kind), kind);
    QVERIFY(view_.comparePages > 0);
    const TableNoticeState notice = logic_->tableNotice();
    QCOMPARE(notice.warning, warning);
    QVERIFY2(QString::fromStdString(notice.text).startsWith(noticeStart), notice.text.c_str());
    if (kind == int(ComparePageState::Kind::NoTable)) {
        QVERIFY(page.rows.empty());
        QVERIFY(!page.advice.empty());
        // This machine's bar, at 0 without a result.
        QCOMPARE(page.own.label, SystemLabel);
        // The rate is 0 because init() has reset OwnFps and no Result.txt was written; the bar is
        // there all the same.
        QCOMPARE(page.own.fpsText, std::string("0"));
        QVERIFY(page.own.own);
    }
    if (kind == int(ComparePageState::Kind::NotShown)) {
        QCOMPARE(page.notShown, std::string("it is garbled"));
        // A table that is there but cannot be read also brings one error box; in the other cases
        // the notice on the page is enough.
        QCOMPARE(boxes_.size(), std::size_t(1));
    }
    if (kind == int(ComparePageState::Kind::Table))
        QCOMPARE(page.rows.size(), std::size_t(3));
}

void TestMainWindowLogic::tableMarksThisMachine()
{
    QVERIFY(start(""));
    // Both files are written after the start, so they carry the label from the probe. Compare
    // reads them at the click, without a restart.
    WriteBytes(folder_->file("x264/Results.txt"), TableWithThisMachine());
    WriteBytes(folder_->file("x264/Result.txt"), "60 fps - " + SystemLabel + "\r\n");
    logic_->Button2Click();
    const ComparePageState& page = logic_->comparePage();
    QCOMPARE(int(page.kind), int(ComparePageState::Kind::Table));
    QCOMPARE(page.rows.size(), std::size_t(3));
    // Fastest first, the server's zeros in front gone, the widths against the fastest.
    QCOMPARE(page.rows[0].label, std::string("Fast Machine @ 5GHz ( 16C / 32T )"));
    QCOMPARE(page.rows[0].fpsText, std::string("120.0"));
    QCOMPARE(page.rows[0].width, FullChartBarWidth);
    QVERIFY(!page.rows[0].own);
    QCOMPARE(page.rows[1].label, SystemLabel);
    QCOMPARE(page.rows[1].fpsText, std::string("80.5"));
    // What follows the label in the row becomes the remark, so the label alone can be compared
    // with this machine's.
    QCOMPARE(page.rows[1].remark, std::string("2 reports, x264 0.164, 2026-01-03"));
    QVERIFY(page.rows[1].own);
    QCOMPARE(page.rows[1].width, 409); // 80.5 / 120 * 610, rounded
    QCOMPARE(page.rows[2].fpsText, std::string("40.2"));
    QVERIFY(!page.rows[2].own);
    // The view opens at this machine's row, and the own chart has this machine's result.
    QCOMPARE(page.focusRow, 1);
    QCOMPARE(logic_->embeddedWB1().focusTable(), 1);
    QCOMPARE(page.own.fpsText, std::string("60"));
    // The own bar has the same scale as the table: 60 of the fastest 120 is half of 610, so 305.
    QCOMPARE(page.own.width, 305);
    QVERIFY(page.own.own);
    QVERIFY(!logic_->tableNotice().warning);
}

// The search ignores case: "machine @" finds rows 0 and 2, while row 1, this machine's, does not
// have these words. The second argument asks for the next match after the current row.
void TestMainWindowLogic::searchBringsAMachineIntoSight()
{
    QVERIFY(start(""));
    WriteBytes(folder_->file("x264/Results.txt"), TableWithThisMachine());
    logic_->Button2Click();
    QCOMPARE(logic_->comparePage().focusRow, 1);

    SearchState search = logic_->findMachine("machine @", false);
    QVERIFY(!search.missed);
    QCOMPARE(logic_->comparePage().focusRow, 0);
    QCOMPARE(logic_->embeddedWB1().focusTable(), 0);
    // Enter: the next one, and round again from the top.
    search = logic_->findMachine("machine @", true);
    QCOMPARE(logic_->comparePage().focusRow, 2);
    search = logic_->findMachine("machine @", true);
    QCOMPARE(logic_->comparePage().focusRow, 0);

    search = logic_->findMachine("no such thing", false);
    QVERIFY(search.missed);
    // A miss leaves the row in sight where it was.
    QCOMPARE(logic_->comparePage().focusRow, 0);
    // An empty search box is not a miss, so clearing it shows no failure.
    QVERIFY(!logic_->findMachine("", false).missed);
}

void TestMainWindowLogic::discussionPictureOpensTheForum()
{
    QVERIFY(start(""));
    logic_->Image3Click();
    QCOMPARE(view_.opened, std::vector<std::string>{std::string(ForumThreadUrl)});
}

// Two threads are made to hang, the download by the server and the run by the encoder, so neither
// would end by itself.
void TestMainWindowLogic::closingEndsEverything()
{
    HttpTestServer server;
    QVERIFY(server.started());
    // The download hangs: closing stops it.
    QVERIFY(start(server.url() + "/test/never"));
    QVERIFY(logic_->jvThread2().running());
    qputenv("FAKE_X264_HANG", "1");
    logic_->Button1Click();
    QVERIFY(logic_->jvThread1().running());
    logic_->FormClose();
    QVERIFY(logic_->closing());
    // Checked without waitFor(): both threads must have ended by the time FormClose() returns.
    QVERIFY(!logic_->jvThread1().running());
    QVERIFY(!logic_->jvThread2().running());
    QVERIFY(ui_->terminating());
    // Nothing starts once closing has begun, and the window never comes back.
    logic_->Button1Click();
    QVERIFY(!logic_->jvThread1().running());
    QVERIFY(!logic_->submitControls().enabled);
    const int reveals = view_.reveals;
    // Plays a probe that ends late, after closing has begun. The number of reveals was noted
    // before it and must not grow.
    logic_->JvThread3FinishAll();
    QCOMPARE(view_.reveals, reveals);
}

// The splash is plain data from one function, so this test needs no start() and leaves logic_
// empty.
void TestMainWindowLogic::splashTexts()
{
    const SplashState splash = Splash();
    QCOMPARE(splash.caption, std::string(ApplicationTitle));
    QCOMPARE(splash.width, 256);
    QCOMPARE(splash.height, 256);
    QCOMPARE(splash.waiting.text, std::string("Please wait... Analyzing CPU(s) ..."));
    QCOMPARE(splash.version.text, std::string(SplashVersionText));
    QVERIFY(splash.version.grey);
    QVERIFY(!splash.waiting.grey);
}

// Creates a QCoreApplication and so needs no display, in contrast to the test of the real window.
QTEST_GUILESS_MAIN(TestMainWindowLogic)
#include "TestMainWindowLogic.moc"
