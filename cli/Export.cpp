/*
 * Exports one series in two forms: a JSON document with the whole record, and CSV with a row for
 * each counted run. Both are returned as strings, and writing them anywhere is left to the caller.
 * A value that is not known becomes null in JSON and an empty field in CSV, so that keys and
 * columns stay in place. The steal, other-process and processor-time figures go through the same
 * rounding in both forms, and the warnings are worked out afresh from the record.
 */
#include "cli/Export.h"

#include "bench/SeriesWarnings.h"
#include "common/Numbers.h"
#include "common/Settings.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tachyra::cli {

namespace {

// Keys in the order written, which is the order a reader meets them in.
using json = nlohmann::ordered_json;

// A missing value still gets its key, with null, so a reader can tell "not known" from a field
// that does not exist.
template <typename T>
json Optional(const std::optional<T>& value)
{
    return value ? json(*value) : json(nullptr);
}

json ClockJson(const ClockSummary& clock)
{
    if (!clock.available())
        return nullptr;
    // The library makes an object of a braced list when each element is a pair that starts with a
    // string.
    return {{"min", clock.minMHz()}, {"mean", clock.meanMHz()}, {"max", clock.maxMHz()}, {"readings", clock.readings()}};
}

// The counters behind them move in hundredths of a second: more places would be noise.
std::optional<double> Figure(const std::optional<double>& value)
{
    // Rounds to three places: 1.23456 times 1000 is 1234.56, which rounds to 1235 and gives 1.235.
    return value ? std::optional<double>(std::round(*value * 1000) / 1000) : std::nullopt;
}

// Takes the run's object by value and adds to it. The keys keep their order of insertion, so the
// noise figures follow whatever the caller put in first.
json NoiseJson(const EncodeNoise& noise, json run)
{
    run["stealPercent"] = Optional(Figure(noise.stealPercent));
    run["otherProcessesPercent"] = Optional(Figure(noise.otherProcessesPercent));
    run["encoderCpuSeconds"] = Optional(Figure(noise.encoderCpuSeconds));
    return run;
}

std::string CsvNumber(const std::optional<double>& value)
{
    // Figure keeps a present value present, so its result can be dereferenced once value has been
    // checked.
    return value ? FormatNumber(*Figure(value)) : std::string();
}

std::string CsvField(const std::string& text)
{
    // Only a comma, a quote or a line break forces quotes; other text is written as it is.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

namespace {

json SubmissionJson(const SubmitAnswer* answer)
{
    if (!answer)
        return nullptr;
    // The order of the tests decides when several flags are set. An answer that was not taken is
    // never "held", and one that is both a duplicate and held reads "already there".
    const char* outcome = !answer->taken      ? (answer->stopped ? "stopped" : "not taken")
                          : answer->duplicate ? "already there"
                          : answer->held      ? "held"
                                              : "accepted";
    // A negative id stands for none and becomes null; 0 is written as an id.
    return {{"outcome", outcome},
            {"reportId", answer->id >= 0 ? json(answer->id) : json(nullptr)},
            {"page", answer->page.empty() ? json(nullptr) : json(answer->page)},
            {"tryLater", answer->tryLater},
            {"words", answer->words}};
}

} // namespace

std::string SeriesJson(const SeriesRecord& series, bool submitted, const SubmitAnswer* submission)
{
    const RunStatistics statistics = series.statistics();
    const RunRecord* chosen = series.chosen();

    json runs = json::array();
    for (const RunRecord& run : series.runs)
        runs.push_back(NoiseJson(run.noise, {{"run", run.number},
                                             {"fps", run.fps},
                                             {"resultLine", run.resultLine},
                                             {"verificationCode", run.verificationCode},
                                             {"encoderPriority", ChildPriorityText(run.encoderPriority)},
                                             {"clockMHz", ClockJson(run.clock)},
                                             {"storedAt", run.storedAt.empty() ? json(nullptr) : json(run.storedAt)}}));
    json warmUps = json::array();
    // A warm-up run gets only its number, rate and noise figures, since it counts for no result.
    for (const RunRecord& run : series.warmUps)
        warmUps.push_back(NoiseJson(run.noise, {{"run", run.number}, {"fps", run.fps}}));
    json warnings = json::array();
    for (const SeriesWarning& warning : SeriesWarnings(series))
        warnings.push_back({{"kind", SeriesWarningKindText(warning.kind)}, {"text", warning.text}});

    json stats = {{"runs", statistics.count}};
    // Both branches set the same keys in the same order, so the document keeps its shape when no
    // run finished. Only the values turn into null.
    if (chosen) {
        stats["minFps"] = statistics.minimum;
        stats["maxFps"] = statistics.maximum;
        stats["meanFps"] = statistics.mean;
        stats["medianFps"] = statistics.median;
        // This is the number of the run that stands for the series, the same run whose result line
        // follows.
        stats["medianRun"] = chosen->number;
        stats["resultLine"] = chosen->resultLine;
    } else {
        stats["minFps"] = nullptr;
        stats["maxFps"] = nullptr;
        stats["meanFps"] = nullptr;
        stats["medianFps"] = nullptr;
        stats["medianRun"] = nullptr;
        stats["resultLine"] = nullptr;
    }
    // Set outside the branches above because the value is optional itself and turns into null on
    // its own.
    stats["standardDeviationFps"] = Optional(statistics.standardDeviation);
    stats["standardDeviationOf"] = "sample (n - 1)";
    // The fraction becomes a percentage but is not rounded, unlike in the printed summary.
    stats["coefficientOfVariationPercent"] =
        statistics.coefficientOfVariation ? json(*statistics.coefficientOfVariation * 100) : json(nullptr);
    stats["spreadStayedAboveLimit"] = series.spreadStayedHigh();

    const SystemConditions& conditions = series.conditions;
    const std::string priorities = series.encoderPriorities();
    // Texts that are empty when unknown need their own test here, while the optional values go
    // through Optional. Boost therefore comes out as true, false or null.
    json runConditions = {
        {"encoderPriority", priorities.empty() ? json(nullptr) : json(priorities)},
        {"clockSource",
         conditions.clockSource == ClockSource::None ? json(nullptr) : json(ClockSourceText(conditions.clockSource))},
        {"clockMHz", ClockJson(series.clock())},
        {"highestStealPercent", Optional(Figure(series.highestSteal()))},
        {"highestOtherProcessesPercent", Optional(Figure(series.highestOtherProcesses()))},
        {"governor", Optional(conditions.governor)},
        {"boost", Optional(conditions.boost)},
        {"loadAverageBefore", Optional(conditions.loadAverage)},
        {"logicalProcessors", conditions.logicalProcessors},
        {"kernelRelease", Optional(conditions.kernelRelease)},
        {"encoderVersion", series.encoderVersion.empty() ? json(nullptr) : json(series.encoderVersion)},
    };

    // Run numbers start at 1, so 0 in the failed and interrupted fields means none and is written
    // as null. The requested runs are a number, or the text "auto", and a reader has to accept
    // both types.
    json document = {
        {"program", std::string(ApplicationTitle)},
        {"version", std::string(ProgramVersion)},
        {"machine", series.label},
        {"runsRequested", series.autoRuns ? json("auto") : json(series.requestedRuns)},
        {"warmUpRunsRequested", series.requestedWarmUps},
        {"warmUpRuns", warmUps},
        {"runs", runs},
        {"failedWarmUpRun", series.failedWarmUp ? json(series.failedWarmUp) : json(nullptr)},
        {"interruptedWarmUpRun", series.interruptedWarmUp ? json(series.interruptedWarmUp) : json(nullptr)},
        {"failedRun", series.failedRun ? json(series.failedRun) : json(nullptr)},
        {"interruptedRun", series.interruptedRun ? json(series.interruptedRun) : json(nullptr)},
        {"interrupted", series.interrupted},
        {"statistics", stats},
        {"warnings", warnings},
        {"conditions", runConditions},
    };
    // This gives three cases: no key when nothing was submitted, null when there is no answer to
    // show, and an object otherwise.
    if (submitted)
        document["submission"] = SubmissionJson(submission);
    // Indented by two spaces, with characters beyond ASCII kept as UTF-8. Invalid bytes are
    // replaced, so that one bad text does not make the export throw.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string SeriesCsv(const SeriesRecord& series)
{
    // The names must stay in the order in which the loop below joins its fields, since nothing
    // else ties a value to its column. Warm-up runs get no row, and a series without finished runs
    // gives this line alone.
    std::string csv = "run,fps,result_line,verification_code,encoder_priority,clock_min_mhz,clock_mean_mhz,"
                      "clock_max_mhz,clock_readings,steal_percent,other_processes_percent,encoder_cpu_seconds,"
                      "series_warnings\r\n";
    // The series' warnings on every row, so that each row can be filtered on its own.
    std::string warnings;
    // The kinds are joined by a space, as in "spread steal", so the field needs no quotes.
    for (const SeriesWarning& warning : SeriesWarnings(series))
        warnings += (warnings.empty() ? std::string() : std::string(" ")) + SeriesWarningKindText(warning.kind);
    for (const RunRecord& run : series.runs) {
        // Without readings all four clock fields stay empty, but their commas are still written
        // and the later columns do not shift.
        const bool clock = run.clock.available();
        csv += std::to_string(run.number) + "," + FormatNumber(run.fps) + "," + CsvField(run.resultLine) + "," +
               CsvField(run.verificationCode) + "," + CsvField(ChildPriorityText(run.encoderPriority)) + "," +
               (clock ? FormatNumber(run.clock.minMHz()) : "") + "," + (clock ? FormatNumber(run.clock.meanMHz()) : "") +
               "," + (clock ? FormatNumber(run.clock.maxMHz()) : "") + "," +
               (clock ? std::to_string(run.clock.readings()) : "") + "," + CsvNumber(run.noise.stealPercent) + "," +
               CsvNumber(run.noise.otherProcessesPercent) + "," + CsvNumber(run.noise.encoderCpuSeconds) + "," +
               warnings + "\r\n";
    }
    return csv;
}

} // namespace tachyra::cli
