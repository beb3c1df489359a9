/*
 * Turns the record of a series into plain text, either as one line or as a block with the runs,
 * the statistics and the run conditions. Both public functions ask the record for its statistics
 * and its chosen run, then join strings from the small helpers, which settle units, rounding and
 * the words for a missing value. They change nothing in the record. A series without a finished
 * run takes its own path, because the chosen run is then a null pointer and there are no rates to
 * describe.
 */
#include "bench/SeriesSummary.h"

#include "common/Numbers.h"

#include <algorithm>
#include <cmath>

namespace tachyra {

namespace {

constexpr const char* NotAvailable = "not available";

// The value is rounded before it is formatted, since FormatNumber is given no number of places
// here; each caller picks its own.
std::string Rounded(double value, int places) { return FormatNumber(RoundToPlaces(value, places)); }

// nearbyint follows the current rounding mode, by default to the nearest whole number with halves
// to the even one: 3600.5 gives 3600 and 3601.5 gives 3602.
std::string Mhz(double value) { return FormatNumber(std::nearbyint(value)) + " MHz"; }

std::string ClockText(const ClockSummary& clock, ClockSource source)
{
    // The minimum, mean and maximum are read only once the summary says that it has readings.
    if (!clock.available())
        return NotAvailable;
    return "min " + Mhz(clock.minMHz()) + ", mean " + Mhz(clock.meanMHz()) + ", max " + Mhz(clock.maxMHz()) + " (" +
           ClockSourceText(source) + ", " + std::to_string(clock.readings()) +
           (clock.readings() == 1 ? " reading)" : " readings)");
}

std::string Fps(double value) { return FormatNumber(value) + " fps"; }

// "steal 0.02 %, other processes 1.3 %, encoder 118.4 s of processor time",
// or "" when none of them is known.
std::string NoiseText(const EncodeNoise& noise)
{
    // One known figure is enough for the whole phrase, and a missing one beside it reads "not
    // available". Only when all three are missing is the text empty, which lets NoiseSuffix drop
    // the brackets too.
    if (!noise.stealPercent && !noise.otherProcessesPercent && !noise.encoderCpuSeconds)
        return {};
    const auto percent = [](const std::optional<double>& value) {
        return value ? Rounded(*value, 2) + " %" : std::string(NotAvailable);
    };
    return "steal " + percent(noise.stealPercent) + ", other processes " + percent(noise.otherProcessesPercent) +
           ", encoder " +
           (noise.encoderCpuSeconds ? Rounded(*noise.encoderCpuSeconds, 1) + " s" : std::string(NotAvailable)) +
           " of processor time";
}

std::string NoiseSuffix(const EncodeNoise& noise)
{
    const std::string text = NoiseText(noise);
    return text.empty() ? text : "  (" + text + ")";
}

// The rate shown is the one of the encoder's "encoded" line. StoredText shows the one of the
// result line, so the two can differ for the same run.
std::string RunLine(const RunRecord& run, bool stored)
{
    return "  run " + std::to_string(run.number) + ": " + Fps(run.fps) + (stored ? ", stored" : "") +
           NoiseSuffix(run.noise) + "\n";
}

// The median's text; for an even count it says what it is made of.
std::string MedianText(const SeriesRecord& series, const RunStatistics& statistics)
{
    std::string text = Rounded(statistics.median, 2) + " fps";
    // An odd count has a run in the middle, so its median needs no explanation. An even count
    // names the two rates that the median lies between.
    if (statistics.count >= 2 && statistics.count % 2 == 0) {
        // rates() returns a copy, so sorting it leaves the order of the runs alone. For 100, 104,
        // 102 and 110 the sorted size is 4, and the indices 1 and 2 give 102 and 104.
        std::vector<double> sorted = series.rates();
        std::sort(sorted.begin(), sorted.end());
        text += " (the mean of the two middle runs, " + Fps(sorted[sorted.size() / 2 - 1]) + " and " +
                Fps(sorted[sorted.size() / 2]) + ")";
    }
    return text;
}

std::string MeanText(const RunStatistics& statistics)
{
    // Without a standard deviation the mean stands alone, with no plus-minus part.
    if (!statistics.standardDeviation)
        return Rounded(statistics.mean, 2) + " fps";
    return Rounded(statistics.mean, 2) + " \u00b1 " + Rounded(*statistics.standardDeviation, 2) + " fps";
}

std::string VariationText(const RunStatistics& statistics)
{
    // The coefficient is kept as a fraction and shown as a percentage: 0.0213 becomes "2.13 %".
    return statistics.coefficientOfVariation ? Rounded(*statistics.coefficientOfVariation * 100, 2) + " %"
                                             : std::string(NotAvailable);
}

std::string StoredText(const RunRecord& chosen)
{
    return "run " + std::to_string(chosen.number) + ", " + Fps(chosen.storedFps);
}

std::string HighestText(const std::optional<double>& percent)
{
    // The figure is the highest of the counted runs, not their mean, hence "up to".
    return percent ? "up to " + Rounded(*percent, 2) + " % of the processors' time in an encode"
                   : std::string(NotAvailable);
}

} // namespace

std::string SeriesSummaryLine(const SeriesRecord& series)
{
    const RunRecord* chosen = series.chosen();
    // This check comes first because StoredText below dereferences the pointer.
    if (!chosen)
        return "No run finished.\n";
    const RunStatistics statistics = series.statistics();
    std::string line =
        std::to_string(statistics.count) + (statistics.count == 1 ? " run: " : " runs: ") + MeanText(statistics);
    // With a single run the minimum, median and maximum would only repeat the mean, so the
    // brackets are left out.
    if (statistics.count >= 2)
        line += " (min " + Fps(statistics.minimum) + ", median " + Rounded(statistics.median, 2) + " fps, max " +
                Fps(statistics.maximum) + ", coefficient of variation " + VariationText(statistics) + ")";
    return line + "; stored: " + StoredText(*chosen) + "\n";
}

std::string SeriesSummaryText(const SeriesRecord& series)
{
    std::string text;
    const RunStatistics statistics = series.statistics();
    const RunRecord* chosen = series.chosen();

    text += "\n";
    // Warm-up runs are listed before the check for counted runs, so they show even when the series
    // ended before any counted run finished.
    for (const RunRecord& run : series.warmUps)
        text += "Warm-up run " + std::to_string(run.number) + ": " + Fps(run.fps) + ", not counted" +
                NoiseSuffix(run.noise) + "\n";
    if (series.runs.empty()) {
        text += "No run finished.\n";
    } else {
        text += "Frame rates of " + std::to_string(series.runs.size()) +
                (series.runs.size() == 1 ? " finished run:\n" : " finished runs:\n");
        // The stored run is found by its address. This needs chosen() to point into series.runs
        // and the loop to take each run by reference; a copy would never match.
        for (const RunRecord& run : series.runs)
            text += RunLine(run, &run == chosen);
        text += "Minimum: " + Fps(statistics.minimum) + "\n";
        text += "Maximum: " + Fps(statistics.maximum) + "\n";
        text += "Mean: " + MeanText(statistics) + "\n";
        text += "Median: " + MedianText(series, statistics) + "\n";
        text += "Standard deviation (sample, n - 1): " +
                (statistics.standardDeviation ? Rounded(*statistics.standardDeviation, 2) + " fps"
                                              : std::string("not available with one run")) +
                "\n";
        text += "Coefficient of variation: " + VariationText(statistics) + "\n";
        // The limit is a fraction like the coefficient, so it is multiplied by 100 for the text.
        if (series.spreadStayedHigh())
            text += "The spread stayed above " + FormatNumber(AutoSpreadLimit * 100) + " % after " +
                    std::to_string(series.runs.size()) + " runs.\n";
        // chosen is dereferenced without a check here, which relies on chosen() giving a run
        // whenever series.runs is not empty.
        text += "Stored: " + StoredText(*chosen) + "\n";
    }

    // The conditions are those of the finished runs: without one (the first
    // run failed or was stopped) there are none to tell.
    if (series.runs.empty())
        return text;
    const SystemConditions& conditions = series.conditions;
    text += "\nRun conditions:\n";
    const std::string priorities = series.encoderPriorities();
    text += "  Encoder priority: " + (priorities.empty() ? std::string(NotAvailable) : priorities) + "\n";
    text += "  Processor clock during the encodes: " + ClockText(series.clock(), conditions.clockSource) + "\n";
    text += "  Time stolen by the hypervisor: " + HighestText(series.highestSteal()) + "\n";
    text += "  Other processes: " + HighestText(series.highestOtherProcesses()) + "\n";
    text += "  Frequency governor: " + conditions.governor.value_or(NotAvailable) + "\n";
    // Boost has three states. The outer test asks whether it is known, the inner one reads its
    // value; with the outer test alone, a known "off" would read as "on".
    text += "  Boost: " + (conditions.boost ? std::string(*conditions.boost ? "on" : "off") : NotAvailable) + "\n";
    text += "  Load average before the first run: " +
            (conditions.loadAverage ? Rounded(*conditions.loadAverage, 2) : std::string(NotAvailable)) + " (" +
            std::to_string(conditions.logicalProcessors) + " logical processors)\n";
    text += "  Kernel release: " + conditions.kernelRelease.value_or(NotAvailable) + "\n";
    // An empty string is how the record says that no version line was read.
    const std::string version = series.encoderVersion.empty() ? std::string(NotAvailable) : series.encoderVersion;
    text += "  Encoder version: " + version + "\n";
    return text;
}

} // namespace tachyra
