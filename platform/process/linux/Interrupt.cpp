#include "platform/process/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tachyra {

namespace {

int SignalOf(InterruptKind kind)
{
    switch (kind) {
    case InterruptKind::Interrupt:
        return SIGINT;
    case InterruptKind::Hangup:
        return SIGHUP;
    case InterruptKind::OutputClosed:
        return SIGPIPE;
    case InterruptKind::Terminate:
        break;
    }
    return SIGTERM;
}

InterruptKind KindOf(int signalNumber)
{
    if (signalNumber == SIGINT)
        return InterruptKind::Interrupt;
    if (signalNumber == SIGPIPE)
        return InterruptKind::OutputClosed;
    return signalNumber == SIGHUP ? InterruptKind::Hangup : InterruptKind::Terminate;
}

// SIGPIPE comes from a write to any pipe or socket without a reader; only
// standard output's counts. Its write end reports an error once the reader is gone.
bool StandardOutputClosed()
{
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace

int InterruptExitStatus(InterruptKind kind) { return 128 + SignalOf(kind); }

namespace {

// The write end of the running watch's pipe. A signal handler may do little
// more than write(2): it sends the signal's number and the watch's thread
// does the rest.
std::atomic<int> WakeFd{-1};

extern "C" void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = WakeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

// A signal that was ignored when the watch began stays ignored: whoever
// started the program asked for that (nohup ignores SIGHUP, a shell ignores
// SIGINT for a job it runs in the background). `previous` gets the handling
// that the end of the watch puts back.
void WatchUnlessIgnored(int signalNumber, const struct sigaction& action, struct sigaction& previous)
{
    if (::sigaction(signalNumber, nullptr, &previous) == 0 && !(previous.sa_flags & SA_SIGINFO) &&
        previous.sa_handler == SIG_IGN)
        return;
    ::sigaction(signalNumber, &action, &previous);
}

} // namespace

struct InterruptWatch::State {
    int pipe[2] = {-1, -1};
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousHup {};
    struct sigaction previousPipe {};
    bool watchOutput = false;
    std::atomic<bool> outputClosed{false};
    std::function<void(InterruptKind)> onInterrupt;
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void(InterruptKind kind)> onInterrupt, bool watchOutput)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.onInterrupt = std::move(onInterrupt);
    s.watchOutput = watchOutput;
    if (::pipe2(s.pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the pipe for interrupt requests");
    // A flood of signals must never block the handler: extra bytes are dropped.
    ::fcntl(s.pipe[1], F_SETFL, ::fcntl(s.pipe[1], F_GETFL) | O_NONBLOCK);
    WakeFd.store(s.pipe[1]);

    s.thread = std::thread([&s] {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t got = ::read(s.pipe[0], &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || byte == 0)
                return; // the watch ends
            if (byte == SIGPIPE) {
                // Nothing more can be shown there: later writes fail quietly,
                // also once the watch has ended.
                if (s.outputClosed || !StandardOutputClosed())
                    continue;
                s.outputClosed = true;
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                sigemptyset(&ignore.sa_mask);
                ::sigaction(SIGPIPE, &ignore, nullptr);
            }
            if (s.onInterrupt)
                s.onInterrupt(KindOf(byte));
        }
    });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    WatchUnlessIgnored(SIGINT, action, s.previousInt);
    WatchUnlessIgnored(SIGTERM, action, s.previousTerm);
    WatchUnlessIgnored(SIGHUP, action, s.previousHup);
    if (watchOutput)
        WatchUnlessIgnored(SIGPIPE, action, s.previousPipe);
}

InterruptWatch::~InterruptWatch()
{
    State& s = *state_;
    ::sigaction(SIGINT, &s.previousInt, nullptr);
    ::sigaction(SIGTERM, &s.previousTerm, nullptr);
    ::sigaction(SIGHUP, &s.previousHup, nullptr);
    WakeFd.store(-1);
    const unsigned char end = 0;
    // The pipe may be full of unread requests; closing the write end ends the read as well.
    ssize_t ignored = ::write(s.pipe[1], &end, 1);
    (void)ignored;
    ::close(s.pipe[1]);
    if (s.thread.joinable())
        s.thread.join();
    ::close(s.pipe[0]);
    // A closed standard output stays closed: SIGPIPE stays ignored then.
    if (s.watchOutput && !s.outputClosed)
        ::sigaction(SIGPIPE, &s.previousPipe, nullptr);
}

} // namespace tachyra
