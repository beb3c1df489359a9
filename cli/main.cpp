// tachyra-cli: the benchmark without windows, started from the program folder
// like the desktop program.
#include "cli/ExportTargets.h"
#include "cli/FirstStart.h"
#include "cli/HeadlessBenchmark.h"
#include "cli/Options.h"
#include "cli/SubmissionOutput.h"
#include "common/VersionText.h"
#include "results/ServerChoice.h"

#include <iostream>
#include <string>
#include <vector>

// One action is chosen in a fixed order: help, version, a report to submit, then a benchmark run.
// Bad options and unusable export places share the exit status 2, and the other actions return 0
// or the status their own call gives.
int main(int argc, char** argv)
{
    using namespace tachyra::cli;
    // argv[0], the program's own name, is left out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    // The exports' places are known before hours of runs.
    if (ParseOptions(arguments, options, error) && !options.help)
        error = ExportTargetsError(options);
    if (!error.empty()) {
        std::cerr << "tachyra-cli: " << error << "\nTry 'tachyra-cli --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << tachyra::VersionText("tachyra-cli")
                  << tachyra::ServerVersionText(tachyra::ChooseServerHere(options.serverUrl));
        return 0;
    }
    if (!options.submitReportPath.empty())
        return SubmitReportFile(options.submitReportPath, options.serverUrl);
    // Only a benchmark run gets this far. A status returned here ends the program before the run,
    // and an empty optional lets it go on.
    if (const std::optional<int> status = EnterUserProgramFolder(options))
        return *status;
    return RunHeadlessBenchmark(options);
}
