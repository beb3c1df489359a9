#include "platform/Terminal.h"

#include <windows.h>

namespace tachyra {

// Only a console answers GetConsoleMode; the null device is a character
// device too, so the file type alone does not tell.
bool StandardOutputIsTerminal()
{
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return output && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) != 0;
}

} // namespace tachyra
