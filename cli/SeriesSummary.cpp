/*
 * Builds the closing text of a series: the frame rates with their statistics, then the conditions
 * the runs were made under. RunSeries supplies the figures and the chosen run; here they are
 * rounded and put into words, with a set phrase in place of a value that is missing. The text is
 * returned as one string and nothing is printed.
 */
#include "cli/SeriesSummary.h"

#include "common/Numbers.h"

#include <cmath>

namespace tachyra::cli {

namespace {

constexpr const char* NotAvailable = "not available";

std::string Rounded(double value, int places) { return FormatNumber(RoundToPlaces(value, places)); }

std::string Mhz(double value) { return FormatNumber(std::nearbyint(value)) + " MHz"; }

std::string ClockText(const ClockSummary& clock, ClockSource source)
{
    if (!clock.available())
        return NotAvailable;
    return "min " + Mhz(clock.minMHz()) + ", mean " + Mhz(clock.meanMHz()) + ", max " + Mhz(clock.maxMHz()) + " (" +
           ClockSourceText(source) + ", " + std::to_string(clock.readings()) +
           (clock.readings() == 1 ? " reading)" : " readings)");
}

} // namespace

std::string SeriesSummaryText(const RunSeries& series)
{
    std::string text;
    const RunStatistics statistics = series.statistics();
    const RunRecord* chosen = series.chosen();

    text += "\n";
    // `chosen` is followed without a test in the other branch, so chosen() has to give a run
    // whenever the series holds one.
    if (series.runs.empty()) {
        text += "No run finished.\n";
    } else {
        text += "Frame rates of " + std::to_string(series.runs.size()) +
                (series.runs.size() == 1 ? " finished run:\n" : " finished runs:\n");
        // Taken by reference because the chosen run is recognised by its address: a copy would
        // never match, and no line would be marked as stored.
        for (const RunRecord& run : series.runs) {
            text += "  run " + std::to_string(run.number) + ": " + FormatNumber(run.fps) + " fps";
            if (&run == chosen)
                text += "  (median, stored)";
            text += "\n";
        }
        text += "Mean: " + Rounded(statistics.mean, 2) + " fps\n";
        text += "Median: " + Rounded(statistics.median, 2) + " fps\n";
        // The divisor n - 1 is zero for a single run, which is why this value is optional.
        text += "Standard deviation (sample, n - 1): " +
                (statistics.standardDeviation ? Rounded(*statistics.standardDeviation, 2) + " fps"
                                              : std::string("not available with one run")) +
                "\n";
        // The coefficient is a fraction and is shown in percent: 0.0213 becomes "2.13 %".
        text += "Coefficient of variation: " +
                (statistics.coefficientOfVariation ? Rounded(*statistics.coefficientOfVariation * 100, 2) + " %"
                                                   : std::string(NotAvailable)) +
                "\n";
        if (series.spreadStayedHigh())
            text += "The spread stayed above " + FormatNumber(AutoSpreadLimit * 100) + " % after " +
                    std::to_string(series.runs.size()) + " runs.\n";
        text += "Stored result: run " + std::to_string(chosen->number) + "\n";
    }

    const SystemConditions& conditions = series.conditions;
    text += "\nRun conditions:\n";
    const std::string priorities = series.encoderPriorities();
    text += "  Encoder priority: " + (priorities.empty() ? std::string(NotAvailable) : priorities) + "\n";
    text += "  Processor clock during the encodes: " + ClockText(series.clock(), conditions.clockSource) + "\n";
    text += "  Frequency governor: " + conditions.governor.value_or(NotAvailable) + "\n";
    // The outer test asks whether the state is known and the inner one what it is, so an unknown
    // boost is not reported as "off".
    text += "  Boost: " + (conditions.boost ? std::string(*conditions.boost ? "on" : "off") : NotAvailable) + "\n";
    text += "  Load average before the first run: " +
            (conditions.loadAverage ? Rounded(*conditions.loadAverage, 2) : std::string(NotAvailable)) + " (" +
            std::to_string(conditions.logicalProcessors) + " logical processors)\n";
    text += "  Kernel release: " + conditions.kernelRelease.value_or(NotAvailable) + "\n";
    const std::string version = series.encoderVersion.empty() ? std::string(NotAvailable) : series.encoderVersion;
    text += "  Encoder version: " + version + "\n";
    return text;
}

} // namespace tachyra::cli
