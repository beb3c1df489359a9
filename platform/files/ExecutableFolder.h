#pragma once
// What each system's file layer gives the OS-neutral program folder: where
// the running executable is, and how a folder ends in a separator there.
#include <string>

namespace tachyra {

// The folder of the running executable, with a trailing separator.
std::string ExecutableFolder();

// `folder` with this system's separator at its end, unless one is there already.
std::string WithTrailingSeparator(std::string folder);

} // namespace tachyra
