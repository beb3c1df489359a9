#include "site/ReceivedReport.h"

#include "common/Numbers.h"
#include "publish/MachineLabel.h"
#include "report/Report.h"
#include "report/ResultLine.h"
#include "storage/ContentKey.h"

#include <cmath>
#include <exception>

namespace tachyra::server {

namespace {

// Why a label cannot be a row's label, or "" when it can. The program takes a
// row apart at the first ")" after " fps - ", and every row is one line. A
// run's label is printable ASCII: the processor's brand string (ASCII by
// CPUID's definition, and the kernel's model name is that string or ASCII of
// its own), numbers and "GHz ( C / T )". So any other byte was put there by
// hand, and it is what makes a label that looks like another's (a Cyrillic
// letter, a zero-width space), reads backwards (U+202E) or drives a
// terminal (U+009B): refusing them all is simpler and safer than judging
// each character.
std::string LabelUnfitness(const std::string& label)
{
    if (label.empty())
        return "the machine label is empty";
    if (label.size() > MaxLabelLength)
        return "the machine label is longer than " + std::to_string(MaxLabelLength) + " bytes";
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return "the machine label holds a control character";
        if (byte > 127)
            return "the machine label holds a character other than printable ASCII, which no run's label does";
    }
    if (label.back() != ')' || label.find(')') != label.size() - 1)
        return "the machine label does not end with its only \")\"";
    return LabelFormFault(label);
}

// The encoder writes its rate as "%.2f" and a blank: digits without a
// needless leading zero, a point and two digits. A sign, an exponent, a
// leading point or other digits are no encoder's.
bool EncoderFpsForm(std::string_view text)
{
    if (text.size() < 5 || text.substr(text.size() - 4, 1) != "." || text.back() != ' ')
        return false;
    const std::string_view whole = text.substr(0, text.size() - 4);
    const std::string_view decimals = text.substr(text.size() - 3, 2);
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(whole) && digits(decimals) && (whole.size() == 1 || whole[0] != '0');
}

ReceivedReport Refused(ReportVerdict verdict, std::string reason)
{
    ReceivedReport received;
    received.verdict = verdict;
    received.reason = std::move(reason);
    return received;
}

} // namespace

ReceivedReport ReadReport(std::string_view bytes, std::string_view key)
{
    const ReportCheck check = CheckReport(bytes, key);
    if (check.verdict != ReportVerdict::Intact)
        return Refused(check.verdict, check.reason);

    // What the run had in its log view, as the check read it.
    const ReportLines& lines = check.lines;
    const ReportScan& scan = lines.scan;

    ReceivedReport received;
    received.verdict = check.verdict;
    NewReport& report = received.report;
    report.label = lines.label;
    if (std::string unfit = LabelUnfitness(report.label); !unfit.empty())
        return Refused(ReportVerdict::Unfit, unfit);
    if (std::string unfit = FrameCountProblem(scan.encodedLine); !unfit.empty())
        return Refused(ReportVerdict::Unfit, unfit);
    if (!EncoderFpsForm(scan.fpsText))
        return Refused(ReportVerdict::Unfit, "its \"encoded\" line holds no frame rate as the encoder writes one");
    double fps = 0;
    try {
        fps = FpsTextToOwnFps(scan.fpsText);
    } catch (const std::exception&) {
        return Refused(ReportVerdict::Unfit, "its \"encoded\" line holds no frame rate");
    }
    report.fpsTenths = std::llround(fps * 10.0);
    if (report.fpsTenths < MinFpsTenths || report.fpsTenths > MaxFpsTenths)
        return Refused(ReportVerdict::Unfit,
                       "its frame rate of " + FormatNumber(fps) + " fps is outside what a run can give (" +
                           FormatNumber(MinFpsTenths / 10.0) + " to " + FormatNumber(MaxFpsTenths / 10.0) + " fps)");
    report.resultLine = MakeResultLine(fps, report.label);
    report.encoderVersion = scan.versionLine;
    report.bytes = std::string(bytes);
    report.contentKey = ContentKey(lines);
    received.accepted = true;
    return received;
}

} // namespace tachyra::server
