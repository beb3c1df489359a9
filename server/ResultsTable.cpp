#include "server/ResultsTable.h"

#include "results/TableLimits.h"
#include "server/ReceivedReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

namespace tachyra::server {

namespace {

TableRow RowOf(const MachineSummary& figures)
{
    return {figures.label, figures.medianTenths, static_cast<int>(figures.reports), figures.encoderVersion,
            figures.latestMs, figures.latestId};
}

bool Before(const TableRow& a, int64_t tenths, const std::string& label)
{
    return a.fpsTenths != tenths ? a.fpsTenths > tenths : a.label < label;
}

} // namespace

void ResultsIndex::clear()
{
    byLabel_.clear();
    ranked_.clear();
    reportCount_ = 0;
}

void ResultsIndex::fill(const std::vector<MachineSummary>& machines)
{
    clear();
    ranked_.reserve(machines.size());
    for (const MachineSummary& figures : machines) {
        if (!byLabel_.emplace(figures.label, Known{figures.medianTenths, figures.reports}).second)
            continue;
        ranked_.push_back(RowOf(figures));
        reportCount_ += static_cast<std::size_t>(figures.reports);
    }
    std::sort(ranked_.begin(), ranked_.end(),
              [](const TableRow& a, const TableRow& b) { return Before(a, b.fpsTenths, b.label); });
}

std::vector<TableRow>::const_iterator ResultsIndex::rowOf(int64_t tenths, const std::string& label) const
{
    return std::lower_bound(ranked_.begin(), ranked_.end(), 0,
                            [&](const TableRow& row, int) { return Before(row, tenths, label); });
}

void ResultsIndex::apply(const std::vector<std::pair<std::string, std::optional<MachineSummary>>>& changes)
{
    std::map<std::string, const std::optional<MachineSummary>*> last;
    for (const auto& [label, figures] : changes)
        last[label] = &figures;
    std::vector<std::size_t> gone;
    std::vector<TableRow> added;
    for (const auto& [label, figures] : last) {
        if (const auto found = byLabel_.find(label); found != byLabel_.end()) {
            const auto row = rowOf(found->second.medianTenths, label);
            if (row != ranked_.end() && row->label == label)
                gone.push_back(static_cast<std::size_t>(row - ranked_.begin()));
            reportCount_ -= static_cast<std::size_t>(found->second.reports);
            byLabel_.erase(found);
        }
        if (*figures) {
            byLabel_.emplace(label, Known{(*figures)->medianTenths, (*figures)->reports});
            added.push_back(RowOf(**figures));
            reportCount_ += static_cast<std::size_t>((*figures)->reports);
        }
    }
    std::sort(gone.begin(), gone.end());
    std::size_t kept = 0;
    for (std::size_t i = 0, next = 0; i < ranked_.size(); ++i) {
        if (next < gone.size() && gone[next] == i) {
            ++next;
            continue;
        }
        if (kept != i)
            ranked_[kept] = std::move(ranked_[i]);
        ++kept;
    }
    ranked_.resize(kept);
    const auto order = [](const TableRow& a, const TableRow& b) { return Before(a, b.fpsTenths, b.label); };
    std::sort(added.begin(), added.end(), order);
    ranked_.insert(ranked_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::inplace_merge(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(kept), ranked_.end(), order);
}

std::size_t ResultsIndex::rankOf(const std::string& label) const
{
    const auto found = byLabel_.find(label);
    if (found == byLabel_.end())
        return 0;
    const auto row = rowOf(found->second.medianTenths, label);
    return row != ranked_.end() && row->label == label ? static_cast<std::size_t>(row - ranked_.begin()) + 1 : 0;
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
    return std::llround(RoundLikeTheRun(static_cast<double>(sum) / 20.0) * 10.0);
}

int WholeDigits(int64_t tenths)
{
    int digits = 1;
    for (int64_t whole = std::max<int64_t>(tenths, 0) / 10; whole >= 10; whole /= 10)
        ++digits;
    return digits;
}

std::string FrameRateText(int64_t tenths, int wholeDigits)
{
    tenths = std::max<int64_t>(tenths, 0);
    std::string whole = std::to_string(tenths / 10);
    if (static_cast<int>(whole.size()) < wholeDigits)
        whole.insert(0, static_cast<std::size_t>(wholeDigits) - whole.size(), '0');
    return whole + "." + std::to_string(tenths % 10);
}

std::string IsoDate(int64_t ms)
{
    using namespace std::chrono;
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
        if (line.size() > MaxTableRowLength)
            continue;
        if (text.size() + line.size() + 2 > MaxTableBytes)
            break;
        text += line;
        text += "\r\n";
        ++written;
    }
    return text;
}

} // namespace tachyra::server
