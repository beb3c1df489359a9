/*
 * Answers which folder the program works from: the executable's own, unless an override is set.
 */
#include "platform/files/ExecutableFolder.h"
#include "platform/files/FileSystem.h"

#include <mutex>

namespace tachyra {

namespace {

std::mutex programFolderMutex;
std::string programFolderOverride;

} // namespace

std::string ProgramFolder()
{
    static const std::string executableFolder = ExecutableFolder();
    std::lock_guard lock(programFolderMutex);
    // The copy is made while the lock is held, so a concurrent override cannot change the string
    // midway.
    return programFolderOverride.empty() ? executableFolder : programFolderOverride;
}

void OverrideProgramFolder(const std::string& folder)
{
    std::lock_guard lock(programFolderMutex);
    // An empty folder clears the override.
    programFolderOverride = folder.empty() ? std::string() : WithTrailingSeparator(folder);
}

} // namespace tachyra
