/*
 * Converts between the system's 8-bit code page and UTF-16, and answers a window's text queries
 * from a string. Both conversions call the Windows API twice, first to measure, then to fill a
 * string of that size.
 */
#include "win32app/WinText.h"

#include "common/Text.h"

#include <windows.h>

#include <algorithm>

namespace tachyra {

std::wstring ShownWide(std::string_view text, bool keepBreaks)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    std::wstring shown;
    shown.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t point = wide[i];
        std::size_t units = 1;
        // Characters above U+FFFF take two units and must be judged as one code point: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half is tested by itself.
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            point = 0x10000 + ((point - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            units = 2;
        }
        const bool lineBreak = point == '\n' || point == '\r' || point == '\t';
        if (IsControlOrInvisible(point) && !(lineBreak && keepBreaks))
            shown += L'?';
        else
            shown.append(wide, i, units);
        i += units - 1;
    }
    return shown;
}

std::string Narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Characters the code page lacks are replaced by a default or similar one, so converting back
    // may not restore the text.
    std::string narrow(
        static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
    return narrow;
}

LRESULT AnswerGetText(const std::wstring& text, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text.size());
    const std::size_t room = static_cast<std::size_t>(wParam);
    // Without this return, `room - 1` would wrap to a huge count.
    if (room == 0)
        return 0;
    // `room` includes the terminator: with room 4, "Hello" is cut to "Hel" and 3 is returned.
    const std::size_t copied = std::min(room - 1, text.size());
    auto* target = reinterpret_cast<wchar_t*>(lParam);
    std::copy_n(text.begin(), copied, target);
    target[copied] = L'\0';
    return static_cast<LRESULT>(copied);
}

} // namespace tachyra
