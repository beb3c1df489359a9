/*
 * Turns the bytes of a submitted report into the record for storage, or into a refusal with a
 * verdict and a reason. ReadReport checks the report against the key first, and only then reads
 * the label and the frame rate from the part before the verification line. Each later check can
 * still refuse it as unfit.
 */
#include "server/ReceivedReport.h"

#include "common/Numbers.h"
#include "results/Report.h"
#include "results/ReportCheck.h"
#include "results/ResultFiles.h"
#include "server/ContentKey.h"

#include <cmath>
#include <exception>

namespace tachyra::server {

namespace {

// Why a label cannot be a row's label, or "" when it can. The program takes a
// row apart at the first ")" after " fps - ", and every row is one line.
std::string LabelUnfitness(const std::string& label)
{
    // Must come first, because back() further down needs a label with at least one character.
    if (label.empty())
        return "the machine label is empty";
    if (label.size() > MaxLabelLength)
        return "the machine label is longer than " + std::to_string(MaxLabelLength) + " bytes";
    // The cast keeps bytes from 128 up from counting as negative where char is signed, so 8-bit
    // labels pass.
    for (const char c : label)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return "the machine label holds a control character";
    // "PC (A)" passes; "PC (A) (B)" does not, since its first ")" is not its last character.
    if (label.back() != ')' || label.find(')') != label.size() - 1)
        return "the machine label does not end with its only \")\"";
    return {};
}

// Leaves accepted at false and the report empty, so nothing read before the refusal gets out.
ReceivedReport Refused(std::string verdict, std::string reason)
{
    ReceivedReport received;
    received.verdict = std::move(verdict);
    received.reason = std::move(reason);
    return received;
}

} // namespace

ReceivedReport ReadReport(std::string_view bytes, std::string_view key)
{
    const ReportCheck check = CheckReport(bytes, key);
    if (check.verdict != ReportVerdict::Intact)
        return Refused(ReportVerdictText(check.verdict), check.reason);

    // What the run had in its log view, read as the run read it.
    const ReportLines lines = ReadReportLines(bytes.substr(0, FindVerificationLine(bytes).start));
    const ReportScan& scan = lines.scan;

    ReceivedReport received;
    received.verdict = ReportVerdictText(check.verdict);
    NewReport& report = received.report;
    report.label = lines.label;
    if (std::string unfit = LabelUnfitness(report.label); !unfit.empty())
        return Refused("unfit", unfit);
    double fps = 0;
    try {
        fps = FpsTextToOwnFps(scan.fpsText);
    } catch (const std::exception&) {
        return Refused("unfit", "its \"encoded\" line holds no frame rate");
    }
    // Written as a negation so that NaN, which fails every comparison, is refused too. The upper
    // bound keeps the tenths well inside 64 bits.
    if (!(fps >= 0) || fps > 1e12)
        return Refused("unfit", "its frame rate is out of range");
    report.fpsTenths = std::llround(fps * 10.0);
    report.resultLine = MakeResultLine(fps, report.label);
    report.encoderVersion = scan.versionLine;
    // Copied because `bytes` is only a view of memory the caller holds.
    report.bytes = std::string(bytes);
    report.contentKey = ContentKey(bytes);
    received.accepted = true;
    return received;
}

// Goes through text and back, with the same reading function ReadReport uses, so that both round
// alike.
double RoundLikeTheRun(double fps) { return FpsTextToOwnFps(FormatNumber(fps)); }

} // namespace tachyra::server
