#include "site/SiteJson.h"

#include "http/WebText.h"
#include "publish/ResultsTable.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "site/SitePages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tachyra::server {

namespace {

using nlohmann::json;

double Fps(int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

std::string Dump(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

json Optional(const std::optional<int>& value) { return value ? json(*value) : json(); }

json MarksOf(const std::string& marks)
{
    json list = json::array();
    for (const std::string& mark : SplitMarks(marks))
        list.push_back(mark);
    return list;
}

} // namespace

std::string RankingJson(const Publication& publication, const RankingQuery& query, const RankingSlice& slice)
{
    json rows = json::array();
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
    const std::size_t pages = std::max<std::size_t>(1, (newestFirst.size() + MachinePageSize - 1) / MachinePageSize);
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
    const TableRow* row = publication.machine(figures.label);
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
    if (!report.conditions.empty())
        conditions = json::parse(report.conditions, nullptr, false);
    if (conditions.is_discarded())
        conditions = nullptr;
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
                 {"file", ReportFilePath(report.id)},
                 {"bytes", report.byteCount},
                 {"page", ReportPath(report.id)}});
}

} // namespace tachyra::server
