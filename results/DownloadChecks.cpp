/*
 * Judges from the bytes alone whether a results table or an information text is fit for use. A
 * table has to pass the caps as a whole before its rows are taken apart one by one, and a single
 * bad row refuses it. A text is refused for its control characters, for being blank, or for
 * looking like markup or JSON.
 */
#include "results/DownloadChecks.h"

#include "common/Error.h"
#include "common/Numbers.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "report/TableLimits.h"
#include "results/ResultFiles.h"

#include <nlohmann/json.hpp>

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
    // ParseNumber reports a text that is no number by throwing Error; here that is just a refused
    // row.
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
    // The byte cap comes first, so an oversized table is never split into lines.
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
    if (body.empty() || body.size() > MaxInformationTextBytes)
        return false;
    // Text has lines, not control characters: a binary file has them by the
    // dozen, and an escape sequence is no text to show.
    for (const char c : body) {
        // Through unsigned char, since where char is signed a UTF-8 byte such as 0xC3 would be
        // negative and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || byte == 0x7F)
            return false;
    }
    std::string_view text = body;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos)
        return false;
    if (text[first] == '<')
        return false;
    // Only a complete document counts as JSON: a text that opens with "[Note] hello" fails to
    // parse, which without exceptions gives a discarded value, and goes on.
    if (text[first] == '{' || text[first] == '[') {
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_structured())
            return false;
    }
    const std::string lower = AnsiLowerCase(body);
    return lower.find("<html") == std::string::npos && lower.find("<!doctype") == std::string::npos;
}

} // namespace tachyra
