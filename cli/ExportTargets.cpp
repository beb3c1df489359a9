#include "cli/ExportTargets.h"

#include "bench/SeriesFiles.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "platform/files/UserProgramFolder.h"
#include "results/ResultFiles.h"

#include <filesystem>
#include <optional>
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

// One file (or folder) reached by both paths: the same device and inode,
// links followed.
bool SameIdentity(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// The folders the program writes in: its program folder, and the current
// folder, from which the runs name their files.
std::vector<fs::path> ProgramFolders()
{
    std::vector<fs::path> folders{fs::path(ProgramFolder())};
    std::error_code error;
    if (const fs::path current = fs::current_path(error); !error && !SameIdentity(current, folders.front()))
        folders.push_back(current);
    return folders;
}

// Every file of the program's own as it is now: each one in the program
// folder and in its x264 folder (what a link in the x264 folder ends at is the
// program's too: the installed encoder, the shared clip), the running program
// and the programs beside it, and the files of the installation it comes from.
std::vector<fs::path> OwnFiles()
{
    std::vector<fs::path> files;
    const auto addFolder = [&files](const fs::path& folder, bool linkEnds, const char* prefix) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& file = it->path();
            if (prefix && file.filename().string().rfind(prefix, 0) != 0)
                continue;
            std::error_code linkError;
            // A link of the user's in the program folder leads out of it; the file it ends at is not the program's.
            if (!linkEnds && fs::is_symlink(it->symlink_status(linkError)))
                continue;
            files.push_back(file);
        }
    };
    for (const fs::path& folder : ProgramFolders()) {
        addFolder(folder, false, nullptr);
        addFolder(folder / fs::path(std::string(EncoderPath)).parent_path(), true, nullptr);
    }
    const fs::path executable(ExecutablePath());
    if (!executable.empty()) {
        files.push_back(executable);
        addFolder(executable.parent_path(), false, "tachyra");
    }
    if (const std::optional<InstalledFiles> installed = InstalledFilesOfThisProgram()) {
        for (const std::string& file : {installed->adapter, installed->readme})
            addFolder(fs::path(file).parent_path(), true, nullptr);
        for (const std::string& clip : installed->sharedClips)
            files.emplace_back(clip);
    }
    return files;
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

// Why an export cannot be written at `path`, in words: a file that is there
// but whose folder takes no new file (/proc/version) is not missing, as the
// system's reason alone would say; it cannot be replaced.
std::string ReplacingText(const std::string& path, const std::string& reason)
{
    const std::string end = EndOfLinks(path);
    if (end.empty() || !IsRegularFile(end))
        return reason;
    std::string folder = fs::path(AbsolutePath(end)).parent_path().string();
    return "the file is there, but it cannot be replaced: an export takes its place as a new file made beside it, "
           "and no file can be made in \"" +
           folder + "\" (" + reason + ")";
}

} // namespace

std::string ExportTargetsError(const Options& options)
{
    const std::string& json = options.jsonPath;
    const std::string& csv = options.csvPath;
    if (!json.empty() && json == csv)
        return json == StandardOutputName ? "'--json' and '--csv' cannot both go to standard output ('-')"
                                          : "'--json' and '--csv' name the same file";
    if (!json.empty() && !csv.empty() && json != StandardOutputName && csv != StandardOutputName && SameFile(json, csv))
        return "'--json' and '--csv' name the same file";
    for (const auto& [option, path] : ExportFiles(options))
        if (const std::string reason = WhyNamedFileCannotBeWritten(*path); !reason.empty())
            return "'" + std::string(option) + "' cannot write '" + *path + "': " + ReplacingText(*path, reason);
    return {};
}

std::string ExportOwnFileError(std::string_view option, const std::string& path)
{
    if (path.empty() || path == StandardOutputName)
        return {};
    const std::vector<fs::path> own = OwnFiles();
    const std::vector<fs::path> programFolders = ProgramFolders();
    const fs::path encoderFolder = fs::path(std::string(EncoderPath)).parent_path();

    // Where the bytes would land: the end of a link the user named.
    const std::string end = EndOfLinks(path);
    if (end.empty())
        return {}; // a loop of links: the write says so
    std::error_code error;
    const fs::file_status status = fs::status(end, error);
    // A pipe, a terminal or a device takes the bytes as they are and is not replaced.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        return {};
    const fs::path target = fs::absolute(fs::path(end), error);
    fs::path folder = target.parent_path();
    const std::string name = target.filename().string();

    bool refused = false;
    if (fs::exists(status))
        for (const fs::path& file : own)
            refused = refused || SameIdentity(target, file);
    for (const fs::path& programFolder : programFolders) {
        // Anything in the x264 folder or a series' folder, also a file not made yet.
        refused = refused || SameIdentity(folder, programFolder / encoderFolder) ||
                  (IsSeriesFolderName(folder.filename().string()) && SameIdentity(folder.parent_path(), programFolder));
        // A name the program itself writes in its folder.
        if (SameIdentity(folder, programFolder))
            refused = refused || name == ReportFileName(SystemLabel) || IsSeriesFolderName(name);
    }
    if (refused)
        return "'" + std::string(option) + "' names '" + path +
               "', a file of the program's own (a file of the program folder or of its x264 folder, the report, "
               "a program): give a new name, or a file outside those folders";
    return {};
}

std::string ExportOwnFilesError(const Options& options)
{
    for (const auto& [option, path] : ExportFiles(options))
        if (std::string error = ExportOwnFileError(option, *path); !error.empty())
            return error;
    return {};
}

} // namespace tachyra::cli
