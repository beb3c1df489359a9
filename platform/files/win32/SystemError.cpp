/*
 * Turns a Windows error code into one line of text, with the bare number as fallback when the
 * system has no message.
 */
#include "platform/files/win32/SystemError.h"

namespace tachyra {

std::string SystemErrorText(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // The system allocated this buffer, so the text is copied before LocalFree releases it.
    std::string reason = length > 0 && text ? std::string(text, length) : "Error " + std::to_string(code);
    if (text)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

} // namespace tachyra
