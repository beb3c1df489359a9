#pragma once
// File operations whose outcome is a plain yes or no, and the one way the
// program puts a file's new content in place.
#include <string>
#include <string_view>

namespace tachyra {

bool FileExists(const std::string& path);       // found and not a folder
bool DirectoryExists(const std::string& path);
bool DeleteFileAt(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);

// What became of WriteFileReplacing: done, or the step that failed and the
// system's reason for it.
struct ReplaceOutcome {
    enum class Failure { None, Create, Write };
    Failure failure = Failure::None;
    std::string reason;
    bool ok() const { return failure == Failure::None; }
};
// Puts `bytes` in place as the file `path`: they go to a new file under a
// fresh name (made exclusively, never an existing one) in the same folder,
// which is flushed to disk and renamed over `path`. So `path` holds its old
// content or all of the new, also on a full disk or after a crash, and a link
// at `path` is replaced, never followed. On failure nothing is left behind.
// Create: the new file could not be made, or not renamed over `path` (a
// folder, say); Write: its bytes could not be written or flushed.
ReplaceOutcome WriteFileReplacing(const std::string& path, std::string_view bytes);

// All bytes of `path` when it is a regular file itself: a link (which is not
// followed), a folder or a device gives false.
bool ReadRegularFile(const std::string& path, std::string& bytes);

// The folder of the program's executable, with a trailing separator.
std::string ProgramFolder();
// Makes ProgramFolder() answer `folder` (with or without the trailing
// separator) from now on; "" returns to the executable's folder. For tests,
// which lay out a program folder of their own.
void OverrideProgramFolder(const std::string& folder);
// A new private folder in the temporary folder (mkdtemp); "" on failure.
std::string MakeScratchFolder();
std::string AbsolutePath(const std::string& path);
std::string PathSeparator();

} // namespace tachyra
