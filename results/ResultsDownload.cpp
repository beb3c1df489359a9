#include "results/ResultsDownload.h"

#include "common/Settings.h"
#include "platform/Download.h"
#include "results/ResultFiles.h"

namespace tachyra {

std::string DefaultResultsServerUrl() { return "http://" + std::string(ResultsServerHost); }

void JvThread2Execute(const std::string& serverUrl, const std::function<bool()>& shouldStop)
{
    if (serverUrl.empty())
        return;
    // The second fetch runs whatever became of the first.
    DownloadToFile(serverUrl + std::string(ResultsResource), ProgramFolderTarget(ResultsUpdatePath), shouldStop);
    DownloadToFile(serverUrl + std::string(ReadmeResource), ProgramFolderTarget(ReadmePath), shouldStop);
}

} // namespace tachyra
