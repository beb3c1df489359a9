#pragma once
// The receiving side of the verification code: a report file, as a finished
// run saved it, is checked against the code on its last verification line.
// The verification input is rebuilt from the report's own lines by the run's
// own scan (report/Report.h), so a report checks out exactly when the lines that the code
// covers (the machine label, the capability list, the version line, the
// "encoded" line) are as the run saw them.
#include "report/Report.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

enum class ReportVerdict {
    Intact,     // the code matches the report's lines
    Edited,     // a code is there, and it does not match (or is no code)
    NoReport,   // nothing to check: empty, or no verification line
    Unreadable, // the file could not be read
    Unfit,      // intact, and still no result: what its lines say is not a run of the reference clip
};
// "intact", "edited", "no report", "cannot read", "unfit"
std::string ReportVerdictText(ReportVerdict verdict);

struct ReportCheck {
    ReportVerdict verdict = ReportVerdict::NoReport;
    std::string reason; // what was found wrong or missing; "" when intact
    // An intact report's lines as the code covers them (the machine label,
    // the scan of the run's log view), read once here for whoever takes the
    // report further; empty otherwise.
    ReportLines lines;
};

// Checks a report's bytes with the key. CheckReport never answers Unfit:
// a reader that asks more of an intact report says so with it.
ReportCheck CheckReport(std::string_view report, std::string_view key);

// Why an "encoded" line is no encode of the whole reference clip, or "" when
// it is: its frame count is not written as the encoder writes one, or is not
// the clip's (an encode stopped early, or one of other frames). The code
// covers the line, so an intact report with another count is a run's own:
// the results server refuses it and tachyra-verify calls it unfit.
std::string FrameCountProblem(std::string_view encodedLine);

} // namespace tachyra
