/*
 * Sorts the arguments in one pass from left to right into the program's own options and those
 * handed on to Qt, whose order is kept. An option that takes a separate value moves the index past
 * it, so the value is not parsed again as an option. The first argument that does not fit ends the
 * pass with an error text, and the fields filled until then stay set, so a caller has to look at
 * the error as well as at the flags.
 */
#include "app/CommandLine.h"

#include "common/Text.h"
#include "common/VersionText.h"
#include "results/ServerChoice.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tachyra {

namespace {

// Qt's own options, which the application object takes out of the command
// line, with one dash or two; these take the next argument as their value.
constexpr std::array<std::string_view, 16> QtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "geometry", "qwindowtitle",
    "title",    "qwindowicon",        "icon",          "session", "display",         "name",     "visual",
    "style",    "stylesheet"};
// These take no value, so an argument after one is judged by itself: in "-reverse x", the "x" is
// refused as unexpected.
constexpr std::array<std::string_view, 6> QtFlags = {"reverse", "testability", "nograb",
                                                     "dograb",  "sync",        "widgetcount"};
// These carry their value after "=".
constexpr std::array<std::string_view, 3> QtOptionsWithEquals = {"style=", "stylesheet=", "qmljsdebugger="};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

DesktopOptions ParseDesktopArguments(const std::vector<std::string>& arguments)
{
    DesktopOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i == 0) {
            options.forQt.push_back(argument);
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (IsVersionOption(argument)) {
            options.version = true;
            continue;
        }
        // Searching backwards from position 0 tests for a prefix only; "--serverx" matches neither
        // form and ends as an unknown option.
        if (argument == "--server" || argument.rfind("--server=", 0) == 0) {
            std::string value;
            if (argument == "--server") {
                if (i + 1 >= arguments.size()) {
                    options.error = "option '--server' needs a value";
                    return options;
                }
                // The next argument is taken whatever it looks like: "--server --help" makes
                // "--help" the value to be checked as an address.
                value = arguments[++i];
            } else {
                value = argument.substr(std::string("--server=").size());
            }
            // Tested before the new address is, so a second --server is reported as a repeat even
            // when its value is malformed.
            if (!options.server.empty()) {
                options.error = "option '--server' given twice";
                return options;
            }
            if (!IsServerAddress(value)) {
                options.error = QuotedArgument(ShownServerAddress(value)) +
                                " is no address for '--server': give http://HOST[:PORT] or https://...";
                return options;
            }
            options.server = value;
            continue;
        }
        // The size test comes first, so front() is never called on an empty argument; a lone "-"
        // is refused here too.
        if (argument.size() < 2 || argument.front() != '-') {
            options.error = "unexpected argument " + QuotedArgument(argument);
            return options;
        }
        // Qt's own options go on to Qt, with their values.
        const std::string_view name = std::string_view(argument).substr(argument.rfind("--", 0) == 0 ? 2 : 1);
        // The prefixes include the "=", so "-style=fusion" matches here as one argument, while
        // "-style fusion" goes on to the pair case below.
        const bool withEquals = std::any_of(QtOptionsWithEquals.begin(), QtOptionsWithEquals.end(),
                                            [&](std::string_view prefix) { return name.starts_with(prefix); });
        if (withEquals || OneOf(QtFlags, name)) {
            options.forQt.push_back(argument);
            continue;
        }
        if (OneOf(QtOptionsWithValue, name)) {
            if (i + 1 >= arguments.size()) {
                options.error = "option " + QuotedArgument(argument) + " needs a value";
                return options;
            }
            options.forQt.push_back(argument);
            options.forQt.push_back(arguments[++i]);
            continue;
        }
        // Only the part before "=" is quoted: "--sever=abc" is reported as "--sever". Without "=",
        // find gives npos and the whole argument is kept.
        options.error = "unknown option " + QuotedArgument(argument.substr(0, argument.find('=')));
        return options;
    }
    return options;
}

} // namespace tachyra
