#include "cli/FilesBefore.h"

#include "common/TextFile.h"
#include "platform/FileSystem.h"

#include <fstream>
#include <iterator>

namespace tachyra::cli {

FilesBefore::FilesBefore(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::optional<std::string> bytes;
        if (std::ifstream in(path, std::ios::binary); in && FileExists(path))
            bytes.emplace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
