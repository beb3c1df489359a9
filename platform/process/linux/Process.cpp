#include "platform/process/Process.h"
#include "common/Text.h"

#include "platform/process/linux/LastingThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tachyra {

namespace {

constexpr std::size_t ReadSize = 256;

void CloseQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The program files to try for argv[0], worked out before fork so that the
// child only has to call exec: a name with a "/" is taken as it stands
// (relative to the current directory), a bare name is looked up on PATH.
std::vector<std::string> ExecCandidates(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return {program};
    const char* pathVariable = std::getenv("PATH");
    std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> candidates;
    for (const std::string& folder : SplitAt(path, ':')) {
        // An empty entry stands for the current directory.
        std::string candidate = folder.empty() ? std::string(1, '.') : folder;
        candidate += '/';
        candidate += program;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Everything the child needs, made ready in the parent: between fork and exec
// the child may only use async-signal-safe calls, so nothing there allocates.
struct ChildPlan {
    std::vector<std::string> candidates;
    std::vector<char*> argv;
    const char* stdoutFile = nullptr;
    std::string stdoutFileError; // written to standard error when the file cannot be made
    int nullFd = -1;
    int passedFd = -1; // becomes PassedDescriptor in the child
    int pipeWrite = -1;
    int errorWrite = -1;
    int realTimePriority = 0;
    int highestFd = 1024;
    pid_t parent = -1; // this program, as it was before fork
};

// Moves a descriptor above the standard three and the passed one, so that
// the dup2 calls below cannot overwrite it.
int AboveStandard(int fd)
{
    if (fd > PassedDescriptor)
        return fd;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, PassedDescriptor + 1);
}

[[noreturn]] void ReportAndExit(int errorWrite, int error)
{
    ssize_t ignored = ::write(errorWrite, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void RunChild(ChildPlan& plan)
{
    // The encoder takes every core at real-time priority: it must not outlive
    // this program, not even when the program is killed. A program that ended
    // before the death signal was asked for is seen in the changed parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        ReportAndExit(plan.errorWrite, errno);
    if (::getppid() != plan.parent)
        ::_exit(127);

    // A worker thread of ours may have blocked signals; the encoder starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    int errorWrite = AboveStandard(plan.errorWrite);
    int pipeWrite = AboveStandard(plan.pipeWrite);
    int nullFd = AboveStandard(plan.nullFd);
    // Always a copy, even of a descriptor that is PassedDescriptor already:
    // dup2 onto itself would keep its close-on-exec flag.
    int passedFd = plan.passedFd < 0 ? -1 : ::fcntl(plan.passedFd, F_DUPFD_CLOEXEC, PassedDescriptor + 1);
    if (errorWrite < 0 || pipeWrite < 0 || nullFd < 0 || (plan.passedFd >= 0 && passedFd < 0))
        ReportAndExit(errorWrite >= 0 ? errorWrite : plan.errorWrite, errno);

    if (::dup2(nullFd, 0) < 0 || ::dup2(pipeWrite, 2) < 0)
        ReportAndExit(errorWrite, errno);
    if (plan.stdoutFile) {
        int fileFd = ::open(plan.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fileFd < 0) {
            // As a shell would: the command is not run, the reason goes to standard error.
            ssize_t ignored = ::write(2, plan.stdoutFileError.data(), plan.stdoutFileError.size());
            (void)ignored;
            ::_exit(1);
        }
        if (::dup2(fileFd, 1) < 0)
            ReportAndExit(errorWrite, errno);
    } else if (::dup2(pipeWrite, 1) < 0) {
        ReportAndExit(errorWrite, errno);
    }

    // Every other descriptor closes at exec; the error pipe stays open until
    // then. The passed one alone stays open in the encoder.
    const int firstClosed = passedFd >= 0 ? PassedDescriptor + 1 : PassedDescriptor;
    if (::syscall(SYS_close_range, static_cast<unsigned>(firstClosed), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = firstClosed; fd <= plan.highestFd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (passedFd >= 0 && ::dup2(passedFd, PassedDescriptor) < 0)
        ReportAndExit(errorWrite, errno);

    // The highest priority the system allows: the lowest real-time priority,
    // else the lowest nice value we may take, else the one we have.
    sched_param realTime{};
    realTime.sched_priority = plan.realTimePriority;
    if (::sched_setscheduler(0, SCHED_RR, &realTime) != 0) {
        for (int nice = -20; nice < 0; ++nice)
            if (::setpriority(PRIO_PROCESS, 0, nice) == 0)
                break;
    }

    int error = ENOENT;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), environ);
        // A file that is there but may not be run says more than "not found".
        if (errno != ENOENT && errno != ENOTDIR)
            error = errno;
    }
    ReportAndExit(errorWrite, error);
}

ChildPriority PriorityOf(pid_t pid)
{
    int policy = ::sched_getscheduler(pid);
    if (policy < 0)
        return ChildPriority::Unknown;
    if (policy == SCHED_RR || policy == SCHED_FIFO)
        return ChildPriority::RealTime;
    errno = 0;
    int childNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (childNice == -1 && errno != 0)
        return ChildPriority::Unknown;
    errno = 0;
    int ownNice = ::getpriority(PRIO_PROCESS, 0);
    if (ownNice == -1 && errno != 0)
        return ChildPriority::Unknown;
    return childNice < ownNice ? ChildPriority::RaisedNice : ChildPriority::Normal;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string LastPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The children that RunCaptured started and that have not been reaped yet,
// each with the name it was started under. A child stays in this list until
// just before it is reaped, so its process id is still its own whenever
// KillProcess finds it here.
struct OwnChild {
    pid_t pid;
    std::string imageName; // lower case
};
std::mutex ownChildrenMutex;
std::vector<OwnChild> ownChildren;

void ForgetAndReap(pid_t pid)
{
    {
        std::lock_guard lock(ownChildrenMutex);
        std::erase_if(ownChildren, [pid](const OwnChild& child) { return child.pid == pid; });
    }
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
}

// True once the child has ended, which `info` then tells; it is left
// unreaped. True also when there is nothing to wait for (info.si_pid is 0 then).
bool HasEnded(pid_t pid, siginfo_t& info, bool block)
{
    for (;;) {
        info = siginfo_t{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
            return block || info.si_pid == pid;
        if (errno != EINTR)
            return true;
    }
}

std::string SignalName(int signalNumber)
{
    if (const char* abbreviation = ::sigabbrev_np(signalNumber))
        return std::string("SIG") + abbreviation;
    return {};
}

ChildEnd EndOf(const siginfo_t& info)
{
    ChildEnd end;
    if (info.si_code == CLD_EXITED) {
        end.way = ChildEnd::Way::Exited;
        end.number = info.si_status;
    } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        end.way = ChildEnd::Way::Signalled;
        end.number = info.si_status;
        end.detail = SignalName(info.si_status);
    }
    return end;
}

// How long a child whose output has ended may take to end before it is left
// to a thread of its own (its end then unknown).
constexpr auto EndGrace = std::chrono::seconds(5);

// Reaps the child and, when asked, tells how it ended. Only a child whose
// end is wanted is waited for here, and only for EndGrace; one that runs on
// is waited for by a thread of its own.
void Settle(pid_t pid, ChildEnd* end)
{
    siginfo_t info{};
    const auto deadline = std::chrono::steady_clock::now() + EndGrace;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (HasEnded(pid, info, false)) {
            if (end && info.si_pid == pid)
                *end = EndOf(info);
            ForgetAndReap(pid);
            return;
        }
        if (!end || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    try {
        std::thread([pid] {
            siginfo_t ignored{};
            HasEnded(pid, ignored, true);
            ForgetAndReap(pid);
        }).detach();
    } catch (...) {
        // No thread to be had: wait here rather than leave a zombie.
        HasEnded(pid, info, true);
        ForgetAndReap(pid);
    }
}

// Closes the read end and reaps the child however the read loop ends.
struct RunningChild {
    pid_t pid;
    int readFd;
    ChildEnd* end;
    ~RunningChild()
    {
        CloseQuietly(readFd);
        Settle(pid, end);
    }
};

ChildEnd NotStarted(int error)
{
    ChildEnd end;
    end.way = ChildEnd::Way::NotStarted;
    end.detail = std::strerror(error);
    return end;
}

} // namespace

std::string PassedFileArgument(const std::string&) { return "/dev/fd/" + std::to_string(PassedDescriptor); }

bool RunCaptured(const ProcessRun& run, const std::function<void(std::string_view bytes)>& onRead,
                 ChildPriority* priority, ChildEnd* end)
{
    if (priority)
        *priority = ChildPriority::Unknown;
    ChildEnd unused;
    ChildEnd& ended = end ? *end : unused;
    ended = ChildEnd{};
    if (run.argv.empty() || run.argv.front().empty()) {
        ended = NotStarted(ENOENT);
        return false;
    }

    ChildPlan plan;
    plan.candidates = ExecCandidates(run.argv.front());
    for (const std::string& argument : run.argv)
        plan.argv.push_back(const_cast<char*>(argument.c_str()));
    plan.argv.push_back(nullptr);
    if (!run.stdoutFile.empty()) {
        plan.stdoutFile = run.stdoutFile.c_str();
        plan.stdoutFileError = run.argv.front() + ": cannot create " + run.stdoutFile + "\n";
    }
    plan.realTimePriority = ::sched_get_priority_min(SCHED_RR);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        plan.highestFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));

    int output[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ended = NotStarted(errno);
        return false;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ended = NotStarted(errno);
        CloseQuietly(output[0]);
        CloseQuietly(output[1]);
        return false;
    }
    plan.nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    plan.passedFd = run.passedDescriptor;
    plan.pipeWrite = output[1];
    plan.errorWrite = errorPipe[1];
    auto closeAll = [&] {
        CloseQuietly(output[0]);
        CloseQuietly(output[1]);
        CloseQuietly(errorPipe[0]);
        CloseQuietly(errorPipe[1]);
        CloseQuietly(plan.nullFd);
    };
    if (plan.nullFd < 0) {
        ended = NotStarted(errno);
        closeAll();
        return false;
    }

    plan.parent = ::getpid();
    // Recorded from the fork on, so that KillProcess finds it at any moment of its start.
    std::unique_lock recording(ownChildrenMutex);
    const pid_t pid = ForkOnLastingThread([&plan] { RunChild(plan); });
    if (pid < 0) {
        ended = NotStarted(errno);
        recording.unlock();
        closeAll();
        return false;
    }
    ownChildren.push_back({pid, LowerAscii(LastPart(run.argv.front()))});
    recording.unlock();

    CloseQuietly(output[1]);
    CloseQuietly(errorPipe[1]);
    CloseQuietly(plan.nullFd);

    // The error pipe closes at a successful exec; before that the child sends errno.
    int execError = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    CloseQuietly(errorPipe[0]);
    if (got > 0) {
        ended = NotStarted(execError);
        CloseQuietly(output[0]);
        ForgetAndReap(pid);
        return false;
    }

    RunningChild child{pid, output[0], end};
    output[0] = -1;
    if (priority)
        *priority = PriorityOf(pid);

    char buffer[ReadSize];
    for (;;) {
        ssize_t count = ::read(child.readFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (onRead)
            onRead(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    return true;
}

namespace {

// The executable file name of a process: the last part of /proc/PID/exe, or
// its comm when the link cannot be read (another user's process, a kernel thread).
std::string ImageNameOf(const std::string& pidText)
{
    std::string base = "/proc/" + pidText;
    char target[4096];
    ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target);
    if (length > 0) {
        std::string path(target, static_cast<std::size_t>(length));
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return LastPart(path);
    }
    int fd = ::open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char comm[64];
    ssize_t got = ::read(fd, comm, sizeof comm);
    ::close(fd);
    if (got <= 0)
        return {};
    std::string name(comm, static_cast<std::size_t>(got));
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The first word of a process's command line; "" when it cannot be read.
std::string FirstArgument(const std::string& base)
{
    int fd = ::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return {};
    buffer[got] = '\0';
    return buffer;
}

// Whether a process of this user runs `encoder`: its executable is that file
// (a patched encoder build in its place), or it was started as that file and
// runs what the file ran (the adapter execs the stock encoder and keeps its
// first argument), the first argument taken against the process's own
// current directory.
bool RunsEncoder(const std::string& pidText, const struct stat& encoder)
{
    const std::string base = "/proc/" + pidText;
    struct stat about {};
    if (::stat(base.c_str(), &about) != 0 || about.st_uid != ::geteuid())
        return false;
    if (::stat((base + "/exe").c_str(), &about) == 0 && SameFile(about, encoder))
        return true;
    const std::string first = FirstArgument(base);
    if (first.empty())
        return false;
    const std::string started = first.front() == '/' ? first : base + "/cwd/" + first;
    return ::stat(started.c_str(), &about) == 0 && SameFile(about, encoder);
}

} // namespace

void KillProcess(const std::string& encoder)
{
    if (encoder.empty())
        return;
    const std::string wanted = LowerAscii(LastPart(encoder));
    if (wanted.empty())
        return;
    std::vector<pid_t> own;
    {
        std::lock_guard lock(ownChildrenMutex);
        for (const OwnChild& child : ownChildren) {
            if (child.imageName != wanted)
                continue;
            ::kill(child.pid, SIGKILL);
            own.push_back(child.pid);
        }
    }

    // An encoder of this folder that an earlier start left behind.
    struct stat file {};
    if (::stat(encoder.c_str(), &file) != 0)
        return;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        char* end = nullptr;
        long pid = std::strtol(name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        if (std::find(own.begin(), own.end(), static_cast<pid_t>(pid)) != own.end())
            continue;
        if (LowerAscii(ImageNameOf(name)) == wanted && RunsEncoder(name, file))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ::closedir(proc);
}

} // namespace tachyra
