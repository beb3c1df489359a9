#pragma once
// One benchmark run: Start/Abort and the run task's body.
#include "platform/process/Process.h"
#include "report/Report.h"
#include "ui/BackgroundTask.h"
#include "ui/Controls.h"
#include "ui/LogView.h"
#include "ui/RowList.h"
#include "ui/UiThread.h"

#include <functional>
#include <string>

namespace tachyra {

// What the last run found, for the front ends: filled in on the UI thread as
// the run learns it, and cleared when the next run's body begins.
struct RunOutcome {
    bool finished = false; // the run stored its result
    ReportScan scan;       // what it read from the log view once the encode had ended
    ChildPriority encoderPriority = ChildPriority::Unknown;
    ChildEnd encoderEnd;    // how the encode's encoder ended
    double fps = 0;         // the frame rate of the encoder's "encoded" line
    std::string resultLine; // the line it stored in x264/Result.txt
    std::string code;       // the verification code
    std::string report;     // the report's bytes as it saved them
};

// What the run reads and changes. Every read and change of the controls, of
// the outcome and of OwnFps is carried out on the UI thread.
struct BenchmarkControls {
    UiThread& ui;
    LogView& memo1;
    RowList& listBox1;
    ButtonModel& button1;
    ButtonModel& button2;
    PageModel& pageControl1;
    BackgroundTask* jvThread1 = nullptr; // the run task whose body is JvThread1Execute
    RunOutcome outcome;
    // Called on the worker thread right before and after the encode (the
    // headless front end reads the processors' clock meanwhile).
    std::function<void()> encodeStarted;
    std::function<void()> encodeEnded;
    // Called on the UI thread once a run has stored its result, after its
    // closing lines (the desktop program says there how the encoder ran).
    std::function<void()> resultStored;
    // Clicks that are waiting for the run task to end (UI thread); a Start or
    // Abort click that comes in meanwhile is ignored.
    int waitingClicks = 0;
    // Where the run saves its report and its result file; "" for the
    // program's own (the report named after the machine, x264/Result.txt).
    // A series saves each run elsewhere and puts only its stored run's files
    // in place, so that no moment of it loses the files from before.
    std::string reportPath = {};
    std::string resultPath = {};
    // The closing line that says how to submit the report, in place of the
    // submission address ("Submit sends it to http://..." in the window);
    // "" keeps the address. The body reads these three on the worker thread:
    // they are set before a run starts.
    std::string howToSubmit = {};
};

// One line for the user, after the closing lines and never in the report,
// when the encoder did not run at real-time priority: what it got, and what
// gives it real time. "" when it ran at real time or that is not known.
std::string PriorityNotice(ChildPriority priority);

// The click of Button1 (UI thread).
void Button1Click(BenchmarkControls& controls);

// The run task's body (worker thread).
void JvThread1Execute(BenchmarkControls& controls);

// The buttons as they are once the encode has ended: Start and Compare,
// both enabled (UI thread).
void ButtonsBackToIdle(BenchmarkControls& controls);

// Once the encode has ended the buttons are back while the body still builds
// the result. A click that may touch the log view, ListBox1, OwnFps or the result
// files calls this first: while the run task still runs it waits for its end,
// handling UI events meanwhile (UI thread).
void WaitForRunToEnd(BenchmarkControls& controls);

} // namespace tachyra
