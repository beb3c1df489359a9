/*
 * Machine summaries become immutable rows, held by one snapshot that lists them in five orders,
 * and the order by median becomes the text of the results table. ResultsIndex holds the current
 * snapshot: fill sorts a new one from scratch, while apply merges the changed rows into copies of
 * the old orders. Both then replace the shared pointer instead of editing in place, so whoever
 * holds the earlier snapshot keeps it intact. Lookups and merges find their places by halving, so
 * each vector must stay sorted by exactly the comparison it was built with.
 */
#include "publish/ResultsTable.h"

#include "http/WebText.h"
#include "publish/NameOrder.h"
#include "report/TableLimits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace tachyra::server {

namespace {

TableRow RowOf(const MachineSummary& figures)
{
    return {figures.label,          figures.medianTenths, static_cast<int>(figures.reports),
            figures.encoderVersion, figures.latestMs,     figures.latestId};
}

// The search name has to be set here, because the row is const once it is shared. RankRows and
// apply both make their rows through this function.
SharedRow Shared(TableRow row)
{
    row.searchName = AsciiLower(ToUtf8(row.label));
    return std::make_shared<const TableRow>(std::move(row));
}

// The orders of RankedRows. Labels are unique, so each is a total order.
bool ByLabel(const TableRow& a, const TableRow& b) { return a.label < b.label; }
bool ByMedian(const TableRow& a, const TableRow& b)
{
    return a.fpsTenths != b.fpsTenths ? a.fpsTenths > b.fpsTenths : a.label < b.label;
}
bool ByReports(const TableRow& a, const TableRow& b)
{
    return a.reports != b.reports ? a.reports > b.reports : a.label < b.label;
}
bool ByLatest(const TableRow& a, const TableRow& b)
{
    return a.latestMs != b.latestMs ? a.latestMs > b.latestMs : a.label < b.label;
}
// Two different labels can be equal in natural order, with neither less than the other; their
// bytes then decide. Without that tie-break, halving could stop at another row of an equal run and
// Merged would not find the one to remove.
bool ByName(const TableRow& a, const TableRow& b)
{
    if (NaturalLess(a.label, b.label))
        return true;
    return !NaturalLess(b.label, a.label) && a.label < b.label;
}

// This pair lets Merged work alike on the vector that owns the rows and on the vectors of plain
// pointers.
const TableRow& Of(const SharedRow& row) { return *row; }
const TableRow& Of(const TableRow* row) { return *row; }

// `order` without the rows `gone` (each among them) and with `added`, in the
// order of `before`: the places found by halving, the unchanged rows'
// pointers copied between them.
template <typename Row>
std::vector<Row> Merged(const std::vector<Row>& order, const std::vector<const TableRow*>& gone, std::vector<Row> added,
                        bool (*before)(const TableRow&, const TableRow&))
{
    // For a row that is in `order` this is its own index; for a new one it is the index of the
    // first row that must come after it, or the size when there is none.
    const auto placeOf = [&](const TableRow& row) {
        return static_cast<std::size_t>(
            std::lower_bound(order.begin(), order.end(), &row,
                             [&](const Row& x, const TableRow* y) { return before(Of(x), *y); }) -
            order.begin());
    };
    std::vector<std::size_t> goneAt;
    // The address is compared, not the label, so a row that is not in this order removes nothing.
    for (const TableRow* row : gone)
        if (const std::size_t at = placeOf(*row); at < order.size() && &Of(order[at]) == row)
            goneAt.push_back(at);
    // Both lists arrive in label order, while the loop below only walks forward through this
    // order, so they are sorted by place first.
    std::sort(goneAt.begin(), goneAt.end());
    std::sort(added.begin(), added.end(), [&](const Row& x, const Row& y) { return before(Of(x), Of(y)); });
    std::vector<std::size_t> addedAt; // each goes before the row there
    for (const Row& row : added)
        addedAt.push_back(placeOf(Of(row)));

    std::vector<Row> merged;
    merged.reserve(order.size() - goneAt.size() + added.size());
    std::size_t from = 0, a = 0, g = 0;
    // Each turn copies the unchanged run up to the next event, then handles that event. With order
    // A, B, C and B replaced by a new B, both events are at place 1: A is copied, the new B
    // pushed, the old B skipped, then C copied. The addition must be taken first at a shared
    // place; skipping first would move `from` past `to` and make the next range run backwards.
    for (;;) {
        const std::size_t nextAdded = a < added.size() ? addedAt[a] : order.size();
        const std::size_t nextGone = g < goneAt.size() ? goneAt[g] : order.size();
        const std::size_t to = std::min(nextAdded, nextGone);
        merged.insert(merged.end(), order.begin() + static_cast<std::ptrdiff_t>(from),
                      order.begin() + static_cast<std::ptrdiff_t>(to));
        from = to;
        if (a < added.size() && nextAdded == to) {
            merged.push_back(std::move(added[a++]));
        } else if (g < goneAt.size() && nextGone == to) {
            from = to + 1;
            ++g;
        } else {
            return merged;
        }
    }
}

std::vector<const TableRow*> Sorted(std::vector<const TableRow*> rows, bool (*before)(const TableRow&, const TableRow&))
{
    std::sort(rows.begin(), rows.end(), [&](const TableRow* x, const TableRow* y) { return before(*x, *y); });
    return rows;
}

} // namespace

const TableRow* RankedRows::find(std::string_view label) const
{
    const auto found = std::lower_bound(byLabel.begin(), byLabel.end(), label,
                                        [](const TableRow* row, std::string_view wanted) { return row->label < wanted; });
    return found != byLabel.end() && (*found)->label == label ? *found : nullptr;
}

std::size_t RankedRows::rankOf(const TableRow& row) const
{
    // The final test is by address, so a row that a later change has replaced gives 0, while an
    // unchanged row carried over from an earlier snapshot still has a rank.
    const auto found = std::lower_bound(byMedian.begin(), byMedian.end(), &row,
                                        [](const TableRow* x, const TableRow* y) { return ByMedian(*x, *y); });
    return found != byMedian.end() && *found == &row ? static_cast<std::size_t>(found - byMedian.begin()) + 1 : 0;
}

std::shared_ptr<const RankedRows> RankRows(std::vector<TableRow> rows)
{
    // A stable sort keeps rows of the same label in the order given, which is what makes unique
    // keep the first of them.
    std::stable_sort(rows.begin(), rows.end(), ByLabel);
    rows.erase(
        std::unique(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.label == b.label; }),
        rows.end());
    auto ranked = std::make_shared<RankedRows>();
    ranked->rows.reserve(rows.size());
    ranked->byLabel.reserve(rows.size());
    // The plain pointers refer to the rows themselves, not to elements of the vector, so they hold
    // for as long as a snapshot shares those rows.
    for (TableRow& row : rows) {
        ranked->rows.push_back(Shared(std::move(row)));
        ranked->byLabel.push_back(ranked->rows.back().get());
    }
    ranked->byMedian = Sorted(ranked->byLabel, ByMedian);
    ranked->byReports = Sorted(ranked->byLabel, ByReports);
    ranked->byLatest = Sorted(ranked->byLabel, ByLatest);
    ranked->byName = Sorted(ranked->byLabel, ByName);
    return ranked;
}

void ResultsIndex::clear()
{
    rows_ = std::make_shared<const RankedRows>();
    reportCount_ = 0;
}

void ResultsIndex::fill(const std::vector<MachineSummary>& machines)
{
    std::vector<TableRow> rows;
    rows.reserve(machines.size());
    for (const MachineSummary& figures : machines)
        rows.push_back(RowOf(figures));
    rows_ = RankRows(std::move(rows));
    // The total is taken from the ranked rows rather than from `machines`, so a label given twice
    // is counted once.
    reportCount_ = 0;
    for (const TableRow* row : rows_->byLabel)
        reportCount_ += static_cast<std::size_t>(row->reports);
}

void ResultsIndex::apply(const std::vector<std::pair<std::string, std::optional<MachineSummary>>>& changes)
{
    // The map holds pointers into `changes`, which outlives it; a later entry for the same label
    // overwrites the earlier one.
    std::map<std::string, const std::optional<MachineSummary>*> last;
    for (const auto& [label, figures] : changes)
        last[label] = &figures;
    const RankedRows& now = *rows_;
    std::vector<const TableRow*> gone;
    std::vector<SharedRow> added;
    std::vector<const TableRow*> addedRows;
    for (const auto& [label, figures] : last) {
        // The old count goes out before the new one comes in: with 10 reports in all, a machine
        // going from 3 to 4 takes the total to 7 and then to 11. A removal for a label without a
        // row changes nothing.
        if (const TableRow* row = now.find(label)) {
            gone.push_back(row);
            reportCount_ -= static_cast<std::size_t>(row->reports);
        }
        if (*figures) {
            added.push_back(Shared(RowOf(**figures)));
            addedRows.push_back(added.back().get());
            reportCount_ += static_cast<std::size_t>((*figures)->reports);
        }
    }
    // Keeping the same pointer lets a holder see that the rows are unchanged.
    if (gone.empty() && added.empty())
        return;
    auto next = std::make_shared<RankedRows>();
    // Moving `added` hands over the owners, not the rows, so the pointers in `addedRows` stay
    // valid. The old snapshot must also live until the last merge, since `now` and `gone` point
    // into it; that is why rows_ is replaced at the end.
    next->rows = Merged(now.rows, gone, std::move(added), ByLabel);
    next->byLabel = Merged(now.byLabel, gone, addedRows, ByLabel);
    next->byMedian = Merged(now.byMedian, gone, addedRows, ByMedian);
    next->byReports = Merged(now.byReports, gone, addedRows, ByReports);
    next->byLatest = Merged(now.byLatest, gone, addedRows, ByLatest);
    next->byName = Merged(now.byName, gone, addedRows, ByName);
    rows_ = std::move(next);
}

std::size_t ResultsIndex::rankOf(const std::string& label) const
{
    const TableRow* row = rows_->find(label);
    return row ? rows_->rankOf(*row) : 0;
}

int WholeDigits(int64_t tenths)
{
    // For 1234 tenths the whole part 123 is divided down to 12 and then 1, giving 3 digits.
    // Anything below 10.0, negative values included, gives 1.
    int digits = 1;
    for (int64_t whole = std::max<int64_t>(tenths, 0) / 10; whole >= 10; whole /= 10)
        ++digits;
    return digits;
}

std::string RowRemark(const TableRow& row)
{
    constexpr std::size_t MaxVersionLength = 80;
    std::string version;
    // The cut and the replacement work on bytes, so a character of several bytes becomes several
    // question marks.
    for (const char c : row.encoderVersion.substr(0, MaxVersionLength))
        version += (c >= 32 && c < 127) ? c : '?';
    std::string remark = std::to_string(row.reports) + (row.reports == 1 ? " report" : " reports");
    if (!version.empty())
        remark += ", " + version;
    return remark + ", latest " + IsoDate(row.latestMs);
}

std::string ResultsTableText(const std::vector<const TableRow*>& ranking, std::size_t maxRows, std::size_t* rowsRead)
{
    if (rowsRead)
        *rowsRead = 0;
    if (ranking.empty())
        return {};
    // The download refuses a whole table over its caps, so a row it would
    // refuse is left out, and the table ends before it grows too long.
    const std::size_t limit = std::min(maxRows, MaxTableRows);
    // The fastest row has the most digits in front of the point.
    const int wholeDigits = WholeDigits(ranking.front()->fpsTenths);
    std::string text;
    text.reserve(std::min(ranking.size(), limit) * 128);
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i < ranking.size() && written < limit; ++i) {
        const TableRow& row = *ranking[i];
        const std::string line = FrameRateText(row.fpsTenths, wholeDigits) + " fps - " + row.label + ' ' + RowRemark(row);
        // A skipped row does not count as written, so a later row can take its place under the
        // limit, but it does count as read.
        if (line.size() > MaxTableRowLength)
            continue;
        // The 2 is for the CR LF. The break bypasses the loop's own increment, so the row is
        // counted by hand: if rows 0 to 4 fit and row 5 does not, `rowsRead` is 6, because a
        // shorter row 5 would have changed the text.
        if (text.size() + line.size() + 2 > MaxTableBytes) {
            ++i; // this row ended the table
            break;
        }
        text += line;
        text += "\r\n";
        ++written;
    }
    if (rowsRead)
        *rowsRead = i;
    return text;
}

} // namespace tachyra::server
