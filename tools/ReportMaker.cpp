#include "tools/ReportMaker.h"

#include "report/Report.h"
#include "report/VerificationCode.h"
#include "ui/LogView.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tachyra::tools {

std::string MakeSealedReport(const ReportContent& content, std::string_view key)
{
    // The log view as the run fills it: the version output, the label and a
    // blank line in front, then the encoder's output as it was folded.
    LogView memo;
    memo.loadText(content.versionOutput);
    memo.insert(0, content.label);
    memo.insert(1, " ");
    const std::vector<std::string> encoderOutput = {
        "ffms [info]: 1920x1080p 1:1 @ 50/1 fps (vfr)",
        "x264 [info]: using SAR=1/1",
        "x264 [info]: using cpu capabilities: " + content.capabilities,
        "x264 [info]: profile High, level 4.2, 4:2:0, 8-bit",
        "x264 [info]: frame I:3     Avg QP:24.61  size:331027",
        "x264 [info]: frame P:140   Avg QP:26.80  size:160373",
        "x264 [info]: frame B:357   Avg QP:28.94  size: 49515",
        "x264 [info]: consecutive B-frames:  1.6%  4.4%  1.2% 92.8%",
        "x264 [info]: kb/s:" + content.kbps,
        "",
        "encoded " + std::to_string(content.frames) + " frames, " + content.fpsText + " fps, " + content.kbps + " kb/s",
    };
    for (const std::string& line : encoderOutput)
        memo.add(line);

    AddVerificationLine(memo, MakeVerificationCode(VerificationInput(content.label, ScanReport(memo)), key));
    return memo.text();
}

namespace {

// Frame rates 5.00 to 204.99 fps and bit rates 25000.00 to 34999.99 kb/s, in
// hundredths: room for 20000 * 1000000 different "encoded" lines.
constexpr std::uint64_t FpsSteps = 20'000;
constexpr std::uint64_t KbpsSteps = 1'000'000;
constexpr std::uint64_t Room = FpsSteps * KbpsSteps; // 2^11 * 5^10
static_assert(Room == static_cast<std::uint64_t>(NumberedReportsDistinct));
// Prime to 2 and to 5, so that multiplying by it modulo Room permutes 0 ..
// Room - 1; small enough that the product stays within 64 bits.
constexpr std::uint64_t Spread = 387'420'489; // 3^18
static_assert(Spread < UINT64_MAX / Room);
// Shifts the frame rate by the bit rate step, so that neighbouring numbers
// differ in both fields (a shear: still one-to-one).
constexpr std::uint64_t Shear = 7'919;

std::string Hundredths(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(value / 100),
                  static_cast<unsigned long long>(value % 100));
    return text;
}

} // namespace

ReportContent NumberedReportContent(long long number, long long labels)
{
    ReportContent content;
    const long long machine = labels > 0 ? number % labels : number;
    content.label = "Test CPU " + std::to_string(machine) + " @ " + std::to_string(2 + machine % 3) + ".5GHz ( " +
                    std::to_string(4 + machine % 12) + "C / " + std::to_string(8 + machine % 24) + "T )";
    const std::uint64_t mixed = static_cast<std::uint64_t>(number) % Room * Spread % Room;
    const std::uint64_t kbpsStep = mixed / FpsSteps;
    const std::uint64_t fpsStep = (mixed % FpsSteps + kbpsStep % FpsSteps * Shear) % FpsSteps;
    content.fpsText = Hundredths(500 + fpsStep);
    content.frames = 500;
    content.kbps = Hundredths(2'500'000 + kbpsStep);
    return content;
}

std::string MakeNumberedReport(long long number, long long labels, std::string_view key)
{
    return MakeSealedReport(NumberedReportContent(number, labels), key);
}

} // namespace tachyra::tools
