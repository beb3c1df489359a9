#pragma once
// The desktop program's command line: its own options --help, --version and
// --server URL (the results server, the strongest of the choices of
// results/ServerChoice.h), and the options of Qt's that go on to Qt
// (-platform NAME, -display HOST:SCREEN, -style NAME, ...). Anything else is
// refused, so that a mistyped option never goes unnoticed: "--sever URL"
// would else start the program on the default server.
#include <string>
#include <vector>

namespace tachyra {

struct DesktopOptions {
    bool help = false;
    bool version = false;
    std::string server;             // --server URL, "" when not given
    std::string error;              // "" when the line is understood
    std::vector<std::string> forQt; // Qt's options, the program's name first
};

DesktopOptions ParseDesktopArguments(const std::vector<std::string>& arguments);

} // namespace tachyra
