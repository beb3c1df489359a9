#pragma once
// What the window says about the results table: the notice line of the
// Results page and the status line below the log. Both name the server and
// where that choice came from, and whether the table is being fetched, was
// fetched, or could not be, with the cause in the program's own words.
#include "platform/transfer/Download.h"
#include "results/ServerChoice.h"

#include <optional>
#include <string>

namespace tachyra {

// Where the table's download stands.
struct TableFetchState {
    bool running = false;                 // the download task still runs
    std::optional<DownloadResult> result; // the table's fetch, once it has ended
    bool noReports = false;               // it ended with an empty table: the server has no reports yet
};

// The cause of a failed fetch from `url`, as the end of a sentence: "the
// name results.example.org is not known", "127.0.0.1:8080 refused the
// connection", ...
std::string FetchFailureWords(const DownloadResult& result, const std::string& url);

// The Results page's notice. `tableDate` is the date of the table on disk
// (results/TableDate.h), nullopt when there is none; `updateWaiting`: a
// fetched table waits in x264/Results.update for the next Compare;
// `tableNotShown`: why the last Compare could not draw the table on disk
// (ComparisonControls::tableNotShown), "" when it could. The notice never
// says that a table is shown which is not.
std::string CompareNotice(const ServerChoice& server, const TableFetchState& fetch,
                          const std::optional<std::string>& tableDate, bool updateWaiting = false,
                          const std::string& tableNotShown = {});

// The same for the program folder's own table: its date, and whether a
// fetched one waits in x264/Results.update.
std::string ProgramFolderCompareNotice(const ServerChoice& server, const TableFetchState& fetch,
                                       const std::string& tableNotShown = {});

// How to get a table when there is none, for the table chart's place.
std::string NoTableAdvice(const ServerChoice& server, const TableFetchState& fetch);

// The status line below the log: the server, its source, and the download's state.
std::string DownloadStatusLine(const ServerChoice& server, const TableFetchState& fetch);

// Whether the notice tells of a failure (the page shows it in a warning
// colour). A server reached that has no reports yet is none.
bool FetchFailed(const TableFetchState& fetch);

} // namespace tachyra
