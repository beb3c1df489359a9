#include "results/ReportCheck.h"

#include "bench/BenchmarkRun.h"
#include "common/Numbers.h"
#include "platform/LogView.h"
#include "results/VerificationCode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tachyra {

namespace {

constexpr std::string_view LineBreak = "\r\n";
// The run adds this line in front of its verification line.
constexpr std::string_view BlankLine = " \r\n";

bool IsCodeDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

unsigned KeySum(std::string_view key)
{
    unsigned sum = 0;
    for (const char c : key)
        sum += static_cast<unsigned char>(c);
    return sum;
}

// The pieces of the verification input, as offsets into it, to name the one
// in which a report differs from what its code was made for.
struct InputParts {
    std::size_t capabilitiesStart = 0;
    std::size_t versionStart = 0;
    std::size_t encodedStart = 0;
};

std::string PartAt(const InputParts& parts, std::size_t offset)
{
    if (offset >= parts.encodedStart)
        return "\"encoded\" line";
    if (offset >= parts.versionStart)
        return "version line";
    if (offset >= parts.capabilitiesStart)
        return "capability list";
    return "machine label";
}

// What the run had in its log view when it scanned it: the report's text in
// front of the verification line without the blank line the run put there.
std::string_view ScannedText(std::string_view covered)
{
    if (covered.size() >= BlankLine.size() && covered.substr(covered.size() - BlankLine.size()) == BlankLine) {
        const std::size_t rest = covered.size() - BlankLine.size();
        if (rest == 0 || covered.substr(0, rest).ends_with(LineBreak))
            return covered.substr(0, rest);
    }
    return covered;
}

struct Rebuilt {
    std::string input;
    InputParts parts;
};

Rebuilt Rebuild(std::string_view covered)
{
    const std::string_view scanned = ScannedText(covered);
    LogView memo;
    // setText keeps a bare LF inside its line, as the run's log view held it.
    memo.setText(scanned);
    const RunScan scan = ScanLogView(memo);
    const std::string versionLine = memo.line(2);
    const std::string label(scanned.substr(0, scanned.find(LineBreak)));

    Rebuilt rebuilt;
    rebuilt.input = VerificationInput(label, scan, versionLine);
    rebuilt.parts.capabilitiesStart = label.size() + 1;
    rebuilt.parts.versionStart = rebuilt.parts.capabilitiesStart + scan.capabilities.size() + 1;
    rebuilt.parts.encodedStart = rebuilt.parts.versionStart + versionLine.size() + 1;
    return rebuilt;
}

ReportCheck Edited(std::string reason) { return {ReportVerdict::Edited, std::move(reason)}; }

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
    case ReportVerdict::Unreadable:
        break;
    }
    return "cannot read";
}

VerificationLine FindVerificationLine(std::string_view report)
{
    VerificationLine line;
    const std::string marker = std::string(LineBreak) + std::string(VerificationLinePrefix);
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
    }
    return line;
}

std::string ReportVerificationInput(std::string_view covered) { return Rebuild(covered).input; }

ReportCheck CheckReport(std::string_view report, std::string_view key)
{
    if (report.empty())
        return {ReportVerdict::NoReport, "the file is empty"};
    const VerificationLine line = FindVerificationLine(report);
    if (!line.found) {
        if (report.find(VerificationLinePrefix) != std::string_view::npos)
            return Edited("its \"Verification Code: \" does not begin a line: the line ends were changed");
        return {ReportVerdict::NoReport, "no \"Verification Code: \" line"};
    }
    const std::string& code = line.code;
    if (code.empty())
        return Edited("the \"Verification Code: \" line holds no code");
    if (!std::all_of(code.begin(), code.end(), IsCodeDigit))
        return Edited("the code holds characters other than 0-9 and A-F");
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
    if ((total & 0xFFFF) != static_cast<uint64_t>(std::stoul(code.substr(0, 4), nullptr, 16)))
        return Edited("the code does not add up: the code itself was changed");

    const Rebuilt rebuilt = Rebuild(report.substr(0, line.start));
    if (MakeVerificationCode(rebuilt.input, key) == code)
        return {ReportVerdict::Intact, {}};

    // Each pair is a data byte moved by the key's sum: where the bytes part
    // names the line that was changed. All of them moved alike is a code made
    // with another key.
    const std::string& input = rebuilt.input;
    const auto shift = [&](std::size_t i) { return (pairs[i] - static_cast<unsigned char>(input[i])) & 0xFF; };
    bool sameShift = pairs.size() == input.size() && !input.empty();
    for (std::size_t i = 1; sameShift && i < input.size(); ++i)
        sameShift = shift(i) == shift(0);
    if (sameShift)
        return Edited("the code was made with another key");
    const unsigned keyShift = KeySum(key) & 0xFF;
    std::size_t differ = 0;
    while (differ < input.size() && differ < pairs.size() && shift(differ) == keyShift)
        ++differ;
    return Edited("the " + PartAt(rebuilt.parts, differ) + " differs from the one the code was made for");
}

ReportCheck CheckReportFile(const std::string& path, std::string_view key)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return {ReportVerdict::Unreadable, "it is a folder"};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        return {ReportVerdict::Unreadable, reason ? std::strerror(reason) : "it cannot be opened"};
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return {ReportVerdict::Unreadable, "it could not be read to its end"};
    return CheckReport(bytes, key);
}

} // namespace tachyra
