#include "ui/RowList.h"

#include "common/Error.h"
#include "common/Text.h"
#include "common/TextFile.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tachyra {

namespace {

// The order of two rows already in lower case.
int CompareLowered(const std::string& lowerA, const std::string& lowerB)
{
    const int collated = std::strcoll(lowerA.c_str(), lowerB.c_str());
    if (collated != 0)
        return collated;
    // Texts the locale counts as equal still get one fixed order.
    return lowerA.compare(lowerB);
}

} // namespace

int CompareRows(std::string_view a, std::string_view b) { return CompareLowered(AnsiLowerCase(a), AnsiLowerCase(b)); }

int RowList::count() const { return static_cast<int>(rows_.size()); }

const std::string& RowList::row(int index) const
{
    if (index < 0 || index >= count())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
    return rows_[static_cast<std::size_t>(index)];
}

void RowList::add(std::string row)
{
    // After every row that compares equal, so equal rows keep their order of adding.
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                                     [](const std::string& value, const std::string& element) {
        return CompareRows(value, element) < 0;
    });
    rows_.insert(at, std::move(row));
}

void RowList::clear() { rows_.clear(); }

void RowList::loadFromFile(const std::string& path) { loadText(ReadTextFile(path)); }

void RowList::loadText(std::string_view bytes)
{
    std::vector<std::string> lines = SplitTextLines(bytes);
    // One stable sort, each row lowered once: the order that adding the rows
    // one at a time gives (equal rows in file order), without its n^2 moves.
    std::vector<std::string> lowered;
    lowered.reserve(lines.size());
    for (const std::string& line : lines)
        lowered.push_back(AnsiLowerCase(line));
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return CompareLowered(lowered[a], lowered[b]) < 0; });
    rows_.clear();
    rows_.reserve(lines.size());
    for (const std::size_t i : order)
        rows_.push_back(std::move(lines[i]));
}

} // namespace tachyra
