#include "bench/BenchmarkSession.h"

#include "bench/RunLock.h"

#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/process/Process.h"
#include "ui/Captions.h"

#include <optional>

namespace tachyra {

BenchmarkSession::BenchmarkSession(UiThread& ui, bool measureEncodes)
    : ui_(ui), measureEncodes_(measureEncodes), button1_(std::string(StartCaption)),
      button2_(std::string(CompareCaption)), controls_{.ui = ui_,
                                                       .memo1 = memo1_,
                                                       .listBox1 = listBox1_,
                                                       .button1 = button1_,
                                                       .button2 = button2_,
                                                       .pageControl1 = pageControl1_,
                                                       .jvThread1 = &jvThread1_,
                                                       .outcome = {},
                                                       .encodeStarted = {},
                                                       .encodeEnded = {},
                                                       .resultStored = {}},
      jvThread1_(ui_, [this] { runBody(); })
{
    controls_.encodeStarted = [this] {
        if (encodeStarted)
            encodeStarted();
        if (measureEncodes_) {
            sampler_.start();
            noiseBefore_ = NoiseReading::Take();
        }
    };
    controls_.encodeEnded = [this] {
        if (measureEncodes_)
            encodeNoise_ = NoiseBetween(noiseBefore_, NoiseReading::Take());
        encodeClock_ = sampler_.stop();
        if (encodeEnded)
            encodeEnded();
    };
    controls_.resultStored = [this] {
        if (resultStored)
            resultStored();
    };
}

void BenchmarkSession::saveRunsAs(const std::string& reportPath, const std::string& resultPath)
{
    controls_.reportPath = reportPath;
    controls_.resultPath = resultPath;
}

bool BenchmarkSession::run()
{
    // A stop asked for just before the run's start: the run does not start.
    if (stopRequested_)
        return false;
    encodeClock_ = ClockSummary{};
    encodeNoise_ = EncodeNoise{};
    Button1Click(controls_);
    jvThread1_.waitFor();
    return outcome().finished;
}

void BenchmarkSession::runBody()
{
    // A run that ends with an error before its encode has ended leaves the
    // sampler going; it stops with the body, whichever way that ends.
    struct StopSampler {
        BenchmarkSession& session;
        ~StopSampler()
        {
            if (ClockSummary late = session.sampler_.stop(); late.readings() > 0)
                session.encodeClock_ = late;
        }
    } stopSampler{*this};
    // One run at a time in the folder, from its first check to its result.
    std::optional<RunLock> lock;
    try {
        lock.emplace();
    } catch (...) {
        // The run ends before it began: the buttons are back, and no outcome
        // of an earlier run stands for this one.
        ui_.runAndWait([this] {
            controls_.outcome = RunOutcome{};
            ButtonsBackToIdle(controls_);
        });
        throw;
    }
    JvThread1Execute(controls_);
}

void BenchmarkSession::requestStop()
{
    stopRequested_ = true;
    jvThread1_.stop();
    // Before this program's run has begun, an encoder of the folder is another run's.
    if (!AnotherRunHoldsTheFolder())
        KillProcess(std::string(EncoderPath));
}

RunRecord BenchmarkSession::record(int number) const
{
    const RunOutcome& run = outcome();
    RunRecord record;
    record.number = number;
    record.fps = run.fps;
    record.storedFps = OwnFps;
    record.resultLine = run.resultLine;
    record.verificationCode = run.code;
    record.report = run.report;
    record.encoderPriority = run.encoderPriority;
    record.clock = encodeClock_;
    record.noise = encodeNoise_;
    return record;
}

} // namespace tachyra
