#include "ui/RowList.h"

#include "common/Error.h"
#include "common/Text.h"
#include "common/TextFile.h"

#include <algorithm>
#include <cstring>

namespace tachyra {

int CompareRows(std::string_view a, std::string_view b)
{
    const std::string lowerA = AnsiLowerCase(a);
    const std::string lowerB = AnsiLowerCase(b);
    const int collated = std::strcoll(lowerA.c_str(), lowerB.c_str());
    if (collated != 0)
        return collated;
    // Texts the locale counts as equal still get one fixed order.
    return lowerA.compare(lowerB);
}

int RowList::count() const
{
    return static_cast<int>(rows_.size());
}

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
        [](const std::string& value, const std::string& element) { return CompareRows(value, element) < 0; });
    rows_.insert(at, std::move(row));
}

void RowList::clear()
{
    rows_.clear();
}

void RowList::loadFromFile(const std::string& path)
{
    std::vector<std::string> lines = ReadTextFileLines(path);
    rows_.clear();
    for (std::string& line : lines)
        add(std::move(line));
}

void RowList::saveToFile(const std::string& path) const
{
    WriteTextFileLines(path, rows_);
}

} // namespace tachyra
