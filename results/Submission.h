#pragma once
// Sending a report to the results server: its bytes as they are, POSTed to
// <server>/reports, and the server's answer told in words.
#include "platform/transfer/Upload.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tachyra {

// The answer's body is small JSON; more than this is no results server's.
inline constexpr std::uint64_t MostAnswerBytes = 64 * 1024;

// The results server takes a request body of at most this many bytes: a
// larger file is no report of a run and is not sent.
inline constexpr std::uint64_t MostSubmittedReportBytes = 64 * 1024;

// Where reports go: <server>/reports of the server ChooseServerHere picks
// (--server as given, TACHYRA_SERVER, the settings file, the build's default).
std::string ReportsUrl(const std::string& serverOption);

struct SubmitAnswer {
    bool taken = false;    // accepted, or the server has the report already
    bool tryLater = false; // not taken, but a later try may get through
    bool stopped = false;  // Ctrl-C or a termination request ended the sending
    std::string words;     // one line for the user
    bool held = false;     // taken, but held for review before it is published
    std::string page;      // the address of the report's page on the server; "" when the answer names none
};

// What an HTTP answer from `url` says about a sent report.
SubmitAnswer ReadSubmitAnswer(const std::string& url, const PostAnswer& answer);

// Sends the report and reads the answer. With `conditions` (bench/SubmittedRunConditions.h)
// the report goes beside them in a multipart/form-data body, its bytes as
// they are (report/SubmittedConditions.h); a report that would take that
// body past MostSubmittedReportBytes goes alone. `shouldStop`, asked often,
// ends the sending once it says true.
SubmitAnswer SubmitReport(const std::string& serverOption, std::string_view report, const std::string& conditions = {},
                          const std::function<bool()>& shouldStop = {});
// The same to the server at `serverUrl` as chosen already (ServerChoice::url).
SubmitAnswer SubmitReportTo(const std::string& serverUrl, std::string_view report, const std::string& conditions = {},
                            const std::function<bool()>& shouldStop = {});

// The body and its content type: the report as the part "report", the
// conditions as "conditions", under a boundary that the report does not hold.
std::pair<std::string, std::string> ReportWithConditions(std::string_view report, const std::string& conditions);

// "" when `bytes` read as a report that the results server takes: within
// MostSubmittedReportBytes, its verification line last; else why not.
std::string WhyNoReportToSend(std::string_view bytes);

// A report file read to be sent: its bytes, or why it is not sent.
struct ReportToSend {
    std::string bytes;
    std::string notSent; // "" when it goes; else "cannot be read: ..." or "is no report: ..."
};

// Reads the file at `path` when it reads as a report, within
// MostSubmittedReportBytes: only a report goes, never a key or another file
// named by mistake, and nothing larger than the server takes.
ReportToSend ReadReportToSend(const std::string& path);

} // namespace tachyra
