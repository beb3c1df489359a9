/*
 * Checks a saved report by making its verification code again from the report's own text, and
 * gives a reason when the two codes differ. CheckReport first settles the place and number of
 * verification lines, then the form of the code, then the code's own checksum, and only then
 * compares it with the code made from Rebuild's input. If that fails, it compares byte by byte to
 * name the part that changed. FrameCountProblem is a separate question that CheckReport does not
 * ask.
 */
#include "report/ReportCheck.h"

#include "common/Numbers.h"
#include "report/ClipReference.h"
#include "report/VerificationCode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tachyra {

namespace {

bool IsCodeDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Holds only for characters that IsCodeDigit accepts: 'B' gives 11, but a lower-case 'b' would
// give 43.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

std::string PartAt(const VerificationInputParts& parts, std::size_t offset)
{
    // Tested from the last part to the first, so the first start reached names the part. A
    // separator counts with the part in front of it.
    if (offset >= parts.encodedStart)
        return "\"encoded\" line";
    if (offset >= parts.versionStart)
        return "version line";
    if (offset >= parts.capabilitiesStart)
        return "capability list";
    return "machine label";
}

struct Rebuilt {
    std::string input;
    VerificationInputParts parts;
    ReportLines lines;
};

Rebuilt Rebuild(std::string_view covered)
{
    ReportLines lines = ReadReportLines(covered);
    std::string input = VerificationInput(lines.label, lines.scan);
    const VerificationInputParts parts = PartsOfVerificationInput(lines.label, lines.scan);
    // The input and the parts are made before lines is moved away.
    return {std::move(input), parts, std::move(lines)};
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

ReportCheck Edited(std::string reason) { return {ReportVerdict::Edited, std::move(reason), {}}; }

// Whether a line of `text` (after CR or LF, or at its start) begins with `prefix`.
bool HasLineBeginningWith(std::string_view text, std::string_view prefix)
{
    // Goes on one character after each match, since a match inside a line does not rule out a
    // later one at a line's start.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1))
        if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n')
            return true;
    return false;
}

} // namespace

std::string ReportVerdictText(ReportVerdict verdict)
{
    switch (verdict) {
    case ReportVerdict::Intact:
        return "intact";
    case ReportVerdict::Edited:
        return "edited";
    case ReportVerdict::NoReport:
        return "no report";
    case ReportVerdict::Unfit:
        return "unfit";
    case ReportVerdict::Unreadable:
        break;
    }
    // Unreadable leaves the switch to get here, as would a value outside the enumeration.
    return "cannot read";
}

ReportCheck CheckReport(std::string_view report, std::string_view key)
{
    if (report.empty())
        return {ReportVerdict::NoReport, "the file is empty", {}};
    const VerificationLine line = FindVerificationLine(report);
    if (!line.found) {
        if (report.find(VerificationLinePrefix) != std::string_view::npos)
            return Edited("its " + Quoted(VerificationLinePrefix) + " does not begin a line: the line ends were changed");
        return {ReportVerdict::NoReport, "no " + Quoted(VerificationLinePrefix) + " line", {}};
    }
    if (!line.last)
        return Edited("lines follow its " + Quoted(VerificationLinePrefix) + " line, which a report ends with");
    // A run writes one verification line; a code block added again below a
    // report would otherwise let the lines between the two pass unchecked.
    if (HasLineBeginningWith(report.substr(0, line.start), VerificationLinePrefix))
        return Edited("it has more than one " + Quoted(VerificationLinePrefix) + " line, and a report has one");
    const std::string& code = line.code;
    if (code.empty())
        return Edited("the " + Quoted(VerificationLinePrefix) + " line holds no code");
    // Must come before the decoding: HexValue and std::stoul below rely on these digits alone.
    if (!std::all_of(code.begin(), code.end(), IsCodeDigit))
        return Edited("the code holds characters other than 0-9 and A-F");
    // Four digits of checksum, then two for each data byte, make every code's length even and at
    // least 4.
    if (code.size() < 4 || code.size() % 2 != 0)
        return Edited("the code has " + std::to_string(code.size()) + " characters, which no code has");

    // The first four digits are the low 16 bits of the sum of the pairs.
    uint64_t total = 0;
    std::vector<unsigned> pairs;
    pairs.reserve((code.size() - 4) / 2);
    for (std::size_t i = 4; i < code.size(); i += 2) {
        pairs.push_back(static_cast<unsigned>(HexValue(code[i]) * 16 + HexValue(code[i + 1])));
        total += pairs.back();
    }
    // Pairs 41 and 42 add up to hexadecimal 83, so their code is 00834142. This needs no key and
    // shows damage to the code apart from damage to the report.
    if ((total & 0xFFFF) != static_cast<uint64_t>(std::stoul(code.substr(0, 4), nullptr, 16)))
        return Edited("the code does not add up: the code itself was changed");

    // The verification line itself stays out of the input.
    Rebuilt rebuilt = Rebuild(report.substr(0, line.start));
    if (MakeVerificationCode(rebuilt.input, key) == code)
        return {ReportVerdict::Intact, {}, std::move(rebuilt.lines)};

    // Each pair is a data byte moved by the key's sum: where the bytes part
    // names the line that was changed. All of them moved alike is a code made
    // with another key.
    const std::string& input = rebuilt.input;
    // Undoes the addition modulo 256: pair 05 over byte F0 gives 15, as F0 + 15 = 105 keeps only
    // 05. The unsigned subtraction may wrap, and the mask makes that harmless.
    const auto shift = [&](std::size_t i) { return (pairs[i] - static_cast<unsigned char>(input[i])) & 0xFF; };
    // Equal lengths are needed here, since shift indexes both the pairs and the input.
    bool sameShift = pairs.size() == input.size() && !input.empty();
    for (std::size_t i = 1; sameShift && i < input.size(); ++i)
        sameShift = shift(i) == shift(0);
    // The key's own shift cannot get here: with the checksum already right, the codes would have
    // been equal above.
    if (sameShift)
        return Edited("the code was made with another key");
    const unsigned keyShift = VerificationKeyShift(key);
    std::size_t differ = 0;
    // Stops at the first difference, because an inserted or removed character moves everything
    // behind it. When one side is merely longer, it stops at the shorter one's end.
    while (differ < input.size() && differ < pairs.size() && shift(differ) == keyShift)
        ++differ;
    return Edited("the " + PartAt(rebuilt.parts, differ) + " differs from the one the code was made for");
}

std::string FrameCountProblem(std::string_view encodedLine)
{
    const std::optional<std::int64_t> frames = EncodedFrameCount(encodedLine);
    if (!frames)
        return "its \"encoded\" line holds no frame count as the encoder writes one";
    // Asks the clip reference instead of comparing with the constant, so that a test reference is
    // honoured too.
    if (IsReferenceClipFrameCount(*frames))
        return {};
    return "its \"encoded\" line counts " + std::to_string(*frames) + " frames, and the reference clip has " +
           std::to_string(ReferenceClipFrames) +
           ": a result is the frame rate of the whole clip, which an encode stopped early or one of other frames is "
           "not";
}

} // namespace tachyra
