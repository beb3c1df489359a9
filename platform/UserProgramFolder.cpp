/*
 * Prepares a program folder under the user's home and enters it when the program runs from
 * installed files; otherwise it reports Ready and changes nothing. `entered`, when given, tells
 * these two kinds of Ready apart.
 */
#include "platform/UserProgramFolder.h"

namespace tachyra {

PrepareResult UseUserProgramFolderWhenInstalled(const ClipProgress& progress, const ClipChecker& check,
                                                bool* entered)
{
    if (entered)
        *entered = false;
    const std::optional<InstalledFiles> files = InstalledFilesOfThisProgram();
    if (!files)
        return {PrepareOutcome::Ready, {}, false, {}};
    const std::string folder = UserProgramFolderPath();
    if (folder.empty())
        return {PrepareOutcome::Failed, "there is no home folder for the program folder", false, {}};
    PrepareResult result = PrepareUserProgramFolder(*files, folder, progress, check);
    if (result.outcome != PrepareOutcome::Ready)
        return result;
    // Entering comes last, once the folder is Ready; an error text here turns that result into
    // Failed.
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
