#pragma once
// The installed desktop program's first step: it moves into the user's own
// program folder, making it when needed, with a progress window while the
// test clip is made.
namespace tachyra {

// True when the program may go on (in the user's folder or, not installed, in
// the folder it was started in); false after an error box or a cancel.
bool EnterUserProgramFolderWithProgress();

} // namespace tachyra
