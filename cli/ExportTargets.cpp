#include "cli/ExportTargets.h"

#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/FileSystem.h"
#include "results/ResultFiles.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace tachyra::cli {

namespace {

// Two names for one file: the same path, or one file that both reach.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return AbsolutePath(a) == AbsolutePath(b) || fs::equivalent(a, b, error);
}

// A path with every link in it followed, as far as it exists.
fs::path Resolved(const std::string& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::path(AbsolutePath(path)) : resolved;
}

// The export options that name files.
std::vector<std::pair<const char*, const std::string*>> ExportFiles(const Options& options)
{
    std::vector<std::pair<const char*, const std::string*>> files;
    for (const auto& [option, path] : {std::pair{"--json", &options.jsonPath}, std::pair{"--csv", &options.csvPath}})
        if (!path->empty() && *path != StandardOutputName)
            files.emplace_back(option, path);
    return files;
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
    for (const auto& [option, path] : ExportFiles(options))
        if (const std::string reason = WhyNamedFileCannotBeWritten(*path); !reason.empty())
            return "'" + std::string(option) + "' cannot write '" + *path + "': " + reason;
    return {};
}

std::string ExportOwnFilesError(const Options& options)
{
    const fs::path encoderFolder = Resolved(fs::path(std::string(EncoderPath)).parent_path().string());
    const std::string executable = ExecutablePath();
    std::vector<std::string> ownFiles{ReportFileName(SystemLabel), executable};
    // The programs beside this one, and in the program folder.
    for (const fs::path& folder : {fs::path(executable).parent_path(), fs::path(ProgramFolder())})
        for (const char* program : {"tachyra", "tachyra-cli", "tachyra-verify", "tachyra.exe", "tachyra-cli.exe",
                                    "tachyra-verify.exe"})
            ownFiles.push_back((folder / program).string());
    for (const std::string_view file : {EncoderPath, ClipPath, ReadmePath, ResultPath, ResultsPath, ResultsUpdatePath})
        ownFiles.emplace_back(file);

    for (const auto& [option, path] : ExportFiles(options)) {
        // Where the bytes would land: the end of a link the user named.
        const std::string end = EndOfLinks(*path);
        const fs::path target = Resolved(end.empty() ? *path : end);
        bool own = target.parent_path() == encoderFolder;
        for (const std::string& file : ownFiles) {
            std::error_code error;
            own = own || target == Resolved(file) || fs::equivalent(target, file, error);
        }
        if (own)
            return "'" + std::string(option) + "' names '" + *path +
                   "', a file of the program's own (its report, the x264 folder or the program): give another file";
    }
    return {};
}

} // namespace tachyra::cli
