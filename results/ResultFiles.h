#pragma once
// The data files: this machine's result line, the results table's rows, the
// report file's name, the table promotion and where the files lie. The
// result line itself is made in report/ResultLine.h.
#include "report/ResultLine.h"

#include <string>
#include <string_view>

namespace tachyra {

struct ResultLineParts {
    std::string fpsText;
    std::string label;
};
ResultLineParts TakeApartResultLine(std::string_view line);
// The frame rate of a result line as Compare reads it back: ParseNumber of
// its fps text, with ParseNumber's error when that is no number it can keep.
double ResultLineFps(std::string_view line);

struct TableRowParts {
    std::string fpsText;
    std::string label;
    std::string remark;
};
TableRowParts TakeApartTableRow(std::string_view row);

// The label with "/" and the other characters that cannot stand in a file
// name on Linux or Windows replaced by "-", then ".txt".
std::string ReportFileName(const std::string& label);

// Copies "x264/Results.update" over "x264/Results.txt" and then deletes the
// update, when the update is a regular file (relative to the current
// directory). A copy that fails keeps both files as they were.
void PromoteResultsTable();

// The information text x264/Readme.txt, within MaxInformationTextBytes;
// throws Error when it cannot be read.
std::string ReadInformationText();

// The download's targets: program folder + "x264/" + name.
std::string ProgramFolderTarget(std::string_view relativePath);

} // namespace tachyra
