#include "results/ResultsDownload.h"

#include "common/Settings.h"
#include "report/TableLimits.h"
#include "results/DownloadChecks.h"
#include "results/ResultFiles.h"

namespace tachyra {

std::string DefaultResultsServerUrl() { return "http://" + std::string(ResultsServerHost); }

ResultsFetch JvThread2Execute(const std::string& serverUrl, const std::function<bool()>& shouldStop)
{
    ResultsFetch fetch;
    if (serverUrl.empty()) {
        fetch.table.failure = fetch.readme.failure = DownloadResult::Failure::NoAddress;
        return fetch;
    }
    // Each file is replaced only by one the program can use. The second fetch
    // runs whatever became of the first.
    DownloadLimits tableLimits;
    tableLimits.maxBytes = MaxTableBytes;
    // An empty answer is a server without reports, not one that sent something else.
    bool empty = false;
    const BodyCheck table = [&empty](std::string_view body) {
        empty = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
        return !empty && UsableResultsTable(body);
    };
    fetch.table = DownloadToFile(serverUrl + std::string(ResultsResource), ProgramFolderTarget(ResultsUpdatePath),
                                 shouldStop, tableLimits, table);
    fetch.noReports = empty && fetch.table.failure == DownloadResult::Failure::ContentRefused;
    DownloadLimits textLimits;
    textLimits.maxBytes = MaxInformationTextBytes;
    fetch.readme = DownloadToFile(serverUrl + std::string(ReadmeResource), ProgramFolderTarget(ReadmePath), shouldStop,
                                  textLimits, UsableInformationText);
    return fetch;
}

} // namespace tachyra
