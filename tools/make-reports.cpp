// Writes distinct valid reports, sealed with the build's verification key, for
// the results server's benchmark:
//   make-reports FOLDER COUNT [LABELS] [FIRST]
// writes FOLDER/report-N.txt for N = FIRST .. FIRST + COUNT - 1; the reports
// cycle through LABELS machine labels (default: one label per report).
#include "common/Settings.h"
#include "tools/ReportMaker.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: make-reports FOLDER COUNT [LABELS] [FIRST]\n";
        return 2;
    }
    const std::string folder = argv[1];
    const long count = std::stol(argv[2]);
    const long labels = argc > 3 ? std::stol(argv[3]) : 0;
    const long first = argc > 4 ? std::stol(argv[4]) : 0;
    std::filesystem::create_directories(folder);
    for (long n = first; n < first + count; ++n) {
        std::ofstream out(folder + "/report-" + std::to_string(n) + ".txt", std::ios::binary);
        out << tachyra::tools::MakeNumberedReport(n, labels, tachyra::VerificationKey);
        if (!out) {
            std::cerr << "make-reports: cannot write into " << folder << "\n";
            return 1;
        }
    }
    return 0;
}
