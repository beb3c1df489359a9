#pragma once
// The models a benchmark run works on and their wiring, built in one place
// for the desktop program, the headless one and the tests: the log view, the
// work list, Start and Compare, the page control, the run's controls, the run
// task and the hooks that read what else took the processors during an encode.
#include "bench/BenchmarkRun.h"
#include "bench/ClockSampler.h"
#include "bench/EncodeNoise.h"
#include "bench/SeriesRecord.h"
#include "ui/BackgroundTask.h"
#include "ui/Controls.h"
#include "ui/LogView.h"
#include "ui/RowList.h"
#include "ui/UiThread.h"

#include <functional>
#include <string>

namespace tachyra {

class BenchmarkSession {
public:
    // `measureEncodes`: the processors' clock and what else used them are
    // read during each encode, for the run's record.
    explicit BenchmarkSession(UiThread& ui, bool measureEncodes = false);
    BenchmarkSession(const BenchmarkSession&) = delete;
    BenchmarkSession& operator=(const BenchmarkSession&) = delete;

    UiThread& ui() { return ui_; }
    LogView& memo1() { return memo1_; }
    RowList& listBox1() { return listBox1_; }
    ButtonModel& button1() { return button1_; }
    ButtonModel& button2() { return button2_; }
    PageModel& pageControl1() { return pageControl1_; }
    BenchmarkControls& controls() { return controls_; }
    BackgroundTask& jvThread1() { return jvThread1_; }
    // What the last run found.
    const RunOutcome& outcome() const { return controls_.outcome; }

    // Called on the worker thread right before and after each encode, before
    // the session's own readings begin and after they end (the headless front
    // end follows the log meanwhile).
    std::function<void()> encodeStarted;
    std::function<void()> encodeEnded;
    // Called on the UI thread once a run has stored its result, after its
    // closing lines.
    std::function<void()> resultStored;

    // Where the next runs save their report and result file; "" for the program's own.
    void saveRunsAs(const std::string& reportPath, const std::string& resultPath);

    // One run as Start runs it, to its end, handling UI events meanwhile (UI
    // thread); true when it stored its result. After requestStop() it starts
    // nothing and gives false.
    bool run();

    // Abort for good: the run is asked to stop and the encoder killed, so
    // that the capture ends and the run stores nothing; no further run of a
    // series starts (UI thread).
    void requestStop();
    bool stopRequested() const { return stopRequested_; }

    // What the last run stored, as run `number` of a series.
    RunRecord record(int number) const;

private:
    void runBody(); // the run task's body (worker thread)

    UiThread& ui_;
    bool measureEncodes_;
    bool stopRequested_ = false;
    LogView memo1_;
    RowList listBox1_; // the work list; no window shows it
    ButtonModel button1_;
    ButtonModel button2_;
    PageModel pageControl1_;
    // Filled in by the hooks of the run task's body, so they outlive it.
    ClockSampler sampler_;
    ClockSummary encodeClock_;
    NoiseReading noiseBefore_;
    EncodeNoise encodeNoise_;
    std::string storedAt_; // when the last run stored its result
    BenchmarkControls controls_;
    // Declared last: it ends while everything its body touches still exists.
    BackgroundTask jvThread1_;
};

} // namespace tachyra
