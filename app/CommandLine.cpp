#include "app/CommandLine.h"

#include "common/VersionText.h"
#include "results/ServerChoice.h"

namespace tachyra {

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
        if (argument == "--server" || argument.rfind("--server=", 0) == 0) {
            std::string value;
            if (argument == "--server") {
                if (i + 1 >= arguments.size()) {
                    options.error = "option '--server' needs a value";
                    return options;
                }
                value = arguments[++i];
            } else {
                value = argument.substr(std::string("--server=").size());
            }
            if (!options.server.empty()) {
                options.error = "option '--server' given twice";
                return options;
            }
            if (!IsServerAddress(value)) {
                options.error = "'" + ShownServerAddress(value) + "' is no address for '--server': give http://HOST[:PORT] or https://...";
                return options;
            }
            options.server = value;
            continue;
        }
        // Qt's own options (-platform, -display, ...) go on to Qt.
        options.forQt.push_back(argument);
    }
    return options;
}

} // namespace tachyra
