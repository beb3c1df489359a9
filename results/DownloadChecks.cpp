#include "results/DownloadChecks.h"

#include "common/Error.h"
#include "common/Numbers.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "results/ResultFiles.h"
#include "results/TableLimits.h"

#include <string>
#include <vector>

namespace tachyra {

namespace {

bool UsableRow(const std::string& row)
{
    if (row.size() > MaxTableRowLength)
        return false;
    const TableRowParts parts = TakeApartTableRow(row);
    if (parts.label.empty())
        return false;
    try {
        ParseNumber(parts.fpsText);
    } catch (const Error&) {
        return false;
    }
    return true;
}

} // namespace

std::string WhyTableIsOverCaps(std::string_view table)
{
    if (table.size() > MaxTableBytes)
        return "it has more than " + std::to_string(MaxTableBytes) + " bytes";
    const std::vector<std::string> rows = SplitTextLines(table);
    if (rows.size() > MaxTableRows)
        return "it has more than " + std::to_string(MaxTableRows) + " rows";
    for (const std::string& row : rows)
        if (row.size() > MaxTableRowLength)
            return "a row of it has more than " + std::to_string(MaxTableRowLength) + " bytes";
    return {};
}

bool UsableResultsTable(std::string_view body)
{
    if (body.empty() || body.find('\0') != std::string_view::npos || !WhyTableIsOverCaps(body).empty())
        return false;
    const std::vector<std::string> rows = SplitTextLines(body);
    if (rows.empty())
        return false;
    for (const std::string& row : rows)
        if (!UsableRow(row))
            return false;
    return true;
}

bool UsableInformationText(std::string_view body)
{
    if (body.empty() || body.find('\0') != std::string_view::npos)
        return false;
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    if (body[first] == '<')
        return false;
    const std::string lower = AnsiLowerCase(body);
    return lower.find("<html") == std::string::npos && lower.find("<!doctype") == std::string::npos;
}

} // namespace tachyra
