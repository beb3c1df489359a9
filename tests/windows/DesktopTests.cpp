// The desktop windows' logic under Windows, without a window: a run with the
// fake encoder to its result, the results page drawn from a table with this
// machine marked, and Submit's answer against a real HTTP server on 127.0.0.1,
// as the native window shows them.
#include "Check.h"
#include "Support.h"
#include "support/HttpTestServer.h"

#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "desktop/MainWindowLogic.h"
#include "platform/files/FileSystem.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace tachyra;
using namespace tachyra::wintest;

namespace {

// Stands in for the window: it counts reveals and keeps the last address instead of opening it, so
// that a test can read both afterwards.
class CountingView : public MainWindowView {
public:
    void revealMainWindow() override { ++reveals; }
    void openWebPage(const std::string& url) override { opened = url; }
    int reveals = 0;
    std::string opened;
};

// Handles the events of ui between looks at done(), until done() holds or ms milliseconds have
// passed. Sleeping alone would leave those events unhandled. The condition is asked first, so one
// that already holds returns true without handling any event.
bool WaitFor(UiThread& ui, const std::function<bool()>& done, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ui.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

constexpr const char* ClipReferenceSetting = "TACHYRA_TEST_CLIP_REFERENCE";

// A program folder with the fake encoder and an empty clip as the current
// directory, the UI thread and the message boxes of one test. The folder's
// empty clip stands in for the reference clip, as in the Linux tests; the
// run reads the setting through the C library's copy of the environment.
struct DesktopFixture {
    DesktopFixture()
    {
        _putenv_s(ClipReferenceSetting, "0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:100");
        // Creates the x264 folder, so it has to come before the clip is written into it.
        MakeProgramFolder(folder.path());
        WriteBytes(folder.file("x264\\SVT_1080p50.mkv"), "");
        OverrideProgramFolder(folder.path());
        cwd = std::make_unique<CurrentDirectory>(folder.path());
        SetUi(&ui);
        // Texts are collected in place of boxes on the screen, which lets a test check that none
        // came up. The handler holds a pointer to this fixture, so the destructor has to replace
        // it.
        SetMessageBoxHandler([this](MessageKind, const std::string&, const std::string& text) {
            std::printf("    message box: %s\n", text.c_str());
            boxes.push_back(text);
        });
        // Lives outside the fixture, so a value from an earlier test case in this process would
        // otherwise carry over.
        OwnFps = 0;
    }
    ~DesktopFixture()
    {
        if (logic && !logic->closing())
            logic->FormClose();
        // Destroyed before the message box handler and the folders are put back, while everything
        // it was given is still in place.
        logic.reset();
        SetMessageBoxHandler({});
        OverrideProgramFolder("");
        // Leaves the folder before its removal: Windows does not delete a directory that is some
        // process's current one.
        cwd.reset();
        _putenv_s(ClipReferenceSetting, "");
    }

    // Creates the logic with fixed answers about the machine, so the tests do not depend on the
    // processor they run on, and takes it as far as the first reveal. False when that does not
    // come within 20 seconds.
    bool start(const std::string& url)
    {
        Form1Options options;
        options.server.url = url;
        options.server.source = ServerSource::CommandLine;
        options.probeInputs = {[] { return std::string("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz"); },
                               [] { return int64_t(4000); },
                               [](const std::string&, const std::string&, const std::string& property) {
            // One processor with 4 cores; any other property is answered with 8.
            return std::string(property == "NumberOfProcessors" ? "1" : property == "NumberOfCores" ? "4" : "8");
                               }};
        options.is64BitOs = [] { return true; };
        logic = std::make_unique<MainWindowLogic>(options);
        // Attached before the form is created, because the wait below depends on this view's count
        // of reveals.
        logic->setView(&view);
        logic->FormCreate();
        logic->splashShown();
        return WaitFor(
            ui, [this] { return view.reveals > 0; }, 20000);
    }

    // Declared first and so destroyed last, after the members that may still use files in it.
    TempFolder folder;
    std::unique_ptr<CurrentDirectory> cwd;
    HeadlessUiThread ui;
    CountingView view;
    std::vector<std::string> boxes;
    std::unique_ptr<MainWindowLogic> logic;
};

} // namespace

TEST_CASE(desktopRunShowsItsResultAndSubmitsIt)
{
    // A proxy from the environment could otherwise stand between the logic and the server on
    // 127.0.0.1.
    UnsetProxyVariables();
    HttpTestServer server;
    REQUIRE(server.started());
    // Made after the server and so destroyed before it: the logic closes while the server still
    // exists.
    DesktopFixture fixture;
    REQUIRE(fixture.start(server.url() + "/post/paged"));
    MainWindowLogic& logic = *fixture.logic;
    CHECK(logic.submitControls().visible);
    CHECK(!logic.submitControls().thisRunEnabled);

    logic.Button1Click();
    REQUIRE(logic.jvThread1().running());
    CHECK_EQ(logic.buttons().button1.caption, std::string("Abort"));
    CHECK(!logic.submitControls().enabled);
    // Allows two minutes for the whole run; the events handled during the wait bring the result to
    // the state checked below.
    REQUIRE(WaitFor(
        fixture.ui, [&logic] { return !logic.jvThread1().running(); }, 120000));
    CHECK(fixture.boxes.empty());
    CHECK(logic.result().shown);
    CHECK_EQ(logic.result().fpsText, std::string("23.9"));
    CHECK_EQ(logic.result().label, SystemLabel);
    CHECK(logic.banner().resultVisible);
    CHECK_EQ(logic.buttons().button1.caption, std::string("Start"));
    CHECK(logic.submitControls().thisRunEnabled);

    logic.SubmitClick();
    REQUIRE(logic.submitting());
    CHECK_EQ(logic.submitControls().caption, std::string("Stop"));
    REQUIRE(WaitFor(
        fixture.ui, [&logic] { return !logic.submitting(); }, 60000));
    // Ends the case on a missing answer, since the next line dereferences it.
    REQUIRE(logic.submitAnswer().has_value());
    CHECK(logic.submitAnswer()->taken);
    const StatusLineState& status = logic.statusLine();
    CHECK(status.tone == StatusLineState::Tone::Answer);
    // Position 0 means the text starts this way; what follows is left open.
    CHECK(status.text.find("The results server accepted the report as report 17") == 0);
    CHECK_EQ(status.page, server.url() + "/post/paged/reports/17");
    CHECK_EQ(status.linkText, std::string("Open its page"));
    CHECK(server.lastPost().body.find("name=\"conditions\"") != std::string::npos);
}

TEST_CASE(desktopComparePageMarksThisMachine)
{
    DesktopFixture fixture;
    REQUIRE(fixture.start(""));
    MainWindowLogic& logic = *fixture.logic;
    // SystemLabel goes into the middle row only, so that row alone can be taken for this machine.
    // The file is written after the start, so the rows checked below cannot come from anything
    // read earlier.
    WriteBytes(fixture.folder.file("x264\\Results.txt"),
               "120.0 fps - Fast Machine @ 5GHz ( 16C / 32T ) 4 reports\r\n080.5 fps - " + SystemLabel +
                   " 2 reports\r\n040.2 fps - Slow Machine @ 2GHz ( 2C / 4T ) 1 report\r\n");
    logic.Button2Click();
    CHECK(fixture.boxes.empty());
    CHECK_EQ(logic.page(), 1);
    CHECK_EQ(logic.buttons().button2.caption, std::string("Info"));
    const ComparePageState& page = logic.comparePage();
    REQUIRE(page.kind == ComparePageState::Kind::Table);
    REQUIRE(page.rows.size() == 3);
    CHECK(!page.rows[0].own);
    CHECK(page.rows[1].own);
    // The table's 080.5 is shown without its leading zero.
    CHECK_EQ(page.rows[1].fpsText, std::string("80.5"));
    CHECK_EQ(page.rows[1].width, 409);
    CHECK_EQ(page.focusRow, 1);
    // Lower-case "slow" finds "Slow Machine" and moves the focus from row 1 to row 2.
    CHECK(logic.findMachine("slow", false).missed == false);
    CHECK_EQ(logic.comparePage().focusRow, 2);
    CHECK(logic.banner().searchVisible);
    CHECK(logic.tableNotice().text.find("No results server is set.") == 0);
    logic.Image3Click();
    CHECK_EQ(fixture.view.opened, std::string(ForumThreadUrl));
}
