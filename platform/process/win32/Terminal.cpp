#include "platform/process/Terminal.h"

#include <windows.h>

namespace tachyra {

// Only a console answers GetConsoleMode; the null device is a character
// device too, so the file type alone does not tell.
namespace {

bool IsConsole(DWORD which)
{
    HANDLE output = ::GetStdHandle(which);
    DWORD mode = 0;
    return output && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) != 0;
}

} // namespace

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

} // namespace tachyra
