#pragma once
// Sending a report to the results server: its bytes as they are, POSTed to
// <server>/reports, and the server's answer told in words.
#include "platform/Upload.h"

#include <iostream>
#include <string>
#include <string_view>

namespace tachyra::cli {

// The answer's body is small JSON; more than this is no results server's.
inline constexpr std::uint64_t MostAnswerBytes = 64 * 1024;

// Where reports go: <server>/reports of the server ChooseServerHere picks
// (--server as given, TACHYRA_SERVER, the settings file, the build's default).
std::string ReportsUrl(const std::string& serverOption);

struct SubmitAnswer {
    bool taken = false;  // accepted, or the server has the report already
    std::string words;   // one line for the user
};

// What an HTTP answer from `url` says about a sent report.
SubmitAnswer ReadSubmitAnswer(const std::string& url, const PostAnswer& answer);

// Sends the report and reads the answer.
SubmitAnswer SubmitReport(const std::string& serverOption, std::string_view report);

// Prints the answer (to `out` when the report was taken, to standard error
// otherwise); the exit status: 0 when taken, else 1.
int ShowSubmitAnswer(const SubmitAnswer& answer, std::ostream& out = std::cout);

// --submit-report FILE: sends the file's bytes; the exit status.
int SubmitReportFile(const std::string& path, const std::string& serverOption);

} // namespace tachyra::cli
