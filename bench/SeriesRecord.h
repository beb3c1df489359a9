#pragma once
// What a series of benchmark runs leaves for the summary and the exports:
// the finished runs, how the series ended, and the conditions it ran under.
#include "bench/ClockSampler.h"
#include "bench/EncodeNoise.h"
#include "bench/RunStatistics.h"
#include "platform/machine/RunConditions.h"
#include "platform/process/Process.h"

#include <optional>
#include <string>
#include <vector>

namespace tachyra {

struct RunRecord {
    int number = 0;         // 1 for the first run (of the warm-up runs or of the counted ones)
    double fps = 0;         // the frame rate of the encoder's "encoded" line
    double storedFps = 0;   // the frame rate of its result line
    std::string resultLine; // the run's own result line
    std::string verificationCode;
    std::string report; // the report's bytes as the run saved them
    ChildPriority encoderPriority = ChildPriority::Unknown;
    ClockSummary clock; // during this run's encode
    EncodeNoise noise;  // during this run's encode
};

// Read once, before the first run.
struct SystemConditions {
    std::optional<double> loadAverage;
    int logicalProcessors = 1;
    std::optional<std::string> governor;
    std::optional<bool> boost;
    std::optional<std::string> kernelRelease;
    ClockSource clockSource = ClockSource::None;

    static SystemConditions Read(const std::string& root = {});
    // Busy when the load average is above a quarter of the logical processors.
    bool busy() const { return loadAverage && *loadAverage * 4 > logicalProcessors; }
};

// The record of one series, filled in by the runner (bench/SeriesRunner.h).
struct SeriesRecord {
    std::string label;
    bool autoRuns = false;
    int requestedRuns = 1;
    int requestedWarmUps = 0;
    std::vector<RunRecord> warmUps; // the finished warm-up runs, not counted
    std::vector<RunRecord> runs;    // the finished ones, in order
    int failedRun = 0;              // the number of the run that failed; 0 for none
    int interruptedRun = 0;         // the number of the run Ctrl-C stopped; 0 for none
    int failedWarmUp = 0;           // the same for the warm-up runs
    int interruptedWarmUp = 0;
    bool interrupted = false;   // stopped by Ctrl-C or a termination request
    std::string encoderVersion; // the version line the runs read
    SystemConditions conditions;

    std::vector<double> rates() const;
    RunStatistics statistics() const;
    // The run whose result stands for the series; none when no run finished.
    const RunRecord* chosen() const;
    // "auto" stopped at its limit with the spread still too wide.
    bool spreadStayedHigh() const;
    // Each priority the encoder got, once: "real-time", or "real-time, normal".
    std::string encoderPriorities() const;
    ClockSummary clock() const; // over all encodes
    // The highest figure of any counted run's encode; none when no run has it.
    std::optional<double> highestSteal() const;
    std::optional<double> highestOtherProcesses() const;
};

// The warning for a busy system, or "" when it is not busy.
std::string BusyWarning(const SystemConditions& conditions);

} // namespace tachyra
