#include "platform/process/ServiceProcess.h"

#include <windows.h>

#include <limits>

namespace tachyra {

// Windows raises no signal for a broken pipe: the write fails.
void IgnoreBrokenPipe() {}

// Handles have no per-process limit that a program could raise.
OpenFileLimit RaiseOpenFileLimit(std::size_t)
{
    return {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
}

bool RunsAsSuperuser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

} // namespace tachyra
