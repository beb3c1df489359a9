#pragma once
// The command line of tachyra-cli.
#include <string>
#include <vector>

namespace tachyra::cli {

inline constexpr int MostRuns = 1000;

struct Options {
    bool help = false;
    bool version = false;    // --version, -V
    bool runsGiven = false;  // --runs was given
    bool autoRuns = false;   // --runs auto
    int runs = 1;            // --runs N
    std::string jsonPath;    // --json FILE
    std::string csvPath;     // --csv FILE

    // Statistics, run conditions and exports come with any of the options
    // above; without them the one run prints exactly what it always did.
    bool series() const { return runsGiven || !jsonPath.empty() || !csvPath.empty(); }
};

// False, with the reason in `error`, when the arguments are not understood.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string UsageText();

} // namespace tachyra::cli
