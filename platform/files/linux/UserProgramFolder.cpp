#include "platform/files/UserProgramFolder.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/files/ExecutableFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FolderTrust.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// its encoder too), reading its output for progress until it ends. The tool
// gets SIGTERM when the thread that started it ends, however the program ends
// (killed, or Ctrl-C in a window): it then stops its encoder and removes its
// unfinished file.
PrepareResult MakeClip(const std::string& tool, const std::string& clip, const ClipProgress& progress)
{
    if (::access(tool.c_str(), X_OK) != 0)
        return {PrepareOutcome::Failed, "cannot start the clip tool \"" + tool + "\": " + SystemError(errno), false, {}};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {PrepareOutcome::Failed, "cannot start the clip tool: " + SystemError(errno), false, {}};

    std::string progressOption = "--progress";
    std::vector<char*> argv{const_cast<char*>(tool.c_str()), progressOption.data(), const_cast<char*>(clip.c_str()),
                            nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec in a threaded program.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A signal ignored here would be ignored by the tool too, and a shell
        // cannot trap it then.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(pipeFds[1], 1) < 0 || ::dup2(pipeFds[1], 2) < 0)
            ::_exit(127);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    const int forkError = errno;
    if (child > 0)
        ::setpgid(child, child); // also here, so that a cancel right away reaches the group
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return {PrepareOutcome::Failed,
                "cannot start the clip tool \"" + tool + "\": " + SystemError(forkError),
                false,
                {}};
    }

    int done = 0;
    int total = 0;
    bool cancelled = false;
    bool termSent = false;
    std::chrono::steady_clock::time_point cancelledAt;
    std::string pending;
    std::deque<std::string> otherLines; // the tool's own messages, for the error text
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
        // SIGTERM once: the tool stops its encoder and removes its unfinished
        // file, and a signal again would cut that clean-up short. A group that
        // still keeps the pipe open after the grace (a process that missed the
        // signal, or ignores it) gets SIGKILL at every round until it closes;
        // what is left unfinished then, the caller removes.
        if (cancelled) {
            if (!termSent) {
                ::kill(-child, SIGTERM);
                termSent = true;
            } else if (std::chrono::steady_clock::now() - cancelledAt >= CancelGrace) {
                ::kill(-child, SIGKILL);
            }
        }
    }
    takeLine(pending);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (cancelled)
        return {PrepareOutcome::Cancelled, "the making of the test clip was cancelled", false, {}};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && FileExists(clip))
        return {PrepareOutcome::Ready, {}, true, {}};
    std::string error = "the test clip \"" + clip + "\" could not be made";
    for (const std::string& line : otherLines)
        error += "\n" + line;
    return {PrepareOutcome::Failed, error, false, {}};
}

// What is at a lock that is no regular file.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

// What a lock that is no regular file says to the user.
std::string LockNotAFileProblem(const std::string& path, const std::string& kind)
{
    return "the lock \"" + path + "\" of the first start is " + kind +
           ", not the file that the program makes there. Remove it and start again";
}

// The lock of one folder's first start, held while it lives.
class FirstStartLock {
public:
    explicit FirstStartLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600)),
          error_(errno), path_(path)
    {
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            notAFile_ = KindOf(info.st_mode);
            ::close(fd_);
            fd_ = -1;
        } else if (fd_ < 0 && (error_ == ELOOP || error_ == EISDIR)) {
            notAFile_ = KindOf(error_ == ELOOP ? S_IFLNK : S_IFDIR);
        }
    }
    ~FirstStartLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FirstStartLock(const FirstStartLock&) = delete;
    FirstStartLock& operator=(const FirstStartLock&) = delete;

    // "" once held; the reason when the lock cannot be had at all. Waits for
    // another start, telling `progress`; nullopt when that cancelled.
    std::optional<std::string> take(const ClipProgress& progress)
    {
        if (!notAFile_.empty())
            return LockNotAFileProblem(path_, notAFile_);
        if (fd_ < 0)
            return "cannot open the lock \"" + path_ + "\": " + SystemError(error_);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return std::string();
            if (errno != EWOULDBLOCK && errno != EINTR)
                return "cannot lock \"" + path_ + "\": " + SystemError(errno);
            if (progress && !progress(WaitingForAnotherStart, 0))
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(ProgressPollMs));
        }
    }

private:
    int fd_;
    int error_;
    std::string path_;
    std::string notAFile_; // what is there instead of a lock file
};

// What a killed or cancelled clip tool may have left: its unfinished files,
// "NAME.XXXXXX.part" (mktemp's six letters or digits). Only regular files of
// that name; a link of that name is not followed.
void RemoveUnfinishedClips(const std::string& clip)
{
    const fs::path path(clip);
    const std::string prefix = path.filename().string() + ".";
    const std::string suffix = ".part";
    constexpr std::size_t Letters = 6;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + Letters + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string letters = name.substr(prefix.size(), Letters);
        std::error_code statusError;
        if (std::all_of(letters.begin(), letters.end(), [](unsigned char c) { return std::isalnum(c) != 0; }) &&
            fs::is_regular_file(entry.symlink_status(statusError)))
            ::unlink(entry.path().c_str());
    }
}

bool IsLink(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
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
                                       const ClipProgress& progress, const ClipChecker& check)
{
    const std::string encoderFolder = fs::path(Joined(folder, EncoderPath)).parent_path().string();
    std::error_code error;
    fs::create_directories(encoderFolder, error);
    if (error || !DirectoryExists(encoderFolder))
        return {PrepareOutcome::Failed, "cannot make the folder \"" + encoderFolder + "\": " + error.message(), false, {}};

    for (const auto& [target, name] : {std::pair{files.adapter, EncoderPath}, std::pair{files.readme, ReadmePath}}) {
        std::string linkError = LinkTo(target, Joined(folder, name));
        if (!linkError.empty())
            return {PrepareOutcome::Failed, linkError, false, {}};
    }

    const std::string clip = Joined(folder, ClipPath);
    const std::string memo = Joined(folder, ClipCheckPath);
    PrepareResult result{PrepareOutcome::Ready, {}, false, {}};
    auto note = [&result](const std::string& line) { result.notice += (result.notice.empty() ? "" : "\n") + line; };
    // Quick way out for the usual start: the clip is there, no other user may
    // change it, and it is the reference.
    if (FileExists(clip) && WhyProgramFileIsUnsafe(clip).empty() && check(clip, memo).empty())
        return result;

    // From here on one start at a time: the clip is checked again under the lock.
    FirstStartLock lock(Joined(folder, ClipLockPath));
    const std::optional<std::string> lockError = lock.take(progress);
    if (!lockError)
        return {PrepareOutcome::Cancelled, "the wait for the other start was cancelled", false, {}};
    if (!lockError->empty())
        return {PrepareOutcome::Failed, *lockError, false, {}};
    RemoveUnfinishedClips(clip);

    if (FileExists(clip)) {
        const std::string unsafe = WhyProgramFileIsUnsafe(clip);
        const std::string problem = unsafe.empty() ? check(clip, memo) : std::string();
        if (unsafe.empty() && problem.empty())
            return result;
        if (!unsafe.empty())
            note("The test clip \"" + clip + "\" is not safe to use (" + unsafe + "); it is replaced.");
        else
            note("The test clip \"" + clip + "\" was not the reference clip (" + problem + "); it is replaced.");
        if (::unlink(clip.c_str()) != 0)
            return {PrepareOutcome::Failed, "cannot remove \"" + clip + "\": " + SystemError(errno), false, {}};
    } else if (IsLink(clip)) {
        ::unlink(clip.c_str()); // its shared copy is gone
    }
    for (const std::string& shared : files.sharedClips) {
        if (!FileExists(shared))
            continue;
        // Nor one that another user may change: the runs would encode what
        // that user put there after the check.
        if (const std::string unsafe = WhyProgramFileIsUnsafe(shared); !unsafe.empty()) {
            note("The shared copy \"" + shared + "\" of the test clip is not safe to use (" + unsafe +
                 "); it is not used.");
            continue;
        }
        // A shared copy that is not the reference is never linked.
        if (const std::string problem = check(shared, memo); !problem.empty()) {
            note("The shared copy \"" + shared + "\" of the test clip is not the reference clip (" + problem +
                 "); it is not used.");
            continue;
        }
        std::string linkError = LinkTo(shared, clip);
        if (!linkError.empty())
            return {PrepareOutcome::Failed, linkError, false, result.notice};
        return result;
    }
    PrepareResult made = MakeClip(files.clipTool, clip, progress);
    made.notice = result.notice;
    if (made.outcome != PrepareOutcome::Ready) {
        // Under the lock no other start makes this clip: an unfinished file is this tool's.
        RemoveUnfinishedClips(clip);
        return made;
    }
    if (const std::string problem = check(clip, memo); !problem.empty()) {
        ::unlink(clip.c_str());
        return {PrepareOutcome::Failed,
                "the clip tool made a test clip that is not the reference clip (" + problem +
                    "), so it was removed. The clip is the same on every machine with Debian 12's ffmpeg and x264; "
                    "check that those packages come from Debian 12",
                true, made.notice};
    }
    return made;
}

ClipLockLook LookAtClipLock(const std::string& lockPath)
{
    ClipLockLook look;
    // Never waits: a FIFO in the lock's place would hold a plain open until a
    // writer came, and no signal would end the wait.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP)
            look.problem = LockNotAFileProblem(lockPath, KindOf(S_IFLNK));
        return look;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        look.problem = LockNotAFileProblem(lockPath, KindOf(info.st_mode));
        ::close(fd);
        return look;
    }
    look.held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return look;
}

bool ClipBeingMade(const std::string& lockPath) { return LookAtClipLock(lockPath).held; }

std::string EnterProgramFolder(const std::string& folder)
{
    if (::chdir(folder.c_str()) != 0)
        return "cannot change to the folder \"" + folder + "\": " + SystemError(errno);
    OverrideProgramFolder(folder);
    return {};
}

} // namespace tachyra
