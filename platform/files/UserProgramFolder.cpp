#include "platform/files/UserProgramFolder.h"

#include "platform/files/FolderTrust.h"

namespace tachyra {

PrepareResult UseUserProgramFolderWhenInstalled(const ClipProgress& progress, const ClipChecker& check, bool* entered)
{
    if (entered)
        *entered = false;
    const std::optional<InstalledFiles> files = InstalledFilesOfThisProgram();
    if (!files)
        return {PrepareOutcome::Ready, {}, false, {}};
    const std::string folder = UserProgramFolderPath();
    if (folder.empty())
        return {PrepareOutcome::Failed, "there is no home folder for the program folder", false, {}};
    // Before anything is written there: a folder of another user's (root
    // with a user's XDG_DATA_HOME) could hold that user's encoder, or links
    // that lead the program's writes elsewhere.
    if (const std::string why = WhyProgramFolderIsUnsafe(folder); !why.empty())
        return {PrepareOutcome::Failed,
                "the program folder \"" + folder + "\" is not safe to use: " + why +
                    ". Its encoder runs at the highest priority: the folder must belong to the user running the "
                    "program, and no other user may change it (as root, give HOME and XDG_DATA_HOME of root)",
                false,
                {}};
    PrepareResult result = PrepareUserProgramFolder(*files, folder, progress, check);
    if (result.outcome != PrepareOutcome::Ready)
        return result;
    result.error = EnterProgramFolder(folder);
    if (!result.error.empty()) {
        result.outcome = PrepareOutcome::Failed;
        return result;
    }
    if (entered)
        *entered = true;
    return result;
}

} // namespace tachyra
