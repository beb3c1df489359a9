/*
 * Converts ANSI text to UTF-16 in two calls, one to measure and one to fill; empty text returns
 * early because the call rejects length zero.
 */
#include "platform/files/win32/WideText.h"

#include <windows.h>

namespace tachyra {

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace tachyra
