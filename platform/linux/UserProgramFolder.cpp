#include "platform/UserProgramFolder.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/ExecutableFolder.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Where an installation keeps its files, relative to the folder of its
// executables (CMake sets these from its install folders).
#ifndef TACHYRA_INSTALLED_DATA_DIR
#define TACHYRA_INSTALLED_DATA_DIR "../share/tachyra"
#endif
#ifndef TACHYRA_INSTALLED_LIBEXEC_DIR
#define TACHYRA_INSTALLED_LIBEXEC_DIR "../libexec/tachyra"
#endif

namespace fs = std::filesystem;

namespace tachyra {

namespace {

constexpr int ProgressPollMs = 200;
// How long a cancelled clip tool has to end on SIGTERM before SIGKILL.
constexpr auto CancelGrace = std::chrono::seconds(2);
constexpr std::size_t KeptToolLines = 6;

std::string SystemError(int number) { return std::strerror(number); }

std::string Joined(const std::string& folder, std::string_view name)
{
    return (fs::path(folder) / fs::path(std::string(name))).lexically_normal().string();
}

// Absolute folders of a colon-separated list; relative entries do not count.
std::vector<std::string> AbsoluteFolders(const char* list, const char* fallback)
{
    std::vector<std::string> folders;
    for (std::string& folder : SplitAt(list && *list ? list : fallback, ':'))
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(std::move(folder));
    return folders;
}

// Makes `link` point at `target`. Something at `link` that is not a link is
// the user's own (a patched encoder, an edited text) and stays.
std::string LinkTo(const std::string& target, const std::string& link)
{
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            return {};
        std::error_code error;
        if (fs::read_symlink(link, error).string() == target && !error)
            return {};
        if (::unlink(link.c_str()) != 0)
            return "cannot replace \"" + link + "\": " + SystemError(errno);
    }
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return "cannot make the link \"" + link + "\": " + SystemError(errno);
    return {};
}

// "frame N of TOTAL", as the clip tool prints its progress.
bool ProgressLine(const std::string& line, int& done, int& total)
{
    int n = 0;
    int t = 0;
    char end = 0;
    if (std::sscanf(line.c_str(), "frame %d of %d%c", &n, &t, &end) != 2 || t <= 0)
        return false;
    done = n;
    total = t;
    return true;
}

// Runs the clip tool in a process group of its own (so that cancelling stops
// its encoder too), reading its output for progress until it ends.
PrepareResult MakeClip(const std::string& tool, const std::string& clip, const ClipProgress& progress)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {PrepareOutcome::Failed, "cannot start the clip tool: " + SystemError(errno), false};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string progressOption = "--progress";
    std::vector<char*> argv{const_cast<char*>(tool.c_str()), progressOption.data(), const_cast<char*>(clip.c_str()),
                            nullptr};
    pid_t child = -1;
    const int spawnError = ::posix_spawn(&child, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        return {PrepareOutcome::Failed, "cannot start the clip tool \"" + tool + "\": " + SystemError(spawnError),
                false};
    }

    int done = 0;
    int total = 0;
    bool cancelled = false;
    std::chrono::steady_clock::time_point cancelledAt;
    std::string pending;
    std::deque<std::string> otherLines;  // the tool's own messages, for the error text
    auto takeLine = [&](const std::string& line) {
        if (line.empty() || ProgressLine(line, done, total))
            return;
        otherLines.push_back(line);
        if (otherLines.size() > KeptToolLines)
            otherLines.pop_front();
    };
    for (;;) {
        pollfd watch{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, ProgressPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char buffer[4096];
            const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(count));
            std::size_t newline;
            while ((newline = pending.find_first_of("\r\n")) != std::string::npos) {
                takeLine(pending.substr(0, newline));
                pending.erase(0, newline + 1);
            }
        }
        if (!cancelled && progress && !progress(done, total)) {
            cancelled = true;
            cancelledAt = std::chrono::steady_clock::now();
        }
        // Again at every round until the pipe closes: a process that the tool
        // was starting at that moment can miss a signal to the group, and
        // would keep the pipe open until it ended by itself. One that outlasts
        // SIGTERM gets SIGKILL.
        if (cancelled)
            ::kill(-child, std::chrono::steady_clock::now() - cancelledAt < CancelGrace ? SIGTERM : SIGKILL);
    }
    takeLine(pending);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (cancelled)
        return {PrepareOutcome::Cancelled, "the making of the test clip was cancelled", false};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && FileExists(clip))
        return {PrepareOutcome::Ready, {}, true};
    std::string error = "the test clip \"" + clip + "\" could not be made";
    for (const std::string& line : otherLines)
        error += "\n" + line;
    return {PrepareOutcome::Failed, error, false};
}

} // namespace

std::optional<InstalledFiles> InstalledFilesOfThisProgram()
{
    const std::string executableFolder = ExecutableFolder();
    if (DirectoryExists(executableFolder + "x264"))
        return std::nullopt;
    const std::string data = Joined(executableFolder, TACHYRA_INSTALLED_DATA_DIR);
    const std::string libexec = Joined(executableFolder, TACHYRA_INSTALLED_LIBEXEC_DIR);
    InstalledFiles files;
    files.readme = Joined(data, ReadmePath);
    files.adapter = Joined(libexec, "x264");
    files.clipTool = Joined(libexec, "make-clip");
    if (!FileExists(files.readme) || !FileExists(files.adapter))
        return std::nullopt;
    // A shared copy of the clip, as an administrator or a package may provide it.
    for (const std::string& folder : AbsoluteFolders(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        files.sharedClips.push_back(Joined(Joined(folder, "tachyra"), ClipPath));
    const std::string besideReadme = Joined(data, ClipPath);
    if (std::find(files.sharedClips.begin(), files.sharedClips.end(), besideReadme) == files.sharedClips.end())
        files.sharedClips.push_back(besideReadme);
    return files;
}

std::string UserProgramFolderPath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return Joined(dataHome, "tachyra");
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/')
        home = variable;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        home = entry->pw_dir;
    if (home.empty())
        return {};
    return Joined(home, ".local/share/tachyra");
}

PrepareResult PrepareUserProgramFolder(const InstalledFiles& files, const std::string& folder,
                                       const ClipProgress& progress)
{
    const std::string encoderFolder = fs::path(Joined(folder, EncoderPath)).parent_path().string();
    std::error_code error;
    fs::create_directories(encoderFolder, error);
    if (error || !DirectoryExists(encoderFolder))
        return {PrepareOutcome::Failed, "cannot make the folder \"" + encoderFolder + "\": " + error.message(), false};

    for (const auto& [target, name] : {std::pair{files.adapter, EncoderPath}, std::pair{files.readme, ReadmePath}}) {
        std::string linkError = LinkTo(target, Joined(folder, name));
        if (!linkError.empty())
            return {PrepareOutcome::Failed, linkError, false};
    }

    const std::string clip = Joined(folder, ClipPath);
    struct stat info {};
    if (FileExists(clip))
        return {PrepareOutcome::Ready, {}, false};
    if (::lstat(clip.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(clip.c_str());  // its shared copy is gone
    for (const std::string& shared : files.sharedClips) {
        if (!FileExists(shared))
            continue;
        std::string linkError = LinkTo(shared, clip);
        if (!linkError.empty())
            return {PrepareOutcome::Failed, linkError, false};
        return {PrepareOutcome::Ready, {}, false};
    }
    return MakeClip(files.clipTool, clip, progress);
}

std::string EnterProgramFolder(const std::string& folder)
{
    if (::chdir(folder.c_str()) != 0)
        return "cannot change to the folder \"" + folder + "\": " + SystemError(errno);
    OverrideProgramFolder(folder);
    return {};
}

} // namespace tachyra
