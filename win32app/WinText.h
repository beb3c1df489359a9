#pragma once
// The program's 8-bit text as the windows show it, and back.
#include <windows.h>

#include <string>
#include <string_view>

namespace tachyra {

// `text` decoded as the system's 8-bit code page; no control character,
// direction mark or invisible character (common/Text.h) is shown: each becomes
// "?". Line breaks and tabs stay when `keepBreaks` is set (message boxes, tool tips).
std::wstring ShownWide(std::string_view text, bool keepBreaks = false);
// Wide text in the system's 8-bit code page (a file name from a dialog).
std::string Narrow(std::wstring_view text);
// A control's answer to WM_GETTEXTLENGTH or WM_GETTEXT when `text` is what
// it shows: its length, or as much of it as the caller's buffer holds.
LRESULT AnswerGetText(const std::wstring& text, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace tachyra
