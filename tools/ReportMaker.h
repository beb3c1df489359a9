#pragma once
// Reports made as a finished run writes them, sealed with a verification key:
// for the results server's tests and benchmarks, which need many valid and
// distinct reports without running the encoder.
#include <string>
#include <string_view>

namespace tachyra::tools {

struct ReportContent {
    std::string label = "Core i7-4790K @ 4GHz ( 4C / 8T )";
    std::string fpsText = "23.87"; // as the encoder's "encoded" line has it
    int frames = 500;
    std::string kbps = "29815.23";
    std::string capabilities = "MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2";
    // The encoder's version output as it printed it (lines ending in LF).
    std::string versionOutput = "x264 0.164.3095 baee400\n"
                                "built on Apr 12 2023, gcc: 12.2.0\n"
                                "x264 configuration: --chroma-format=all\n"
                                "libx264 configuration: --chroma-format=all\n"
                                "x264 license: GPL version 2 or later\n";
};

// The report's bytes: the label, a blank line, the version output, the
// encoder's output, a blank line and "Verification Code: " with the code made
// with `key` from the log's lines, each line ending in CR LF, as the run saves it.
std::string MakeSealedReport(const ReportContent& content, std::string_view key);

// Numbered reports differ in what their verification code covers: the label
// and the "encoded" line. With `labels` machine labels (0: one label per
// number) the label of number N is label N mod `labels`; the frame rate and
// the bit rate are a one-to-one function of N below NumberedReportsDistinct,
// so two numbers below it never give the same report, whatever `labels` is.
inline constexpr long long NumberedReportsDistinct = 20'000'000'000;

// The label, frame rate and bit rate of report `number` (0 <= number).
ReportContent NumberedReportContent(long long number, long long labels);

// That content, sealed with `key`.
std::string MakeNumberedReport(long long number, long long labels, std::string_view key);

} // namespace tachyra::tools
