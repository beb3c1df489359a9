/*
 * Writes text files through WriteFileReplacing and turns its failure into an Error that names the
 * absolute path and the reason.
 */
#include "platform/TextFileWrite.h"

#include "common/Error.h"
#include "platform/FileSystem.h"

namespace tachyra {

void WriteTextFile(const std::string& path, std::string_view bytes)
{
    const ReplaceOutcome outcome = WriteFileReplacing(path, bytes);
    if (outcome.ok())
        return;
    const char* what = outcome.failure == ReplaceOutcome::Failure::Write ? "Cannot write file \"" : "Cannot create file \"";
    throw Error(what + AbsolutePath(path) + "\". " + outcome.reason);
}

void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines)
{
    // All lines are gathered first, so one replacement puts them in place together; an empty list
    // gives an empty file.
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    WriteTextFile(path, bytes);
}

} // namespace tachyra
