#pragma once
// The command line of tachyra-cli.
#include <string>
#include <vector>

namespace tachyra::cli {

inline constexpr int MostRuns = 1000;
inline constexpr int MostWarmUpRuns = 10;

struct Options {
    bool help = false;
    bool version = false;         // --version, -V
    bool runsGiven = false;       // --runs was given
    bool autoRuns = false;        // --runs auto
    int runs = 1;                 // --runs N
    std::string jsonPath;         // --json FILE
    std::string csvPath;          // --csv FILE
    int warmUp = -1;              // --warmup N; -1 when not given
    bool quiet = false;           // --quiet
    bool submit = false;          // --submit: the finished run's report goes to the results server
    std::string submitReportPath; // --submit-report FILE: that report goes, and nothing runs
    std::string serverUrl;        // --server URL; empty: the build's results server

    // Statistics, run conditions and exports come with any of the options
    // above; without them the one run prints exactly what it always did.
    bool series() const { return runsGiven || warmUp >= 0 || !jsonPath.empty() || !csvPath.empty(); }
    // Encodes that are shown but not counted: one in front of --runs unless
    // told otherwise, none for a single run.
    int warmUpRuns() const { return warmUp >= 0 ? warmUp : (runsGiven ? 1 : 0); }
};

// The name that stands for standard output in place of an export's file.
inline constexpr const char* StandardOutputName = "-";

// An export that goes to standard output has it to itself: everything else
// the program prints goes to standard error then.
inline bool ExportGoesToStandardOutput(const Options& options)
{
    return options.jsonPath == StandardOutputName || options.csvPath == StandardOutputName;
}

// False, with the reason in `error`, when the arguments are not understood.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string UsageText();

} // namespace tachyra::cli
