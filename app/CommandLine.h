#pragma once
// The desktop program's own options, taken out of the command line before Qt
// sees the rest: --help, --version and --server URL (the results server, the
// strongest of the choices of results/ServerChoice.h).
#include <string>
#include <vector>

namespace tachyra {

struct DesktopOptions {
    bool help = false;
    bool version = false;
    std::string server;                 // --server URL, "" when not given
    std::string error;                  // "" when the line is understood
    std::vector<std::string> forQt;     // everything else, the program's name first
};

DesktopOptions ParseDesktopArguments(const std::vector<std::string>& arguments);

} // namespace tachyra
