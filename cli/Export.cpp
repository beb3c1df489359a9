#include "cli/Export.h"

#include "common/Numbers.h"
#include "common/Settings.h"

#include <nlohmann/json.hpp>

namespace tachyra::cli {

namespace {

// Keys in the order written, which is the order a reader meets them in.
using json = nlohmann::ordered_json;

json Optional(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }
json Optional(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }
json Optional(const std::optional<bool>& value) { return value ? json(*value) : json(nullptr); }

json ClockJson(const ClockSummary& clock)
{
    if (!clock.available())
        return nullptr;
    return {{"min", clock.minMHz()},
            {"mean", clock.meanMHz()},
            {"max", clock.maxMHz()},
            {"readings", clock.readings()}};
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string SeriesJson(const RunSeries& series)
{
    const RunStatistics statistics = series.statistics();
    const RunRecord* chosen = series.chosen();

    json runs = json::array();
    for (const RunRecord& run : series.runs)
        runs.push_back({{"run", run.number},
                        {"fps", run.fps},
                        {"resultLine", run.resultLine},
                        {"verificationCode", run.verificationCode},
                        {"encoderPriority", ChildPriorityText(run.encoderPriority)},
                        {"clockMHz", ClockJson(run.clock)}});

    json stats = {{"runs", statistics.count}};
    if (chosen) {
        stats["meanFps"] = statistics.mean;
        stats["medianFps"] = statistics.median;
        stats["medianRun"] = chosen->number;
        stats["resultLine"] = chosen->resultLine;
    } else {
        stats["meanFps"] = nullptr;
        stats["medianFps"] = nullptr;
        stats["medianRun"] = nullptr;
        stats["resultLine"] = nullptr;
    }
    stats["standardDeviationFps"] = Optional(statistics.standardDeviation);
    stats["standardDeviationOf"] = "sample (n - 1)";
    stats["coefficientOfVariationPercent"] =
        statistics.coefficientOfVariation ? json(*statistics.coefficientOfVariation * 100) : json(nullptr);
    stats["spreadStayedAboveLimit"] = series.spreadStayedHigh();

    const SystemConditions& conditions = series.conditions;
    const std::string priorities = series.encoderPriorities();
    json runConditions = {
        {"encoderPriority", priorities.empty() ? json(nullptr) : json(priorities)},
        {"clockSource", conditions.clockSource == ClockSource::None ? json(nullptr)
                                                                    : json(ClockSourceText(conditions.clockSource))},
        {"clockMHz", ClockJson(series.clock())},
        {"governor", Optional(conditions.governor)},
        {"boost", Optional(conditions.boost)},
        {"loadAverageBefore", Optional(conditions.loadAverage)},
        {"logicalProcessors", conditions.logicalProcessors},
        {"kernelRelease", Optional(conditions.kernelRelease)},
        {"encoderVersion", series.encoderVersion.empty() ? json(nullptr) : json(series.encoderVersion)},
    };

    const json document = {
        {"program", std::string(ApplicationTitle)},
        {"version", std::string(ProgramVersion)},
        {"machine", series.label},
        {"runsRequested", series.autoRuns ? json("auto") : json(series.requestedRuns)},
        {"runs", runs},
        {"failedRun", series.failedRun ? json(series.failedRun) : json(nullptr)},
        {"interruptedRun", series.interruptedRun ? json(series.interruptedRun) : json(nullptr)},
        {"interrupted", series.interrupted},
        {"statistics", stats},
        {"conditions", runConditions},
    };
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string SeriesCsv(const RunSeries& series)
{
    std::string csv = "run,fps,result_line,verification_code,encoder_priority,clock_min_mhz,clock_mean_mhz,"
                      "clock_max_mhz,clock_readings\r\n";
    for (const RunRecord& run : series.runs) {
        const bool clock = run.clock.available();
        csv += std::to_string(run.number) + "," + FormatNumber(run.fps) + "," + CsvField(run.resultLine) + "," +
               CsvField(run.verificationCode) + "," + CsvField(ChildPriorityText(run.encoderPriority)) + "," +
               (clock ? FormatNumber(run.clock.minMHz()) : "") + "," +
               (clock ? FormatNumber(run.clock.meanMHz()) : "") + "," +
               (clock ? FormatNumber(run.clock.maxMHz()) : "") + "," +
               (clock ? std::to_string(run.clock.readings()) : "") + "\r\n";
    }
    return csv;
}

} // namespace tachyra::cli
