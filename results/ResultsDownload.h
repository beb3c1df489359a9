#pragma once
// The download task's body: the results table into "x264/Results.update", then
// the information text into "x264/Readme.txt", both in the program folder.
#include "platform/transfer/Download.h"

#include <functional>
#include <string>

namespace tachyra {

// "http://" + ResultsServerHost.
std::string DefaultResultsServerUrl();

// What became of the two fetches, for the window to tell.
struct ResultsFetch {
    DownloadResult table;
    DownloadResult readme;
};

// Fetches serverUrl + "/Results.txt" and serverUrl + "/Readme.txt" in that
// order, the second whatever became of the first. A file is replaced only by
// a usable one (results/DownloadChecks.h). `shouldStop` ends a running fetch
// early. With no serverUrl nothing is fetched (both NoAddress).
ResultsFetch JvThread2Execute(const std::string& serverUrl, const std::function<bool()>& shouldStop = {});

} // namespace tachyra
