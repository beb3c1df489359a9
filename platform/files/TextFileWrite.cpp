/*
 * Puts text files in place through WriteFileReplacing and turns its outcome into an Error with the
 * full path.
 */
#include "platform/files/TextFileWrite.h"

#include "common/Error.h"
#include "platform/files/FileSystem.h"

namespace tachyra {

namespace {

[[noreturn]] void ThrowCannot(const char* what, const std::string& path, const std::string& reason)
{
    // Closes the quote that `what` leaves open.
    throw Error(what + AbsolutePath(path) + "\". " + reason);
}

} // namespace

void WriteTextFile(const std::string& path, std::string_view bytes)
{
    const ReplaceOutcome outcome = WriteFileReplacing(path, bytes);
    if (outcome.ok())
        return;
    const char* what = outcome.failure == ReplaceOutcome::Failure::Write ? "Cannot write file \""
                                                                         : "Cannot create file \"";
    ThrowCannot(what, path, outcome.reason);
}

void CheckTextFileCanBeWritten(const std::string& path)
{
    // The check makes and removes a temporary file beside `path`, so it needs a folder that can be
    // written to.
    if (const std::string reason = WhyFileCannotBeReplaced(path); !reason.empty())
        ThrowCannot("Cannot create file \"", path, reason);
}

void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines)
{
    // Joined first, so the file is replaced once and whole: "a", "b" gives "a\r\nb\r\n", and no
    // lines give an empty file.
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    WriteTextFile(path, bytes);
}

} // namespace tachyra
