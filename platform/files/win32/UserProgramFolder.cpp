#include "platform/files/UserProgramFolder.h"

// On Windows the program runs from the folder it was unpacked into, as ever:
// there is no installation with a folder per user yet.
namespace tachyra {

std::optional<InstalledFiles> InstalledFilesOfThisProgram() { return std::nullopt; }

std::string UserProgramFolderPath() { return {}; }

PrepareResult PrepareUserProgramFolder(const InstalledFiles&, const std::string&, const ClipProgress&, const ClipChecker&)
{
    return {PrepareOutcome::Failed, "there is no user program folder on Windows", false, {}};
}

ClipLockLook LookAtClipLock(const std::string&) { return {}; }

bool ClipBeingMade(const std::string&) { return false; }

std::string EnterProgramFolder(const std::string&) { return "there is no user program folder on Windows"; }

} // namespace tachyra
