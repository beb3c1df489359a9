#pragma once
// The job object that ties this program's children to it: the job closes when
// the program ends, however it ends, and Windows then ends every process in it.
#include <windows.h>

namespace tachyra {

// Puts `process` into the program's job; false when Windows refused (the
// child then runs on its own, as it did before).
bool TieToThisProgram(HANDLE process);

} // namespace tachyra
