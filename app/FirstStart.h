#pragma once
// The installed desktop program's first step: it moves into the user's own
// program folder, making it when needed, with a progress window while the
// test clip is made.
#include <optional>

namespace tachyra {

// Nothing when the program may go on (in the user's folder or, not installed,
// in the folder it was started in); otherwise the exit status, after an error
// box, a cancel, or Ctrl-C (a request to terminate, a hang-up) meanwhile.
std::optional<int> EnterUserProgramFolderWithProgress();

} // namespace tachyra
