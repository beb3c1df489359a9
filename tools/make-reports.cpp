// Writes distinct valid reports, sealed with the build's verification key, for
// the results server's benchmark:
//   make-reports FOLDER COUNT [LABELS] [FIRST]
// writes FOLDER/report-N.txt for N = FIRST .. FIRST + COUNT - 1; the reports
// cycle through LABELS machine labels (default 0: one label per report). No
// two of them carry the same label and "encoded" line, for any count below
// 20,000,000,000 (tools/ReportMaker.h says how).
#include "common/Settings.h"
#include "tools/ReportMaker.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

bool ParseCount(std::string_view text, long long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    long long count = 0;
    long long labels = 0;
    long long first = 0;
    if (argc < 3 || argc > 5 || !ParseCount(argv[2], count) || (argc > 3 && !ParseCount(argv[3], labels)) ||
        (argc > 4 && !ParseCount(argv[4], first))) {
        std::cerr << "usage: make-reports FOLDER COUNT [LABELS] [FIRST]   (numbers: 0 or more)\n";
        return 2;
    }
    // With labels shared between numbers, the fields that tell reports apart
    // have room for this many numbers.
    if (labels > 0 &&
        (first >= tachyra::tools::NumberedReportsDistinct || count > tachyra::tools::NumberedReportsDistinct - first)) {
        std::cerr << "make-reports: numbers from " << tachyra::tools::NumberedReportsDistinct
                  << " on would repeat earlier reports\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    for (long long n = first; n < first + count; ++n) {
        std::ofstream out(folder + "/report-" + std::to_string(n) + ".txt", std::ios::binary);
        out << tachyra::tools::MakeNumberedReport(n, labels, tachyra::VerificationKey);
        if (!out) {
            std::cerr << "make-reports: cannot write into " << folder << "\n";
            return 1;
        }
    }
    return 0;
}
