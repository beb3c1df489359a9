#pragma once
// The Windows machine information's own details, for its tests.
#include "platform/machine/MachineInfo.h"

#include <string>

namespace tachyra {

// Whether `windowsFolder` (without a trailing separator) has a "SysWOW64"
// folder: the 64-bit check.
bool HasSysWow64(const std::string& windowsFolder);

} // namespace tachyra
