#include "cli/Options.h"
#include "common/VersionText.h"

#include <charconv>
#include <optional>

namespace tachyra::cli {

namespace {

std::optional<int> RunCount(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '+' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value < 1 || value > MostRuns)
        return std::nullopt;
    return value;
}

} // namespace

bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    options = Options{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (IsVersionOption(argument)) {
            options.version = true;
            continue;
        }

        // --name VALUE or --name=VALUE
        std::string name = argument;
        std::optional<std::string> value;
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name != "--runs" && name != "--json" && name != "--csv") {
            error = argument.rfind('-', 0) == 0 ? "unknown option '" + name + "'"
                                                : "unexpected argument '" + argument + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            value = arguments[++i];
        }

        if (name == "--runs") {
            if (options.runsGiven) {
                error = "option '--runs' given twice";
                return false;
            }
            options.runsGiven = true;
            if (*value == "auto") {
                options.autoRuns = true;
            } else if (const std::optional<int> count = RunCount(*value)) {
                options.runs = *count;
            } else {
                error = "'" + *value + "' is no number of runs for '--runs': give 1 to " + std::to_string(MostRuns) +
                        " or auto";
                return false;
            }
            continue;
        }

        std::string& path = name == "--json" ? options.jsonPath : options.csvPath;
        if (!path.empty()) {
            error = "option '" + name + "' given twice";
            return false;
        }
        // An option in the place of the file name is a missing file name.
        if (value->empty() || (value->size() > 1 && value->front() == '-')) {
            error = "option '" + name + "' needs a file name";
            return false;
        }
        path = *value;
    }
    if (!options.jsonPath.empty() && options.jsonPath == options.csvPath) {
        error = "'--json' and '--csv' name the same file";
        return false;
    }
    return true;
}

std::string UsageText()
{
    return "Usage: tachyra-cli [--runs N|auto] [--json FILE] [--csv FILE] [--help] [--version]\n"
           "\n"
           "Runs the benchmark without windows: asks the encoder x264/x264 for its version,\n"
           "encodes x264/SVT_1080p50.mkv and prints the encoder's output as it comes, then\n"
           "saves the report and x264/Result.txt and prints the result line.\n"
           "\n"
           "Start it from its own folder: the encoder, the clip and the result files are\n"
           "found relative to the current directory. Ctrl-C stops the run; nothing of it\n"
           "is stored. Installed, it runs in the user's own program folder\n"
           "$XDG_DATA_HOME/tachyra (~/.local/share/tachyra), made at its first start.\n"
           "\n"
           "  --runs N      N whole runs one after the other (1 to 1000), each with its\n"
           "                report and result file; then each run's frame rate, their mean,\n"
           "                median, standard deviation (of the sample, n - 1) and coefficient\n"
           "                of variation, and the conditions of the runs. At the end\n"
           "                x264/Result.txt and the report hold the run whose frame rate is\n"
           "                the median (the lower middle one for an even count). A run that\n"
           "                fails ends the series; the runs before it still count.\n"
           "  --runs auto   three runs, then more while the coefficient of variation is above\n"
           "                2 %, ten at most\n"
           "  --json FILE   writes the machine label, each run's frame rate and verification\n"
           "                code, the statistics, the run conditions and the program version\n"
           "                as one JSON document\n"
           "  --csv FILE    writes one row per run\n"
           "  -h, --help    shows this text\n"
           "  -V, --version shows the program's version and the encoder it expects\n"
           "\n"
           "With any of --runs, --json and --csv a warning comes first when the system is\n"
           "busy, and the statistics and the run conditions come after the runs. The last\n"
           "line printed is always the result line that x264/Result.txt holds.\n"
           "\n"
           "Exit status: 0 when every run finished with a result, 1 when one did not or a\n"
           "file could not be written, 2 for a command line that is not understood, 130 or\n"
           "143 when it was interrupted.\n";
}

} // namespace tachyra::cli
