#include "cli/ExportTargets.h"

#include "platform/FileSystem.h"

#include <filesystem>

namespace tachyra::cli {

namespace {

// Two names for one file: the same path, or one file that both reach.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return AbsolutePath(a) == AbsolutePath(b) || std::filesystem::equivalent(a, b, error);
}

} // namespace

std::string ExportTargetsError(const Options& options)
{
    const std::string& json = options.jsonPath;
    const std::string& csv = options.csvPath;
    if (!json.empty() && json == csv)
        return json == StandardOutputName ? "'--json' and '--csv' cannot both go to standard output ('-')"
                                          : "'--json' and '--csv' name the same file";
    if (!json.empty() && !csv.empty() && json != StandardOutputName && csv != StandardOutputName
        && SameFile(json, csv))
        return "'--json' and '--csv' name the same file";
    for (const auto& [option, path] : {std::pair{"--json", &json}, std::pair{"--csv", &csv}}) {
        if (path->empty() || *path == StandardOutputName)
            continue;
        if (const std::string reason = WhyFileCannotBeReplaced(*path); !reason.empty())
            return "'" + std::string(option) + "' cannot write '" + *path + "': " + reason;
    }
    return {};
}

} // namespace tachyra::cli
