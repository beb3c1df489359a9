#include "results/ResultsDownload.h"

#include "common/Settings.h"
#include "platform/Download.h"
#include "results/DownloadChecks.h"
#include "results/ResultFiles.h"
#include "results/TableLimits.h"

namespace tachyra {

std::string DefaultResultsServerUrl() { return "http://" + std::string(ResultsServerHost); }

void JvThread2Execute(const std::string& serverUrl, const std::function<bool()>& shouldStop)
{
    if (serverUrl.empty())
        return;
    // Each file is replaced only by one the program can use. The second fetch
    // runs whatever became of the first.
    DownloadLimits tableLimits;
    tableLimits.maxBytes = MaxTableBytes;
    DownloadToFile(serverUrl + std::string(ResultsResource), ProgramFolderTarget(ResultsUpdatePath), shouldStop,
                   tableLimits, UsableResultsTable);
    DownloadLimits textLimits;
    textLimits.maxBytes = MaxInformationTextBytes;
    DownloadToFile(serverUrl + std::string(ReadmeResource), ProgramFolderTarget(ReadmePath), shouldStop, textLimits,
                   UsableInformationText);
}

} // namespace tachyra
