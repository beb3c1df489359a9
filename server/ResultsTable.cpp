/*
 * Groups the published reports by label, ranks the labels by median frame rate and writes the
 * ranking as the results table. ResultsIndex keeps each label's frame rates sorted as reports are
 * added, so ranking() can take a median without sorting them again. ResultsTableText relies on the
 * order ranking() gives, and builds its rows with the formatting functions here.
 */
#include "server/ResultsTable.h"

#include "results/TableLimits.h"
#include "server/ReceivedReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tachyra::server {

void ResultsIndex::clear()
{
    byLabel_.clear();
    reportCount_ = 0;
}

void ResultsIndex::add(const PublishedReport& report)
{
    Entry& entry = byLabel_[report.label];
    // Inserting at the upper bound keeps the list sorted, which MedianTenths needs.
    entry.tenths.insert(std::upper_bound(entry.tenths.begin(), entry.tenths.end(), report.fpsTenths), report.fpsTenths);
    if (!report.marked)
        entry.unmarkedTenths.insert(
            std::upper_bound(entry.unmarkedTenths.begin(), entry.unmarkedTenths.end(), report.fpsTenths),
            report.fpsTenths);
    // The first report of a label always sets these fields. After that a later time wins, and at
    // equal times the higher id, so the result does not depend on the order in which reports are
    // added.
    if (entry.tenths.size() == 1 || report.receivedMs > entry.latestMs ||
        (report.receivedMs == entry.latestMs && report.id > entry.latestId)) {
        entry.latestMs = report.receivedMs;
        entry.latestId = report.id;
        entry.encoderVersion = report.encoderVersion;
    }
    ++reportCount_;
}

std::vector<TableRow> ResultsIndex::ranking() const
{
    std::vector<TableRow> rows;
    rows.reserve(byLabel_.size());
    // Marked reports count in the number of reports but not in the median while unmarked ones
    // exist: tenths of 100, 200 and 900 with 900 marked give a median of 150 and 3 reports.
    for (const auto& [label, entry] : byLabel_)
        rows.push_back({label, MedianTenths(entry.unmarkedTenths.empty() ? entry.tenths : entry.unmarkedTenths),
                        static_cast<int>(entry.tenths.size()), entry.encoderVersion,
                        entry.latestMs, entry.latestId});
    std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
        // Labels are unique keys, so this leaves no ties. Without the second comparison, rows of
        // equal speed could follow the map's arbitrary order and change the table's bytes.
        return a.fpsTenths != b.fpsTenths ? a.fpsTenths > b.fpsTenths : a.label < b.label;
    });
    return rows;
}

int64_t MedianTenths(const std::vector<int64_t>& sorted)
{
    if (sorted.empty())
        return 0;
    const std::size_t n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    const int64_t sum = sorted[n / 2 - 1] + sorted[n / 2];
    if (sum % 2 == 0)
        return sum / 2;
    // Reached only for an odd sum, whose mean lies halfway between two tenths. Dividing by 20
    // halves the sum and turns tenths into frames per second: 100 and 103 give 10.15, which is
    // then rounded and turned back into tenths.
    return std::llround(RoundLikeTheRun(static_cast<double>(sum) / 20.0) * 10.0);
}

int WholeDigits(int64_t tenths)
{
    int digits = 1;
    // 12345 tenths have the whole part 1234, so 4 digits; anything below 100 tenths has 1.
    for (int64_t whole = std::max<int64_t>(tenths, 0) / 10; whole >= 10; whole /= 10)
        ++digits;
    return digits;
}

std::string FrameRateText(int64_t tenths, int wholeDigits)
{
    tenths = std::max<int64_t>(tenths, 0);
    std::string whole = std::to_string(tenths / 10);
    // 75 tenths with wholeDigits 3 become "007.5".
    if (static_cast<int>(whole.size()) < wholeDigits)
        whole.insert(0, static_cast<std::size_t>(wholeDigits) - whole.size(), '0');
    return whole + "." + std::to_string(tenths % 10);
}

std::string IsoDate(int64_t ms)
{
    using namespace std::chrono;
    // Rounds down, so a time just before the epoch falls on 1969-12-31.
    const year_month_day day{floor<days>(sys_time<milliseconds>(milliseconds(ms)))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

std::string RowRemark(const TableRow& row)
{
    constexpr std::size_t MaxVersionLength = 80;
    std::string version;
    // A line break in the version would split the table row, so whatever is not printable ASCII
    // becomes "?".
    for (const char c : row.encoderVersion.substr(0, MaxVersionLength))
        version += (c >= 32 && c < 127) ? c : '?';
    std::string remark = std::to_string(row.reports) + (row.reports == 1 ? " report" : " reports");
    if (!version.empty())
        remark += ", " + version;
    return remark + ", latest " + IsoDate(row.latestMs);
}

std::string ResultsTableText(const std::vector<TableRow>& ranking, std::size_t maxRows)
{
    if (ranking.empty())
        return {};
    // The download refuses a whole table over its caps, so a row it would
    // refuse is left out, and the table ends before it grows too long.
    const std::size_t limit = std::min(maxRows, MaxTableRows);
    // The fastest row has the most digits in front of the point.
    const int wholeDigits = WholeDigits(ranking.front().fpsTenths);
    std::string text;
    text.reserve(std::min(ranking.size(), limit) * 128);
    std::size_t written = 0;
    for (std::size_t i = 0; i < ranking.size() && written < limit; ++i) {
        const TableRow& row = ranking[i];
        const std::string line = FrameRateText(row.fpsTenths, wholeDigits) + " fps - " + row.label + ' ' + RowRemark(row);
        // A row left out does not count towards the limit, so a later row can take its place.
        if (line.size() > MaxTableRowLength)
            continue;
        // The 2 is for the CR LF added below.
        if (text.size() + line.size() + 2 > MaxTableBytes)
            break;
        text += line;
        text += "\r\n";
        ++written;
    }
    return text;
}

} // namespace tachyra::server
