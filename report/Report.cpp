/*
 * Picks out of a log view the lines that the verification code covers, joins them into the code's
 * input, and finds the same pieces again in a saved report. Writing goes from ScanReport through
 * VerificationInput to AddVerificationLine. Reading starts at FindVerificationLine, and
 * ReadReportLines then puts the text in front of that line through a fresh WrappedText and the
 * same ScanReport, so both sides see the same wrapping.
 */
#include "report/Report.h"

#include "common/Text.h"

#include <algorithm>

namespace tachyra {

namespace {

constexpr std::string_view LineBreak = "\r\n";
// AddVerificationLine puts this line in front of the verification line.
constexpr std::string_view BlankLine = " ";
// The line with which the encoder says that it stopped before the clip's end
// (SIGINT to it, or to the process group it runs in).
constexpr std::string_view AbortedLinePrefix = "aborted at input frame ";

} // namespace

// Works on display lines, so a phrase that the wrap splits over two of them is not found.
ReportScan ScanReport(const WrappedText& memo)
{
    ReportScan scan;
    scan.versionLine = memo.line(VersionLineIndex);
    const int count = memo.count();
    for (int i = 0; i < count; ++i) {
        const std::string line = memo.line(i);
        if (Pos("encoded", line) > 0) {
            scan.encodedLine = line;
            // In "encoded 500 frames, 61.70 fps, ..." the comma is character 19, so the copy
            // starts at 21, behind the comma and its blank.
            const std::string t = CopyFrom(line, static_cast<long long>(Pos(",", line)) + 2);
            scan.fpsText = Copy(t, 1, static_cast<long long>(Pos("fps", t)) - 1);
        }
        if (const std::size_t at = Pos("using cpu capabilities", line); at > 0)
            scan.capabilities = CopyFrom(line, static_cast<long long>(at) + 24);
        // Wrapping leaves blanks at the end of a display line, so they are cut off here.
        if (const std::size_t at = line.find(AbortedLinePrefix); at != std::string::npos)
            scan.abortedLine = line.substr(at, line.find_last_not_of(' ') + 1 - at);
    }
    return scan;
}

std::optional<std::int64_t> EncodedFrameCount(std::string_view encodedLine)
{
    constexpr std::string_view Before = "encoded ";
    constexpr std::string_view After = " frames";
    // The blank line in front of it is kept in the line (as a bare LF).
    const std::string_view line =
        encodedLine.substr(std::min(encodedLine.find_first_not_of(" \t\r\n"), encodedLine.size()));
    if (!line.starts_with(Before))
        return std::nullopt;
    const std::string_view rest = line.substr(Before.size());
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    // "0 frames" passes and "007 frames" does not; 18 digits cannot overflow the sum below.
    if (digits == 0 || digits > 18 || (digits > 1 && rest[0] == '0') || !rest.substr(digits).starts_with(After))
        return std::nullopt;
    std::int64_t count = 0;
    for (const char digit : rest.substr(0, digits))
        count = count * 10 + (digit - '0');
    return count;
}

std::string VerificationInput(std::string_view label, const ReportScan& scan)
{
    return std::string(label) + " " + scan.capabilities + ";" + scan.versionLine + ";" + scan.encodedLine;
}

VerificationInputParts PartsOfVerificationInput(std::string_view label, const ReportScan& scan)
{
    VerificationInputParts parts;
    // Each + 1 is the one-character separator that VerificationInput writes, so the two must
    // change together. A label of 2 characters and capabilities of 4 give starts 3 and 8.
    parts.capabilitiesStart = label.size() + 1;
    parts.versionStart = parts.capabilitiesStart + scan.capabilities.size() + 1;
    parts.encodedStart = parts.versionStart + scan.versionLine.size() + 1;
    return parts;
}

void AddVerificationLine(WrappedText& memo, std::string_view code)
{
    // A single blank, because adding empty text after an open last line would only end that line.
    memo.add(BlankLine);
    memo.add(std::string(VerificationLinePrefix) + std::string(code));
}

VerificationLine FindVerificationLine(std::string_view report)
{
    VerificationLine line;
    const std::string marker = std::string(LineBreak) + std::string(VerificationLinePrefix);
    // The marker includes the break in front, so the prefix in the middle of a line does not
    // count.
    if (const std::size_t at = report.rfind(marker); at != std::string_view::npos) {
        line.found = true;
        line.start = at + LineBreak.size();
    } else if (report.substr(0, VerificationLinePrefix.size()) == VerificationLinePrefix) {
        line.found = true;
        line.start = 0;
    }
    if (line.found) {
        const std::size_t codeStart = line.start + VerificationLinePrefix.size();
        const std::size_t end = report.find(LineBreak, codeStart);
        line.code = std::string(report.substr(codeStart, end == std::string_view::npos ? end : end - codeStart));
        line.last = end == std::string_view::npos || end + LineBreak.size() == report.size();
    }
    return line;
}

namespace {

std::string_view ScannedText(std::string_view covered)
{
    const std::string blank = std::string(BlankLine) + std::string(LineBreak);
    // Drops the blank line only when it stands alone: "A", break, blank, break loses its last
    // three bytes, while a line "A " keeps its own blank.
    if (covered.ends_with(blank)) {
        const std::size_t rest = covered.size() - blank.size();
        if (rest == 0 || covered.substr(0, rest).ends_with(LineBreak))
            return covered.substr(0, rest);
    }
    return covered;
}

} // namespace

ReportLines ReadReportLines(std::string_view covered)
{
    const std::string_view scanned = ScannedText(covered);
    WrappedText memo;
    // setText keeps a bare LF inside its line, as the run's log view held it.
    memo.setText(scanned);
    // The label is the first line up to CR LF, taken from the text itself and so neither wrapped
    // nor shortened.
    return {std::string(scanned.substr(0, scanned.find(LineBreak))), ScanReport(memo)};
}

} // namespace tachyra
