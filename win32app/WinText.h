#pragma once
// The program's 8-bit text as the windows show it, and back.
#include <string>
#include <string_view>

namespace tachyra {

// `text` decoded as the system's 8-bit code page; no control character,
// direction mark or invisible character (common/Text.h) is shown: each becomes
// "?". Line breaks and tabs stay when `keepBreaks` is set (message boxes, tool tips).
std::wstring ShownWide(std::string_view text, bool keepBreaks = false);
// Wide text in the system's 8-bit code page (a file name from a dialog).
std::string Narrow(std::wstring_view text);

} // namespace tachyra
