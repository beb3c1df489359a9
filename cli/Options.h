#pragma once
// The command line of tachyra-cli.
#include <string>
#include <vector>

namespace tachyra::cli {

inline constexpr int MostRuns = 1000;
inline constexpr int MostWarmUpRuns = 10;

struct Options {
    bool help = false;
    bool version = false;    // --version, -V
    bool runsGiven = false;  // --runs was given
    bool autoRuns = false;   // --runs auto
    int runs = 1;            // --runs N
    std::string jsonPath;    // --json FILE
    std::string csvPath;     // --csv FILE
    int warmUp = -1;         // --warmup N; -1 when not given
    bool quiet = false;      // --quiet

    // Statistics, run conditions and exports come with any of the options
    // above; without them the one run prints exactly what it always did.
    bool series() const { return runsGiven || warmUp >= 0 || !jsonPath.empty() || !csvPath.empty(); }
    // Encodes that are shown but not counted: one in front of --runs unless
    // told otherwise, none for a single run.
    int warmUpRuns() const { return warmUp >= 0 ? warmUp : (runsGiven ? 1 : 0); }
};

// False, with the reason in `error`, when the arguments are not understood.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string UsageText();

} // namespace tachyra::cli
