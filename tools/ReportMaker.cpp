#include "tools/ReportMaker.h"

#include "results/Report.h"
#include "results/VerificationCode.h"
#include "ui/LogView.h"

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

std::string MakeNumberedReport(long number, long labels, std::string_view key)
{
    ReportContent content;
    const long machine = labels > 0 ? number % labels : number;
    content.label = "Test CPU " + std::to_string(machine) + " @ " + std::to_string(2 + machine % 3) + ".5GHz ( " +
                    std::to_string(4 + machine % 12) + "C / " + std::to_string(8 + machine % 24) + "T )";
    // Frame rates from 5 to about 205 fps, different for every number.
    const long hundredths = 500 + (number * 7919) % 20000;
    content.fpsText = std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                      std::to_string(hundredths % 10);
    content.frames = 500;
    content.kbps = std::to_string(29000 + number % 1000) + "." + std::to_string(10 + number % 90);
    return MakeSealedReport(content, key);
}

} // namespace tachyra::tools
