/*
 * Turns the publication's figures into the JSON answers of the API, one function for each kind of
 * answer. Each one builds a json tree from figures that its caller has already worked out and
 * passes it to Dump, which makes the text. Rates are kept as whole tenths and go out as numbers,
 * in places with the text the pages show beside them. A label is written through ToUtf8 where it
 * is read as text, but the links are built from its stored bytes so that they lead back to the
 * same machine. Nothing here changes the publication.
 */
#include "site/SiteJson.h"

#include "http/WebText.h"
#include "publish/ResultsTable.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "site/SitePages.h"
#include "storage/StorageRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tachyra::server {

namespace {

using nlohmann::json;

// Rates are stored as whole tenths, so 1234 goes out as 123.4.
double Fps(int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

// Compact, with characters beyond ASCII left as they are. The replace handler matters: with the
// library's default one, a byte that is not UTF-8 would throw here instead of becoming U+FFFD.
std::string Dump(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// A missing value becomes null, so the key is still there and a reader can tell "nothing to
// compare with" from 0 percent.
json Optional(const std::optional<int>& value) { return value ? json(*value) : json(); }

json MarksOf(const std::string& marks)
{
    // Made as an array from the start: a plain json value is null until something is pushed, and a
    // run without marks should give [] and not null.
    json list = json::array();
    for (const std::string& mark : SplitMarks(marks))
        list.push_back(mark);
    return list;
}

} // namespace

std::string RankingJson(const Publication& publication, const RankingQuery& query, const RankingSlice& slice)
{
    json rows = json::array();
    // slice.rows and slice.ranks run in parallel. The rank is taken from the slice and not counted
    // from i, since a search, another sort or a later page makes the position in the answer differ
    // from the rank.
    for (std::size_t i = 0; i < slice.rows.size(); ++i) {
        const TableRow& row = *slice.rows[i];
        rows.push_back({{"rank", slice.ranks[i]},
                        {"label", ToUtf8(row.label)},
                        {"median", Fps(row.fpsTenths)},
                        {"medianText", FrameRateText(row.fpsTenths, 1)},
                        {"reports", row.reports},
                        {"encoderVersion", ToUtf8(row.encoderVersion)},
                        {"latest", IsoDate(row.latestMs)},
                        {"latestReport", ReportPath(row.latestId)},
                        {"page", MachinePath(row.label)},
                        {"api", MachineApiPath(row.label)}});
    }
    // "machines" and "reports" count the whole publication, while "matching" and "pages" belong to
    // this query. The search goes back as it was used, so a client can see when ParseRankingQuery
    // has cut it.
    return Dump({{"status", "ok"},
                 {"machines", publication.ranking().size()},
                 {"reports", publication.reportCount()},
                 {"q", ToUtf8(query.search)},
                 {"sort", SortName(query.sort)},
                 {"order", query.ascending ? "asc" : "desc"},
                 {"matching", slice.matching},
                 {"page", slice.page},
                 {"pages", slice.pages},
                 {"pageSize", RankingPageSize},
                 {"rows", std::move(rows)}});
}

std::string MachineJson(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page)
{
    // Rounded up, so one report more than a full page makes a second page. No reports still make
    // one empty page, which keeps the clamp below valid.
    const std::size_t pages = std::max<std::size_t>(1, (newestFirst.size() + MachinePageSize - 1) / MachinePageSize);
    // A page of 0 becomes 1 and one past the end becomes the last. This has to come before `first`
    // is worked out, where page - 1 would wrap around for 0.
    page = std::clamp<std::size_t>(page, 1, pages);
    json versions = json::array();
    for (const std::string& version : figures.encoderVersions)
        versions.push_back(ToUtf8(version));
    json histogram = json::array();
    for (const HistogramBin& bin : figures.histogram)
        histogram.push_back({{"from", Fps(bin.fromTenths)},
                             {"to", Fps(bin.toTenths)},
                             {"reports", bin.unmarked + bin.marked},
                             {"marked", bin.marked}});
    json rows = json::array();
    const std::size_t first = (page - 1) * MachinePageSize;
    // The smaller bound ends a last page that is not full; with no reports the loop does not run.
    for (std::size_t i = first; i < std::min(first + MachinePageSize, newestFirst.size()); ++i) {
        const ReportFacts& report = newestFirst[i];
        rows.push_back({{"id", report.id},
                        {"fps", Fps(report.fpsTenths)},
                        {"fpsText", FrameRateText(report.fpsTenths, 1)},
                        {"received", DateTimeText(report.receivedMs)},
                        {"receivedMs", report.receivedMs},
                        {"encoderVersion", ToUtf8(report.encoderVersion)},
                        {"marks", MarksOf(report.marks)},
                        {"page", ReportPath(report.id)},
                        {"api", "/api/reports/" + std::to_string(report.id)}});
    }
    // Null when the ranking has no row for this label; the rank is then null and the other figures
    // are still given.
    const TableRow* row = publication.machine(figures.label);
    // The spread is rounded to one decimal by way of tenths: 3.14159 becomes 31.4159, then 31,
    // then 3.1. "medianOf" tells which runs the median was taken from, as marked ones may be left
    // out.
    return Dump({{"status", "ok"},
                 {"label", ToUtf8(figures.label)},
                 {"page", MachinePath(figures.label)},
                 {"rank", row ? json(publication.rankOfRow(row)) : json()},
                 {"median", Fps(figures.medianTenths)},
                 {"medianText", FrameRateText(figures.medianTenths, 1)},
                 {"medianOf", figures.medianOfUnmarked ? "unmarked" : "all"},
                 {"min", Fps(figures.minTenths)},
                 {"max", Fps(figures.maxTenths)},
                 {"spreadPercent", std::round(figures.spreadPercent * 10) / 10},
                 {"reports", figures.reports},
                 {"unmarked", figures.unmarked},
                 {"encoderVersions", std::move(versions)},
                 {"first", DateTimeText(figures.firstMs)},
                 {"latest", DateTimeText(figures.lastMs)},
                 {"histogram", std::move(histogram)},
                 {"reportsPage", page},
                 {"reportsPages", pages},
                 {"pageSize", MachinePageSize},
                 {"rows", std::move(rows)}});
}

std::string ReportJson(const ReportFacts& report, const ReportStanding& standing)
{
    json conditions; // null: not known
    // Parsed again so that the conditions are an object inside the answer and not a string of
    // JSON. The false turns exceptions off: text that does not parse gives a discarded value.
    if (!report.conditions.empty())
        conditions = json::parse(report.conditions, nullptr, false);
    // A discarded value is not JSON and would spoil the whole answer when dumped, so it counts as
    // not known, like conditions that were never sent.
    if (conditions.is_discarded())
        conditions = nullptr;
    // The percentages are null when there is nothing to compare with, and the count beside each
    // tells how many others it was measured against. "verified" is a fixed text and is not read
    // from the report.
    return Dump({{"status", "ok"},
                 {"id", report.id},
                 {"label", ToUtf8(report.label)},
                 {"machine", MachinePath(report.label)},
                 {"result", ToUtf8(report.resultLine)},
                 {"fps", Fps(report.fpsTenths)},
                 {"fpsText", FrameRateText(report.fpsTenths, 1)},
                 {"received", DateTimeText(report.receivedMs)},
                 {"receivedMs", report.receivedMs},
                 {"encoderVersion", ToUtf8(report.encoderVersion)},
                 {"verified", "on receipt"},
                 {"conditions", std::move(conditions)},
                 {"marks", MarksOf(report.marks)},
                 {"fasterThanMachinePercent", Optional(standing.machinePercent())},
                 {"machineOtherReports", standing.machineOthers},
                 {"fasterThanMachinesPercent", Optional(standing.machinesPercent())},
                 {"otherMachines", standing.otherMachines},
                 {"processor", ProcessorPath(MachineProcessor(report.label))},
                 {"fasterThanProcessorPercent", Optional(standing.processorPercent())},
                 {"processorOtherReports", standing.processorOthers},
                 {"fasterThanProcessorsPercent", Optional(standing.processorsPercent())},
                 {"otherProcessors", standing.otherProcessors},
                 {"file", ReportFilePath(report.id)},
                 {"bytes", report.byteCount},
                 {"page", ReportPath(report.id)}});
}

namespace {

// The fields that a processor has both in the ranking and in its own answer, kept in one place so
// that the two use the same keys. The callers add what differs, such as the rank.
json ProcessorFields(const ProcessorSummary& f)
{
    return {{"processor", ToUtf8(f.processor)},
            {"name", ProcessorName(f.processor)},
            {"median", Fps(f.medianTenths)},
            {"medianText", FrameRateText(f.medianTenths, 1)},
            {"medianOf", f.unmarkedOnly ? "unmarked" : "all"},
            {"low", Fps(f.lowTenths)},
            {"p10", Fps(f.p10Tenths)},
            {"p90", Fps(f.p90Tenths)},
            {"high", Fps(f.highTenths)},
            {"machines", f.machines},
            {"reports", f.reports},
            {"clocks", ToUtf8(f.clocks)},
            {"latest", IsoDate(f.latestMs)},
            {"page", ProcessorPath(f.processor)},
            {"api", ProcessorApiPath(f.processor)}};
}

} // namespace

std::string ProcessorRankingJson(const Publication& publication, const RankingQuery& query, const ProcessorSlice& slice)
{
    json rows = json::array();
    for (std::size_t i = 0; i < slice.rows.size(); ++i) {
        // A fresh object for each row, so adding the rank does not touch the publication's
        // figures.
        json row = ProcessorFields(slice.rows[i]->figures);
        row["rank"] = slice.ranks[i];
        rows.push_back(std::move(row));
    }
    return Dump({{"status", "ok"},
                 {"processors", publication.processors().byMedian.size()},
                 {"machines", publication.ranking().size()},
                 {"reports", publication.reportCount()},
                 {"q", ToUtf8(query.search)},
                 {"sort", SortName(query.sort)},
                 {"order", query.ascending ? "asc" : "desc"},
                 {"matching", slice.matching},
                 {"page", slice.page},
                 {"pages", slice.pages},
                 {"pageSize", RankingPageSize},
                 {"rows", std::move(rows)}});
}

std::string ProcessorJson(const Publication& publication, const ProcessorPageFigures& figures)
{
    const ProcessorRow* row = publication.processor(figures.processor);
    // Stands in for a processor that the ranking does not hold: the answer keeps all its keys,
    // with the processor's own text, default figures and a null rank.
    ProcessorSummary unknown;
    unknown.processor = figures.processor;
    json answer = ProcessorFields(row ? row->figures : unknown);
    answer["status"] = "ok";
    answer["rank"] = row ? json(publication.processors().rankOf(*row)) : json();
    // Keys are made from the percent, so 50 gives "p50". Starting from object() gives {} and not
    // null when there are no percentiles.
    json percentiles = json::object();
    for (const auto& [percent, tenths] : figures.percentiles)
        percentiles["p" + std::to_string(percent)] = Fps(tenths);
    answer["percentiles"] = std::move(percentiles);
    json histogram = json::array();
    for (const HistogramBin& bin : figures.all.histogram)
        histogram.push_back({{"from", Fps(bin.fromTenths)},
                             {"to", Fps(bin.toTenths)},
                             {"reports", bin.unmarked + bin.marked},
                             {"marked", bin.marked}});
    answer["histogram"] = std::move(histogram);
    // Versions and months have the same figures, so one function writes both lists and only the
    // name of the grouping key differs.
    const auto groups = [](const std::vector<GroupFigures>& list, const char* key) {
        json rows = json::array();
        for (const GroupFigures& group : list)
            rows.push_back({{key, ToUtf8(group.key)},
                            {"reports", group.reports},
                            {"median", Fps(group.medianTenths)},
                            {"low", Fps(group.lowTenths)},
                            {"high", Fps(group.highTenths)}});
        return rows;
    };
    answer["byEncoderVersion"] = groups(figures.byVersion, "encoderVersion");
    answer["byMonth"] = groups(figures.byMonth, "month");
    json machines = json::array();
    for (const auto& machine : figures.machines)
        machines.push_back({{"label", ToUtf8(machine.label)},
                            {"clock", machine.clock},
                            {"reports", machine.reports},
                            {"median", Fps(machine.medianTenths)},
                            {"page", MachinePath(machine.label)}});
    // Not named "machines", because ProcessorFields has already put the number of machines under
    // that key and this would overwrite it.
    answer["machineList"] = std::move(machines);
    return Dump(answer);
}

} // namespace tachyra::server
