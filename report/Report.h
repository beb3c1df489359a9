#pragma once
// The report that a finished run saves, and the one place that knows its
// shape: the machine label on the first line, a blank line, the encoder's
// version output from the third display line on, the encode's output, then a
// blank line and the verification line. The run writes it through this file,
// the checker reads it through it, and both make the verification input here.
#include "report/WrappedText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tachyra {

inline constexpr std::string_view VerificationLinePrefix = "Verification Code: ";

// The display line of the log view that holds the encoder's version.
inline constexpr int VersionLineIndex = 2;

// What the report's lines say, read from the log view's display lines (the
// last match wins).
struct ReportScan {
    std::string versionLine;
    std::string encodedLine;  // the encoder's "encoded" summary line
    std::string fpsText;      // its frame rate, as written
    std::string capabilities; // what follows "using cpu capabilities: "
    std::string abortedLine;  // "aborted at input frame ...": the encoder was interrupted and stopped early
};
ReportScan ScanReport(const WrappedText& memo);

// The frames that an "encoded" line counts, as the encoder writes it:
// "encoded 500 frames, 61.70 fps, 30871.42 kb/s", after the blank line or
// blanks in front of it. Nothing when the line does not begin so (a sign, a
// leading zero or a number beyond 18 digits is no encoder's). The front ends,
// tachyra-verify and the results server read it here alike.
std::optional<std::int64_t> EncodedFrameCount(std::string_view encodedLine);

// The text that the verification code is made from, and where its pieces
// begin in it (to name the piece in which a report differs).
std::string VerificationInput(std::string_view label, const ReportScan& scan);
struct VerificationInputParts {
    std::size_t capabilitiesStart = 0;
    std::size_t versionStart = 0;
    std::size_t encodedStart = 0;
};
VerificationInputParts PartsOfVerificationInput(std::string_view label, const ReportScan& scan);

// Ends the log view as a report: a blank line and the verification line.
void AddVerificationLine(WrappedText& memo, std::string_view code);

// The report's last line that begins with "Verification Code: ". Lines end
// at CR LF only, as the run saved them. A report ends with that line: at most
// one CR LF may follow it.
struct VerificationLine {
    bool found = false;
    std::size_t start = 0; // where the line begins in the report
    std::string code;      // the text after the prefix, to the line's end
    bool last = false;     // nothing but one final CR LF follows the line
};
VerificationLine FindVerificationLine(std::string_view report);

// What a report says, given its text in front of its verification line: the
// machine label and the scan, as the run read them from its log view (which
// then did not hold the blank line that AddVerificationLine put in front).
struct ReportLines {
    std::string label;
    ReportScan scan;
};
ReportLines ReadReportLines(std::string_view covered);

} // namespace tachyra
