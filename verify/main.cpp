// tachyra-verify: checks report files, as a finished run saved them, against
// the verification code on their last line, with the program's built-in key.
#include "common/Settings.h"
#include "common/Text.h"
#include "common/VersionText.h"
#include "report/ReportCheck.h"
#include "results/ReportFileCheck.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The exit statuses named here are the values main returns, so the two must change together.
const char* const Usage = "Usage: tachyra-verify [--] REPORT...\n"
                          "       tachyra-verify --help | --version\n"
                          "\n"
                          "Checks each report file that a finished benchmark run saved: the machine label,\n"
                          "the encoder's capability list, its version line and its \"encoded\" line are read\n"
                          "from the report as the run read them from its log, and the verification code is\n"
                          "made again from them; the verification line is the report's last line, and its\n"
                          "only one. Prints, for each file, \"intact\" when the code matches, \"edited\"\n"
                          "when it does not, lines follow it or a second verification line is there (with\n"
                          "what differs where it can tell), \"unfit\" when it is intact but its \"encoded\"\n"
                          "line counts other frames than the reference clip's (an encode stopped early),\n"
                          "\"no report\" when there is no code to check, or \"cannot read\" (also for what\n"
                          "is no regular file, and for a file larger than 1 MiB, 1048576 bytes, far more\n"
                          "than any report holds). File names are printed with each control character as\n"
                          "\\xNN and a backslash as \\\\.\n"
                          "\n"
                          "Exit status: 0 when every file is intact and fit, 1 otherwise, 2 for a command\n"
                          "line that is not understood.\n"
                          "\n"
                          "  -h, --help     show this text\n"
                          "  -V, --version  show the program's version and the encoder it expects\n";

// Returns the status for a bad command line, so main can pass it straight on; the message goes to
// standard error and leaves standard output to the verdicts.
int CommandLineError(const std::string& error)
{
    std::cerr << "tachyra-verify: " << error << "\nTry 'tachyra-verify --help' for more information.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tachyra;
    std::vector<std::string> files;
    bool optionsEnded = false;
    // The whole command line is read before the first file is checked, so a wrong option after
    // file names ends with status 2 and prints no verdicts.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Only the first -- is taken as the end of the options; a second one, like a later --help,
        // is then a file name.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            // argc counts the program name too, so 2 means that the option stands alone.
            if (argc != 2)
                return CommandLineError("--help takes nothing else");
            std::cout << Usage;
            return 0;
        } else if (!optionsEnded && IsVersionOption(argument)) {
            if (argc != 2)
                return CommandLineError(argument + " takes nothing else");
            std::cout << VersionText("tachyra-verify");
            return 0;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone - is one character long and so does not get here; it counts as a file name.
            return CommandLineError("unknown option '" + argument + "'");
        } else {
            files.push_back(argument);
        }
    }
    // The list is also empty when -- was the sole argument.
    if (files.empty())
        return CommandLineError("no report file given");

    bool allIntact = true;
    // A bad file does not end the loop, so each file gets its line: intact, edited, intact prints
    // three verdicts and exits with 1.
    for (const std::string& file : files) {
        // The frame count is looked at only when the code matched, so an edited report keeps its
        // own verdict. A non-empty answer replaces the whole check, which makes that text the
        // reason printed below and lets the file count as failed.
        ReportCheck check = CheckReportFile(file, VerificationKey);
        // An intact report of part of the clip is the run's own, and no result.
        if (check.verdict == ReportVerdict::Intact)
            if (std::string unfit = FrameCountProblem(check.lines.scan.encodedLine); !unfit.empty())
                check = {ReportVerdict::Unfit, std::move(unfit), {}};
        // A name may hold escape sequences that would rewrite the verdict on a terminal.
        std::cout << EscapedForTerminal(file) << ": " << ReportVerdictText(check.verdict);
        if (!check.reason.empty())
            std::cout << " (" << check.reason << ")";
        std::cout << '\n';
        allIntact = allIntact && check.verdict == ReportVerdict::Intact;
    }
    std::cout.flush();
    return allIntact ? 0 : 1;
}
