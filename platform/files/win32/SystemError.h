#pragma once
// The system's text for a Windows error code, as the file layer shows it.
#include <string>

#include <windows.h>

namespace tachyra {

// The message without its closing line break; "Error N" where the system has none.
std::string SystemErrorText(DWORD code);

} // namespace tachyra
