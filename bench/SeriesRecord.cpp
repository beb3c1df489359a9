/*
 * Gathers what is known about a series of runs: the machine's state, the time stamp, and figures
 * drawn from the single runs. The figures are computed from the list of runs at each call, so they
 * follow the list as it grows. Rates are passed on in run order, which lets the index of the
 * median lead back to its run.
 */
#include "bench/SeriesRecord.h"

#include "common/Numbers.h"

#include <algorithm>
#include <cstdio>

namespace tachyra {

std::string UtcTimeStamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time of day from going negative before 1970: half
    // a second before the epoch becomes 1969-12-31T23:59:59Z.
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

SystemConditions SystemConditions::Read(const std::string& root)
{
    SystemConditions conditions;
    conditions.loadAverage = LoadAverage(root);
    conditions.logicalProcessors = OnlineLogicalProcessors(root);
    conditions.governor = FrequencyGovernor(root);
    conditions.boost = BoostEnabled(root);
    conditions.kernelRelease = KernelRelease(root);
    conditions.clockSource = ProcessorClockReader(root).source();
    conditions.description = DescribeSystem(root);
    return conditions;
}

std::vector<double> SeriesRecord::rates() const
{
    std::vector<double> rates;
    rates.reserve(runs.size());
    for (const RunRecord& run : runs)
        rates.push_back(run.fps);
    return rates;
}

RunStatistics SeriesRecord::statistics() const { return ComputeRunStatistics(rates()); }

// The pointer leads into the list of runs, so it holds only until that list changes. Rates of 58,
// 61, 60 and 59 choose the last run, as 59 is the lower middle one.
const RunRecord* SeriesRecord::chosen() const
{
    if (runs.empty())
        return nullptr;
    return &runs[MedianRunIndex(rates())];
}

// A series cut short by a failure or an interruption does not count, nor does one with fewer runs
// than the "auto" maximum.
bool SeriesRecord::spreadStayedHigh() const
{
    return autoRuns && !failedRun && !interrupted && runs.size() >= AutoMostRuns && SpreadAboveLimit(statistics());
}

std::string SeriesRecord::encoderPriorities() const
{
    // A linear search instead of a sorted set keeps the priorities in the order in which the runs
    // first got them.
    std::vector<ChildPriority> seen;
    for (const RunRecord& run : runs)
        if (std::find(seen.begin(), seen.end(), run.encoderPriority) == seen.end())
            seen.push_back(run.encoderPriority);
    std::string text;
    for (const ChildPriority priority : seen)
        text += (text.empty() ? "" : ", ") + ChildPriorityText(priority);
    return text;
}

ClockSummary SeriesRecord::clock() const
{
    ClockSummary all;
    for (const RunRecord& run : runs)
        all.add(run.clock);
    return all;
}

namespace {

// Runs without the figure are passed over, and the result is empty only when no run has it; a
// measured 0 still counts as a value.
std::optional<double> Highest(const std::vector<RunRecord>& runs, std::optional<double> EncodeNoise::*figure)
{
    std::optional<double> highest;
    for (const RunRecord& run : runs)
        if (const std::optional<double>& value = run.noise.*figure; value && (!highest || *value > *highest))
            highest = value;
    return highest;
}

} // namespace

std::optional<double> SeriesRecord::highestSteal() const { return Highest(runs, &EncodeNoise::stealPercent); }

std::optional<double> SeriesRecord::highestOtherProcesses() const
{
    return Highest(runs, &EncodeNoise::otherProcessesPercent);
}

std::string BusyWarning(const SystemConditions& conditions)
{
    if (!conditions.busy())
        return {};
    // Reading the load average here relies on busy() being true only when there is one.
    return "Warning: the load average is " + FormatNumber(RoundToPlaces(*conditions.loadAverage, 2)) + " on " +
           std::to_string(conditions.logicalProcessors) +
           " logical processors; other work may slow the encoder down and spread the results.";
}

} // namespace tachyra
