#pragma once
// Looking at a file before using it: whether one can be put at a path, and
// reading one that has to be a regular file.
#include <string>

namespace tachyra {

// "" when a file can be put at `path`: it is no folder, and its folder takes
// a new file (one is made beside it and removed again). Otherwise the
// system's reason, as creating the file would give it.
std::string WhyFileCannotBeCreated(const std::string& path);

// The bytes of `path` when it is a regular file (a link to one counts).
// A folder, a pipe or a device is refused without waiting for it.
struct RegularFileRead {
    bool ok = false;
    std::string bytes;
    std::string reason;  // when not ok: "it is a folder", "it is not a regular file", or the system's reason
};
RegularFileRead ReadRegularFile(const std::string& path);

} // namespace tachyra
