#pragma once
// One benchmark run: Start/Abort and the run task's body.
#include "platform/BackgroundTask.h"
#include "platform/Controls.h"
#include "platform/LogView.h"
#include "platform/Process.h"
#include "platform/RowList.h"
#include "platform/UiThread.h"

#include <functional>
#include <string>

namespace tachyra {

// What the run reads and changes. Every read and change of the controls and of
// OwnFps is carried out on the UI thread.
struct BenchmarkControls {
    UiThread& ui;
    LogView& memo1;
    RowList& listBox1;
    ButtonModel& button1;
    ButtonModel& button2;
    PageModel& pageControl1;
    BackgroundTask* jvThread1 = nullptr;  // the run task whose body is JvThread1Execute
    // Filled in by the run for whoever wants to know (the headless front end).
    ChildPriority encoderPriority = ChildPriority::Unknown;
    bool finished = false;           // the last run stored its result
    bool finishing = false;          // the encode has ended, the body still builds the result
    std::function<void()> encodeStarted;   // called on the worker thread around the encode
    std::function<void()> encodeEnded;
    // Clicks that are waiting for the run task to end (UI thread); a Start or
    // Abort click that comes in meanwhile is ignored.
    int waitingClicks = 0;
};

// The summary line's fps text to OwnFps: cut to one decimal, plus a tenth
// when more than 0.049 was cut off.
double FpsTextToOwnFps(const std::string& fpsText);

// What the run takes from the log view's display lines (the last match wins).
struct RunScan {
    std::string encodedLine;
    std::string fpsText;
    std::string capabilities;
};
RunScan ScanLogView(const LogView& memo);

// The text that the verification code is made from.
std::string VerificationInput(const std::string& label, const RunScan& scan, const std::string& versionLine);

// The click of Button1 (UI thread).
void Button1Click(BenchmarkControls& controls);

// The run task's body (worker thread).
void JvThread1Execute(BenchmarkControls& controls);

// Once the encode has ended the buttons are back while the body still builds
// the result. A click that may touch the log view, ListBox1, OwnFps or the result
// files calls this first: while the run task still runs it waits for its end,
// handling UI events meanwhile (UI thread).
void WaitForRunToEnd(BenchmarkControls& controls);

} // namespace tachyra
