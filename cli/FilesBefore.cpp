#include "cli/FilesBefore.h"

#include "platform/FileSystem.h"
#include "platform/TextFileWrite.h"

namespace tachyra::cli {

FilesBefore::FilesBefore(const std::vector<std::string>& paths)
{
    // Only a regular file counts as there: what a link planted at the name
    // points to is never read, and putting back deletes the run's file.
    for (const std::string& path : paths) {
        std::optional<std::string> bytes;
        if (std::string read; ReadRegularFile(path, read))
            bytes = std::move(read);
        files_.emplace_back(path, std::move(bytes));
    }
}

void FilesBefore::restore() const
{
    for (const auto& [path, bytes] : files_) {
        if (bytes)
            WriteTextFile(path, *bytes);
        else
            DeleteFileAt(path);
    }
}

} // namespace tachyra::cli
