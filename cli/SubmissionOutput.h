#pragma once
// The results server's answer on the terminal, and --submit-report FILE.
#include "results/Submission.h"

#include <iostream>
#include <string>

namespace tachyra::cli {

// The exit status when the server could not be reached or asked to be tried
// again later (429, 503): the same report may well get through then.
inline constexpr int RetryLaterExitStatus = 75;

// Prints the answer (to `out` when the report was taken, to standard error
// otherwise); the exit status: 0 when taken, RetryLaterExitStatus when a
// later try may get through, else 1. A stopped sending prints nothing and
// gives 1: the caller knows which interrupt it was.
int ShowSubmitAnswer(const SubmitAnswer& answer, std::ostream& out = std::cout);

// --submit-report FILE: sends the file's bytes when they read as a report
// (else nothing is sent, exit status 1); the exit status. Ctrl-C ends the
// sending at once with the interrupt's status.
int SubmitReportFile(const std::string& path, const std::string& serverOption);

} // namespace tachyra::cli
