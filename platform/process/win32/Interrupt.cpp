#include "platform/process/Interrupt.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <windows.h>

namespace tachyra {

// What a console program reports when Ctrl-C or the console's end stopped it.
int InterruptExitStatus(InterruptKind) { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

namespace {

// Windows calls the control handler on a thread of its own for each event;
// it only queues the request, and the watch's thread does the rest.
std::mutex watchMutex;
std::condition_variable watchWake;
std::deque<InterruptKind> pending;
bool watching = false;
bool ending = false;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    std::unique_lock lock(watchMutex);
    if (!watching)
        return FALSE;
    pending.push_back(event == CTRL_C_EVENT ? InterruptKind::Interrupt : InterruptKind::Terminate);
    watchWake.notify_all();
    // The console's end, a log-off or a shutdown ends the process as soon as
    // this returns: give the program a moment to wind down first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        watchWake.wait_for(lock, std::chrono::seconds(4), [] { return !watching; });
    return TRUE;
}

} // namespace

struct InterruptWatch::State {
    std::function<void(InterruptKind)> onInterrupt;
    std::thread thread;
};

// A write to a pipe without a reader fails on Windows and ends nothing: there
// is no output to watch.
InterruptWatch::InterruptWatch(std::function<void(InterruptKind kind)> onInterrupt, bool)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.onInterrupt = std::move(onInterrupt);
    {
        std::lock_guard lock(watchMutex);
        watching = true;
        ending = false;
        pending.clear();
    }
    s.thread = std::thread([&s] {
        std::unique_lock lock(watchMutex);
        for (;;) {
            watchWake.wait(lock, [] { return ending || !pending.empty(); });
            if (pending.empty())
                return; // the watch ends
            InterruptKind kind = pending.front();
            pending.pop_front();
            lock.unlock();
            if (s.onInterrupt)
                s.onInterrupt(kind);
            lock.lock();
        }
    });
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch()
{
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    {
        std::lock_guard lock(watchMutex);
        watching = false;
        ending = true;
    }
    watchWake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
    std::lock_guard lock(watchMutex);
    pending.clear();
    ending = false;
}

} // namespace tachyra
