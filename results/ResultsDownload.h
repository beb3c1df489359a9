#pragma once
// The download task's body: the results table into "x264/Results.update", then
// the information text into "x264/Readme.txt", both in the program folder.
#include <functional>
#include <string>

namespace tachyra {

// "http://" + ResultsServerHost.
std::string DefaultResultsServerUrl();

// Fetches serverUrl + "/Results.txt" and serverUrl + "/Readme.txt" in that
// order; outcomes are not examined. A file is replaced only by a usable one
// (results/DownloadChecks.h). `shouldStop` ends a running fetch early.
void JvThread2Execute(const std::string& serverUrl, const std::function<bool()>& shouldStop = {});

} // namespace tachyra
