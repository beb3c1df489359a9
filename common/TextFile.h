#pragma once
// Reading text files: 8-bit bytes, no byte-order mark, no conversion. (The
// program writes them through platform/TextFileWrite.h.)
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// The file's bytes up to the first NUL. Throws Error
// "Cannot open file \"<full path>\". <system reason>".
std::string ReadTextFile(const std::string& path);

// Splits at CR LF, lone CR and lone LF; a last line without a break counts, a
// break at the very end adds no empty line, a NUL ends the text.
std::vector<std::string> SplitTextLines(std::string_view text);

std::vector<std::string> ReadTextFileLines(const std::string& path);

} // namespace tachyra
