/*
 * Reads a capped regular file as text, turning a failed read into an Error that names the full
 * path.
 */
#include "platform/files/TextFileRead.h"

#include "common/Error.h"
#include "platform/files/FileSystem.h"

#include <cctype>
#include <utility>

namespace tachyra {

std::string ReadTextFileWithin(const std::string& path, std::uint64_t maxBytes)
{
    RegularFileRead read = ReadRegularFile(path, Links::Follow, maxBytes);
    if (!read.ok) {
        std::string reason = read.reason;
        // The reason follows a full stop: "it is a folder" becomes "It is a folder".
        if (!reason.empty())
            reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        throw Error("Cannot open file \"" + AbsolutePath(path) + "\". " + reason);
    }
    // The cap has already counted the bytes after the NUL.
    if (const auto nul = read.bytes.find('\0'); nul != std::string::npos)
        read.bytes.resize(nul);
    return std::move(read.bytes);
}

} // namespace tachyra
