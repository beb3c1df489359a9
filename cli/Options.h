#pragma once
// The command line of tachyra-cli.
#include <string>
#include <vector>

namespace tachyra::cli {

struct Options {
    bool help = false;
};

// False, with the reason in `error`, when the arguments are not understood.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string UsageText();

} // namespace tachyra::cli
