// The pieces of the Windows desktop program that need no display: its UI
// thread on the message loop and its text for the screen. (Its windows are
// tested on a display of their own, tests/windows/gui-under-wine.sh.)
#include "Check.h"

#include "win32app/LogControl.h"
#include "win32app/Win32UiThread.h"
#include "win32app/WinText.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

using namespace tachyra;
using namespace tachyra::wintest;

namespace {

// Runs the loop until `done` or `turns` have passed.
template <typename Done>
void RunUntil(Win32UiThread& ui, Done done, int turns = 2000)
{
    for (int i = 0; i < turns && !done(); ++i)
        ui.processEvents();
}

} // namespace

TEST_CASE(uiThreadRunsPostedCallsInTheirOrderAndAllOfThem)
{
    // More calls than a thread's queue holds posted messages (10000 on
    // Windows): each still runs, once, in the order it was posted.
    Win32UiThread ui;
    constexpr int Calls = 12000;
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < Calls; ++i)
            ui.post([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    RunUntil(ui, [&] { return static_cast<int>(ran.size()) == Calls; });
    REQUIRE(static_cast<int>(ran.size()) == Calls);
    bool inOrder = true;
    for (int i = 0; i < Calls; ++i)
        inOrder = inOrder && ran[static_cast<std::size_t>(i)] == i;
    CHECK(inOrder);
}

TEST_CASE(uiThreadRunsACallPostedFromAWorkerOnItself)
{
    Win32UiThread ui;
    bool onUi = false;
    bool ran = false;
    bool workerIsUi = true;
    std::thread worker([&] {
        workerIsUi = ui.isUiThread();
        ui.post([&] {
            onUi = ui.isUiThread();
            ran = true;
        });
    });
    worker.join();
    RunUntil(ui, [&] { return ran; });
    CHECK(ran);
    CHECK(onUi);
    CHECK(!workerIsUi);
}

TEST_CASE(uiThreadCallThatHandlesEventsLetsTheNextOnesRun)
{
    // A call that waits for the UI (as a task's waitFor does) sees the calls
    // posted after it run meanwhile.
    Win32UiThread ui;
    bool second = false;
    bool sawSecond = false;
    ui.post([&] {
        for (int i = 0; i < 200 && !second; ++i)
            ui.processEvents();
        sawSecond = second;
    });
    ui.post([&] { second = true; });
    RunUntil(ui, [&] { return sawSecond; });
    CHECK(sawSecond);
}

TEST_CASE(shownTextReplacesControlsAndKeepsBreaksWhenAsked)
{
    CHECK(ShownWide("a\tb\x1b[31mc") == L"a?b?[31mc");
    CHECK(ShownWide("line\r\nnext", true) == L"line\r\nnext");
    CHECK(ShownWide("line\r\nnext") == L"line??next");
    CHECK(Narrow(ShownWide("plain text 1.5")) == "plain text 1.5");
}

TEST_CASE(logLinesAreDrawnWithoutTheirLoneBreaks)
{
    // Console output puts an LF in front of many lines: drawn as nothing.
    CHECK(LogControl::DrawnText("\nx264 [info]: frame") == L"x264 [info]: frame");
    CHECK(LogControl::DrawnText("a\rb\x01"
                                "c") == L"ab c");
}
