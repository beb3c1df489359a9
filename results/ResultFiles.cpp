#include "results/ResultFiles.h"

#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileRead.h"
#include "report/TableLimits.h"
#include "results/TableDate.h"

#include <cmath>

namespace tachyra {

namespace {

// The frame-rate text of a line: everything before the character in front of
// the first "fps".
std::string FpsTextOf(std::string_view line)
{
    const long long f = static_cast<long long>(Pos("fps", line));
    return Copy(line, 1, f - 2);
}

// What follows the first "-" and the one character after it.
std::string AfterFirstDash(std::string_view line)
{
    const long long d = static_cast<long long>(Pos("-", line));
    return CopyFrom(line, d + 2);
}

// Characters that no file name may hold on Linux or Windows.
bool UnfitForFileName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32)
        return true;
    switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

} // namespace

ResultLineParts TakeApartResultLine(std::string_view line) { return {FpsTextOf(line), AfterFirstDash(line)}; }

double ResultLineFps(std::string_view line) { return ParseNumber(TakeApartResultLine(line).fpsText); }

TableRowParts TakeApartTableRow(std::string_view row)
{
    TableRowParts parts;
    parts.fpsText = FpsTextOf(row);
    // The label runs up to and including the first ")" after the dash.
    const std::string afterDash = AfterFirstDash(row);
    parts.label = Copy(afterDash, 1, static_cast<long long>(Pos(")", afterDash)));
    // The remark starts after the first ")" of the whole row and one more character.
    parts.remark = CopyFrom(row, static_cast<long long>(Pos(")", row)) + 2);
    return parts;
}

std::string ReportFileName(const std::string& label)
{
    std::string name = label;
    for (char& c : name)
        if (UnfitForFileName(c))
            c = '-';
    return name + ".txt";
}

void PromoteResultsTable()
{
    const std::string update(ResultsUpdatePath);
    // Only a regular file of that name is a downloaded table: a link planted
    // there could name any file of the system.
    std::string table;
    if (!ReadRegularFile(update, table, MaxTableBytes))
        return;
    // The update goes once the table is in place; after a failed copy (a full
    // disk) the old table stays and the update waits for the next promotion.
    // The table keeps the update's date, the time it was fetched, which
    // Compare shows beside a table it could not renew.
    if (WriteFileReplacing(std::string(ResultsPath), table).ok()) {
        CarryFileDate(update, std::string(ResultsPath));
        DeleteFileAt(update);
    }
}

std::string ProgramFolderTarget(std::string_view relativePath) { return ProgramFolder() + std::string(relativePath); }

std::string ReadInformationText() { return ReadTextFileWithin(std::string(ReadmePath), MaxInformationTextBytes); }

} // namespace tachyra
