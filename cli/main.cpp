// tachyra-cli: the benchmark without windows, started from the program folder
// like the desktop program.
#include "cli/HeadlessBenchmark.h"
#include "cli/Options.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tachyra::cli;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!ParseOptions(arguments, options, error)) {
        std::cerr << "tachyra-cli: " << error << "\nTry 'tachyra-cli --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << UsageText();
        return 0;
    }
    return RunHeadlessBenchmark();
}
