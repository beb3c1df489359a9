#pragma once
// Sending a report to the results server: its bytes as they are, POSTed to
// <server>/reports, and the server's answer told in words.
#include "cli/RunSeries.h"
#include "platform/Upload.h"

#include <functional>
#include <iostream>
#include <string>
#include <string_view>

namespace tachyra::cli {

// The answer's body is small JSON; more than this is no results server's.
inline constexpr std::uint64_t MostAnswerBytes = 64 * 1024;

// The results server takes a request body of at most this many bytes: a
// larger file is no report of a run and is not sent.
inline constexpr std::uint64_t MostSubmittedReportBytes = 64 * 1024;

// The exit status when the server could not be reached or asked to be tried
// again later (429, 503): the same report may well get through then.
inline constexpr int RetryLaterExitStatus = 75;

// Where reports go: <server>/reports of the server ChooseServerHere picks
// (--server as given, TACHYRA_SERVER, the settings file, the build's default).
std::string ReportsUrl(const std::string& serverOption);

// An address as the user is shown it: a password in it ("user:pass@host")
// becomes "***".
std::string AddressForDisplay(const std::string& url);

struct SubmitAnswer {
    bool taken = false;      // accepted, or the server has the report already
    bool tryLater = false;   // not taken, but a later try may get through
    bool stopped = false;    // Ctrl-C or a termination request ended the sending
    std::string words;       // one line for the user
};

// What an HTTP answer from `url` says about a sent report.
SubmitAnswer ReadSubmitAnswer(const std::string& url, const PostAnswer& answer);

// Sends the report and reads the answer. With `conditions` (ConditionsJson)
// the report goes beside them in a multipart/form-data body, its bytes as
// they are (results/SubmittedConditions.h); a report that would take that
// body past MostSubmittedReportBytes goes alone. `shouldStop`, asked often,
// ends the sending once it says true.
SubmitAnswer SubmitReport(const std::string& serverOption, std::string_view report, const std::string& conditions = {},
                          const std::function<bool()>& shouldStop = {});

// The run's conditions as the results server takes them: its priority, clock,
// steal and other processes during the encode, the system's, and the SHA-256
// of the reference clip that the run was checked against.
std::string ConditionsJson(const RunRecord& run, const SystemConditions& system);

// The body and its content type: the report as the part "report", the
// conditions as "conditions", under a boundary that the report does not hold.
std::pair<std::string, std::string> ReportWithConditions(std::string_view report, const std::string& conditions);

// Prints the answer (to `out` when the report was taken, to standard error
// otherwise); the exit status: 0 when taken, RetryLaterExitStatus when a
// later try may get through, else 1. A stopped sending prints nothing and
// gives 1: the caller knows which interrupt it was.
int ShowSubmitAnswer(const SubmitAnswer& answer, std::ostream& out = std::cout);

// "" when `bytes` read as a report that the results server takes: within
// MostSubmittedReportBytes, its verification line last; else why not.
std::string WhyNoReportToSend(std::string_view bytes);

// --submit-report FILE: sends the file's bytes when they read as a report
// (else nothing is sent, exit status 1); the exit status. Ctrl-C ends the
// sending at once with the interrupt's status.
int SubmitReportFile(const std::string& path, const std::string& serverOption);

} // namespace tachyra::cli
