#pragma once
// The receiving side of the verification code: a report file, as a finished
// run saved it, is checked against the code on its last verification line.
// The verification input is rebuilt from the report's own lines by the run's
// own scan (results/Report.h), so a report checks out exactly when the lines that the code
// covers (the machine label, the capability list, the version line, the
// "encoded" line) are as the run saw them.
#include "results/Report.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

enum class ReportVerdict {
    Intact,      // the code matches the report's lines
    Edited,      // a code is there, and it does not match (or is no code)
    NoReport,    // nothing to check: empty, or no verification line
    Unreadable,  // the file could not be read
};
std::string ReportVerdictText(ReportVerdict verdict);  // "intact", "edited", "no report", "cannot read"

struct ReportCheck {
    ReportVerdict verdict = ReportVerdict::NoReport;
    std::string reason;       // what was found wrong or missing; "" when intact
    std::string encodedLine;  // an intact report's "encoded" line, as the code covers it
};

// Checks a report's bytes with the key.
ReportCheck CheckReport(std::string_view report, std::string_view key);

// Why an "encoded" line is no encode of the whole reference clip, or "" when
// it is: its frame count is not written as the encoder writes one, or is not
// the clip's (an encode stopped early, or one of other frames). The code
// covers the line, so an intact report with another count is a run's own:
// the results server refuses it and tachyra-verify calls it unfit.
std::string FrameCountProblem(std::string_view encodedLine);

// The largest report file that is read: a run's report holds some kilobytes
// (the encoder's output, its progress folded), and the results server takes
// at most 64 KiB.
inline constexpr std::uint64_t MostReportFileBytes = 1024 * 1024;

// Reads the file's bytes, all of them, and checks them; a file larger than
// MostReportFileBytes cannot be read.
ReportCheck CheckReportFile(const std::string& path, std::string_view key);

} // namespace tachyra
