#include "platform/Process.h"
#include "common/Text.h"

#include "platform/linux/LastingThread.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
    std::string stdoutFileError;  // written to standard error when the file cannot be made
    int nullFd = -1;
    int pipeWrite = -1;
    int errorWrite = -1;
    int realTimePriority = 0;
    int highestFd = 1024;
    pid_t parent = -1;  // this program, as it was before fork
};

// Moves a descriptor above the standard three so that the dup2 calls below
// cannot overwrite it.
int AboveStandard(int fd)
{
    if (fd > 2)
        return fd;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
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
    if (errorWrite < 0 || pipeWrite < 0 || nullFd < 0)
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

    // Every other descriptor closes at exec; the error pipe stays open until then.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= plan.highestFd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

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

// Reaps the child without blocking the caller: a child that closed its
// output but runs on is waited for by a thread of its own.
void Reap(pid_t pid)
{
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done != 0)
        return;
    try {
        std::thread([pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to be had: wait here rather than leave a zombie.
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
}

// Closes the read end and reaps the child however the read loop ends.
struct RunningChild {
    pid_t pid;
    int readFd;
    ~RunningChild()
    {
        CloseQuietly(readFd);
        Reap(pid);
    }
};

} // namespace

bool RunCaptured(const ProcessRun& run, const std::function<void(std::string_view bytes)>& onRead,
                 ChildPriority* priority)
{
    if (priority)
        *priority = ChildPriority::Unknown;
    if (run.argv.empty() || run.argv.front().empty())
        return false;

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
    if (::pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        CloseQuietly(output[0]);
        CloseQuietly(output[1]);
        return false;
    }
    plan.nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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
        closeAll();
        return false;
    }

    plan.parent = ::getpid();
    const pid_t pid = ForkOnLastingThread([&plan] { RunChild(plan); });
    if (pid < 0) {
        closeAll();
        return false;
    }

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
        CloseQuietly(output[0]);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return false;
    }

    RunningChild child{pid, output[0]};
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

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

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
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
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

} // namespace

void KillProcess(const std::string& imageName)
{
    if (imageName.empty())
        return;
    const std::string wanted = LowerAscii(imageName);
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
        if (LowerAscii(ImageNameOf(name)) == wanted)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ::closedir(proc);
}

} // namespace tachyra
