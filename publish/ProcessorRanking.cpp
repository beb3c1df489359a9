/*
 * Keeps one immutable row per processor and hands out snapshots of them sorted in every order the
 * site shows. fill and apply replace rows in a map and drop the cached snapshot; the next rows()
 * call builds a new one, sharing the rows that did not change. A reader that holds an older
 * snapshot keeps its rows alive and unchanged. The lookups are binary searches, so they rest on
 * the comparisons the vectors were sorted by.
 */
#include "publish/ProcessorRanking.h"

#include "http/WebText.h"
#include "publish/NameOrder.h"

#include <algorithm>

namespace tachyra::server {

namespace {

std::shared_ptr<const ProcessorRow> RowOf(const ProcessorSummary& figures)
{
    auto row = std::make_shared<ProcessorRow>();
    row->figures = figures;
    row->name = ProcessorName(figures.processor);
    row->searchName = AsciiLower(row->name);
    return row;
}

bool ByName(const ProcessorRow* a, const ProcessorRow* b)
{
    if (NaturalLess(a->name, b->name))
        return true;
    if (NaturalLess(b->name, a->name))
        return false;
    // Names that compare equal fall back on the processor's own bytes, unique in the index, so
    // distinct rows never tie and each sort has one possible result.
    return a->figures.processor < b->figures.processor;
}
bool ByMedian(const ProcessorRow* a, const ProcessorRow* b)
{
    return a->figures.medianTenths != b->figures.medianTenths ? a->figures.medianTenths > b->figures.medianTenths
                                                              : ByName(a, b);
}
bool ByReports(const ProcessorRow* a, const ProcessorRow* b)
{
    return a->figures.reports != b->figures.reports ? a->figures.reports > b->figures.reports : ByName(a, b);
}
bool ByLatest(const ProcessorRow* a, const ProcessorRow* b)
{
    return a->figures.latestMs != b->figures.latestMs ? a->figures.latestMs > b->figures.latestMs : ByName(a, b);
}

std::vector<const ProcessorRow*> Sorted(std::vector<const ProcessorRow*> rows,
                                        bool (*before)(const ProcessorRow*, const ProcessorRow*))
{
    std::sort(rows.begin(), rows.end(), before);
    return rows;
}

} // namespace

std::string ProcessorName(const std::string& processor)
{
    std::string name = ToUtf8(processor);
    if (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    const std::size_t at = name.rfind("@ ( ");
    if (at == std::string::npos)
        return name;
    // "Name @ ( 4C / 8T )": the blank before the "@" stays, or one is put there.
    const std::string before = name.substr(0, at);
    // Skips "@ " and keeps the bracket: "X@ ( 4C / 8T )" becomes "X ( 4C / 8T )".
    return (before.empty() || before.back() == ' ' ? before : before + ' ') + name.substr(at + 2);
}

const ProcessorRow* RankedProcessors::find(std::string_view processor) const
{
    const auto found = std::lower_bound(byProcessor.begin(), byProcessor.end(), processor,
                                        [](const ProcessorRow* row, std::string_view wanted) {
        return row->figures.processor < wanted;
    });
    return found != byProcessor.end() && (*found)->figures.processor == processor ? *found : nullptr;
}

std::size_t RankedProcessors::rankOf(const ProcessorRow& row) const
{
    // ByMedian leaves no ties, so the search lands on the row itself if it is here. The pointer is
    // compared, not the figures: a row since replaced by a new object gets 0.
    const auto found = std::lower_bound(byMedian.begin(), byMedian.end(), &row, ByMedian);
    return found != byMedian.end() && *found == &row ? static_cast<std::size_t>(found - byMedian.begin()) + 1 : 0;
}

std::size_t RankedProcessors::below(int64_t tenths) const
{
    // With medians 900, 800, 800, 700 and tenths 800, the first row below is at index 3, which
    // leaves 1.
    const auto first = std::partition_point(
        byMedian.begin(), byMedian.end(), [&](const ProcessorRow* row) { return row->figures.medianTenths >= tenths; });
    return static_cast<std::size_t>(byMedian.end() - first);
}

void ProcessorIndex::fill(const std::vector<ProcessorSummary>& processors)
{
    rows_.clear();
    for (const ProcessorSummary& figures : processors)
        rows_[figures.processor] = RowOf(figures);
    ranked_ = nullptr;
}

bool ProcessorIndex::apply(const std::vector<std::pair<std::string, std::optional<ProcessorSummary>>>& changes)
{
    bool changed = false;
    for (const auto& [processor, figures] : changes) {
        if (figures) {
            rows_[processor] = RowOf(*figures);
            changed = true;
        } else {
            // The erase stands first so that it runs even when changed is already true.
            changed = rows_.erase(processor) > 0 || changed;
        }
    }
    if (changed)
        ranked_ = nullptr;
    return changed;
}

std::shared_ptr<const RankedProcessors> ProcessorIndex::rows()
{
    if (ranked_)
        return ranked_;
    auto ranked = std::make_shared<RankedProcessors>();
    ranked->rows.reserve(rows_.size());
    ranked->byProcessor.reserve(rows_.size());
    for (const auto& [processor, row] : rows_) {
        ranked->rows.push_back(row);
        // The map runs in byte order of its keys, which is the order find searches by. The raw
        // pointers live as long as the snapshot's own rows vector.
        ranked->byProcessor.push_back(row.get());
    }
    ranked->byMedian = Sorted(ranked->byProcessor, ByMedian);
    ranked->byReports = Sorted(ranked->byProcessor, ByReports);
    ranked->byName = Sorted(ranked->byProcessor, ByName);
    ranked->byLatest = Sorted(ranked->byProcessor, ByLatest);
    ranked_ = std::move(ranked);
    return ranked_;
}

} // namespace tachyra::server
