#pragma once
// Reading the program's text files from disk as common/TextFile.h reads
// them (8-bit bytes up to the first NUL), but only a regular file within a
// cap: a FIFO planted at a file's name must not hang the program, nor a huge
// file fill its memory or freeze the view that shows it.
#include <cstdint>
#include <string>

namespace tachyra {

// The bytes of the regular file `path` (a link to one is followed) up to the
// first NUL. Throws Error "Cannot open file \"<full path>\". <reason>" when it
// cannot be read, is no regular file or holds more than `maxBytes` bytes.
std::string ReadTextFileWithin(const std::string& path, std::uint64_t maxBytes);

} // namespace tachyra
