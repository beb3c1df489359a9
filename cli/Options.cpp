/*
 * Turns the argument list into an Options value in one pass from left to right, and holds the
 * usage text. Each argument is first tried as a switch without a value; what is left is split into
 * a name and a value, the name is looked up among the options that take one, and the value then
 * goes to that option's own checks. Rules about several options together wait until the pass is
 * over, because the options may come in any order. The first mistake ends the parse with one
 * message, and the fields read before it keep their values.
 */
#include "cli/Options.h"
#include "common/Text.h"
#include "common/VersionText.h"
#include "results/ServerChoice.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace tachyra::cli {

namespace {

// Reads the whole text as a decimal number from `least` to `most`, both included, or gives
// nothing. With 1 and 1000, "25" gives 25, while "", "0", "1001", " 25" and "25x" give nothing.
std::optional<int> Count(const std::string& text, int least, int most)
{
    int value = 0;
    // from_chars throws nothing and skips no blanks, and a number too large for an int comes back
    // as an error instead of wrapping round.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and does not call that an error, so
    // the end has to be compared as well: "3x" would otherwise count as 3. The test for an empty
    // text must stay ahead of front(), which needs at least one character.
    if (text.empty() || text.front() == '+' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars accepts a minus sign, so "-1" gets this far as a number and is turned away by the
    // range.
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

} // namespace

// The list must not hold the program's name: the loop starts at index 0 and refuses a word that is
// neither an option nor an option's value. `error` is written only when the result is false.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Back to the defaults first. The "given twice" checks below read these fields, so values left
    // from an earlier parse would make a first use look like a second one.
    options = Options{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The switches have to match as a whole and may be repeated. "--quiet=1" does not match
        // here; it is split further down and refused as an unknown option. Help does not end the
        // pass either, so a mistake after it still makes the parse fail.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
            continue;
        }
        if (IsVersionOption(argument)) {
            options.version = true;
            continue;
        }
        if (argument == "--submit") {
            options.submit = true;
            continue;
        }

        // --name VALUE or --name=VALUE
        std::string name = argument;
        // Keeps "--json=", which gives an empty value, apart from "--json", whose value is still
        // to be taken from the next argument.
        std::optional<std::string> value;
        // Only the first '=' divides, so a value may hold more of them: "--csv=a=b.csv" gives the
        // name "--csv" and the value "a=b.csv". An argument without the leading "--" is left
        // whole.
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // The name is checked before a value is fetched, so an unknown option at the end of the
        // line is reported as unknown and not as lacking a value.
        if (name != "--runs" && name != "--warmup" && name != "--json" && name != "--csv" && name != "--server" &&
            name != "--submit-report") {
            error = argument.rfind('-', 0) == 0 ? "unknown option " + QuotedArgument(name)
                                                : "unexpected argument " + QuotedArgument(argument);
            return false;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            // Moving i on consumes the value, so the loop does not read it again as an argument of
            // its own. It is taken whatever it looks like: in "--runs --quiet" the value is
            // "--quiet", which Count then refuses.
            value = arguments[++i];
        }

        if (name == "--runs") {
            if (options.runsGiven) {
                error = "option '--runs' given twice";
                return false;
            }
            // A flag of its own is needed because "--runs 1" leaves `runs` at its default of 1 and
            // yet asks for a series, with its warm-up run and statistics.
            options.runsGiven = true;
            if (*value == "auto") {
                // `runs` stays at 1 here, so code that reads the number of runs has to look at
                // autoRuns first.
                options.autoRuns = true;
            } else if (const std::optional<int> count = Count(*value, 1, MostRuns)) {
                options.runs = *count;
            } else {
                error = QuotedArgument(*value) + " is no number of runs for '--runs': give 1 to " +
                        std::to_string(MostRuns) + " or auto";
                return false;
            }
            continue;
        }

        if (name == "--warmup") {
            // The default of -1 doubles as "not given", which holds because Count lets nothing
            // below 0 through. "--warmup 0" therefore counts as given: it makes series() true and
            // takes away the one warm-up run that --runs would bring.
            if (options.warmUp >= 0) {
                error = "option '--warmup' given twice";
                return false;
            }
            const std::optional<int> count = Count(*value, 0, MostWarmUpRuns);
            if (!count) {
                error = QuotedArgument(*value) + " is no number of warm-up runs for '--warmup': give 0 to " +
                        std::to_string(MostWarmUpRuns);
                return false;
            }
            options.warmUp = *count;
            continue;
        }

        if (name == "--server") {
            if (!options.serverUrl.empty()) {
                error = "option '--server' given twice";
                return false;
            }
            if (!IsServerAddress(*value)) {
                // The usage text promises that a password in the address is never shown, so the
                // message quotes what ShownServerAddress makes of the value and not the value
                // itself.
                error = QuotedArgument(ShownServerAddress(*value)) +
                        " is no address for '--server': give http://HOST[:PORT] or https://...";
                return false;
            }
            options.serverUrl = *value;
            continue;
        }

        // The three options that are left all take a file name and share the checks below through
        // this reference. The last branch takes whatever was not matched before, so a new option
        // added to the list of names needs its own block above this line, or its value would end
        // up in submitReportPath.
        std::string& path = name == "--json"  ? options.jsonPath
                            : name == "--csv" ? options.csvPath
                                              : options.submitReportPath;
        // An empty path can stand for "not given" because an empty file name is refused just
        // below.
        if (!path.empty()) {
            error = "option '" + name + "' given twice";
            return false;
        }
        // An option in the place of the file name is a missing file name.
        if (value->empty() || (value->size() > 1 && value->front() == '-')) {
            // Both "--json=" and "--json --csv" end here. A lone "-" gets past the test, since it
            // stands for standard output in an export. A file whose name begins with '-' can still
            // be given as "./-name".
            error = "option '" + name + "' needs a file name";
            return false;
        }
        path = *value;
    }
    // series() covers --runs, --warmup, --json and --csv, so this one test refuses each of them
    // beside --submit-report, in whatever order they were given. A new option that only makes
    // sense with a run has to be added here.
    if (!options.submitReportPath.empty() && (options.series() || options.submit || options.quiet)) {
        error = "'--submit-report' sends a report from disk and runs nothing: it goes with '--server' alone";
        return false;
    }
    // An address that nothing would use is an error rather than being ignored. The check comes
    // after the one above, so a line with both sending options has already failed with the other
    // message.
    if (!options.serverUrl.empty() && !options.submit && options.submitReportPath.empty() && !options.version) {
        error = "'--server' names where '--submit' or '--submit-report' sends a report (and which server "
                "'--version' names); give one of them";
        return false;
    }
    return true;
}

// The text ends with a line end, so a caller needs to add none. Its limits are written out by
// hand: a change to MostRuns, MostWarmUpRuns or an exit status has to be repeated here, or the
// help and the parser disagree.
std::string UsageText()
{
    // Neighbouring literals are joined into one by the compiler, and the #ifdef between them picks
    // the lines about the program folder for the platform. A comma or semicolon after any but the
    // last literal would break the text off there.
    return "Usage: tachyra-cli [--runs N|auto] [--warmup N] [--quiet] [--json FILE]\n"
           "                   [--csv FILE] [--submit [--server URL]] [--help] [--version]\n"
           "       tachyra-cli --submit-report FILE [--server URL]\n"
           "\n"
           "Runs the benchmark without windows: asks the encoder x264/x264 for its version,\n"
           "encodes x264/SVT_1080p50.mkv and prints the encoder's output as it comes, then\n"
           "saves the report and x264/Result.txt and prints the result line.\n"
           "\n"
           "Start it from its own folder: the encoder, the clip and the result files are\n"
           "found relative to the current directory. The clip must be the reference clip\n"
           "(its size and SHA-256 are checked before the encoder starts; tools/make-clip.sh\n"
           "makes it, the same bytes on every machine). Ctrl-C stops the run (or a\n"
           "submission); nothing of it is stored. So does a standard output whose reader\n"
           "went away. A program folder, x264 folder or encoder that another user owns\n"
           "or may change is refused. Installed, it runs in the user's own program folder\n"
#ifdef _WIN32
           "%LOCALAPPDATA%\\Tachyra when its own folder cannot be written to (under\n"
           "Program Files without the administrator's rights), made at its first start.\n"
#else
           "$XDG_DATA_HOME/tachyra (~/.local/share/tachyra), made at its first start.\n"
#endif
           "\n"
           "  --runs N      N whole runs one after the other (1 to 1000), each with its\n"
           "                report and result file; then each run's frame rate with the\n"
           "                time the hypervisor stole, other processes' share of the\n"
           "                processors and the encoder's processor time during its encode;\n"
           "                the minimum, maximum, mean \u00b1 standard deviation (of the\n"
           "                sample, n - 1), median and coefficient of variation; and the\n"
           "                conditions of the runs. At the end x264/Result.txt and the\n"
           "                report hold the run nearest the median (the lower middle one\n"
           "                for an even count, whose median is the mean of the two middle\n"
           "                runs). A run that fails ends the series; the runs before it\n"
           "                still count.\n"
           "  --runs auto   three runs, then two more at a time while the coefficient of\n"
           "                variation is above 2 %, nine at most; always an odd count\n"
           "  --warmup N    N runs first (0 to 10) that are shown but not counted, and leave\n"
           "                no result behind; 1 with --runs, else 0\n"
           "  -q, --quiet   prints only the result line, for a series after one summary\n"
           "                line; nothing of the encoder's output\n"
           "  --json FILE   writes the machine label, the warm-up runs' and each run's frame\n"
           "                rate, each run's verification code and noise figures, the\n"
           "                statistics, the warnings, the run conditions and the program\n"
           "                version as one JSON document\n"
           "  --csv FILE    writes one row per counted run\n"
           "                (FILE \"-\" is standard output, for one of the two, which then\n"
           "                holds the export alone: everything else goes to standard\n"
           "                error; both files are checked before the first run. An export\n"
           "                goes where FILE points: through a link, into a FIFO or a\n"
           "                device; one of the program's own files is refused)\n"
           "  --submit      sends the report of the finished run (of a series: the one\n"
           "                that x264/Result.txt holds) to the results server, with the\n"
           "                run's conditions beside it, and prints its answer: accepted\n"
           "                with the rank and the report's page, or why not\n"
           "  --submit-report FILE\n"
           "                sends that report file to the results server and runs nothing;\n"
           "                only a regular file of at most 64 KiB that ends with its\n"
           "                verification line is sent\n"
           "  --server URL  the results server (http:// or https://) for the two above;\n"
           "                without it TACHYRA_SERVER, else the line \"server = URL\" of\n"
           "                $XDG_CONFIG_HOME/tachyra/tachyra.conf (~/.config/tachyra/),\n"
           "                else the one this program was built for (a password in it\n"
           "                is never shown)\n"
           "  -h, --help    shows this text\n"
           "  -V, --version shows the program's version, the encoder it expects and the\n"
           "                results server it uses, with where that choice came from\n"
           "\n"
           "With any of --runs, --warmup, --json and --csv a warning comes first when the\n"
           "system is busy, and the statistics and the run conditions come after the runs.\n"
           "A warning on standard error follows them when the frame rates spread by more\n"
           "than 3.5 % or the hypervisor took more than 1 % of an encode's processor time.\n"
           "The last line printed is always the result line that x264/Result.txt holds,\n"
           "or with --submit the server's answer.\n"
           "On a terminal the encoder's progress is rewritten in place, with escape\n"
           "sequences only when TERM names a terminal other than \"dumb\"; a pipe or a file\n"
           "gets finished lines only.\n"
           "\n"
           "Exit status: 0 when every run finished with a result (and, to be sent, the\n"
           "server accepted the report or had it already), 1 when one did not, a file\n"
           "could not be written or the server did not take the report, 2 for a command\n"
           "line that is not understood or an export over one of the program's own\n"
           "files, 75 when the report was not taken but a later try may get through\n"
           "(the server could not be reached, or answered 429 or 503), 130, 141 or 143\n"
           "when it was interrupted (Ctrl-C, standard output closed, a request to\n"
           "terminate).\n";
}

} // namespace tachyra::cli
