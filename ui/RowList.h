#pragma once
// The work list: text rows kept in sorted order (locale-aware, case-insensitive
// comparison of whole rows, numbers compared as text). Never shown.
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// <0, 0, >0 like strcmp; the ordering the list keeps.
int CompareRows(std::string_view a, std::string_view b);

class RowList {
public:
    int count() const;
    // Throws Error "List index out of bounds (<index>)".
    const std::string& row(int index) const;
    void add(std::string row); // to its sorted place
    void clear();
    void loadFromFile(const std::string& path); // replaces all rows; throws Error
    void loadText(std::string_view bytes);      // the same with the file's bytes
    const std::vector<std::string>& rows() const { return rows_; }

private:
    std::vector<std::string> rows_;
};

} // namespace tachyra
