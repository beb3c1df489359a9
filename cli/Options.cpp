#include "cli/Options.h"

namespace tachyra::cli {

bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    options = Options{};
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        error = argument.rfind('-', 0) == 0 ? "unknown option '" + argument + "'"
                                            : "unexpected argument '" + argument + "'";
        return false;
    }
    return true;
}

std::string UsageText()
{
    return "Usage: tachyra-cli [--help]\n"
           "\n"
           "Runs one benchmark without windows: asks the encoder x264/x264 for its version,\n"
           "encodes x264/SVT_1080p50.mkv and prints the encoder's output as it comes, then\n"
           "saves the report and x264/Result.txt and prints the result line.\n"
           "\n"
           "Start it from its own folder: the encoder, the clip and the result files are\n"
           "found relative to the current directory. Ctrl-C stops the run; nothing is stored.\n"
           "\n"
           "Exit status: 0 when the run finished with a result, 1 when it did not, 2 for a\n"
           "command line that is not understood, 130 or 143 when it was interrupted.\n"
           "\n"
           "  -h, --help   show this text\n";
}

} // namespace tachyra::cli
