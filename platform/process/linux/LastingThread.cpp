#include "platform/process/linux/LastingThread.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace tachyra {

namespace {

struct ForkRequest {
    const std::function<void()>* inChild = nullptr;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
};

struct LastingThread {
    std::mutex oneAtATime;
    std::mutex mutex;
    std::condition_variable wake;
    ForkRequest* request = nullptr;
    bool started = false;
};

// Never destroyed: its thread still waits on it while the program exits.
LastingThread& Lasting()
{
    static LastingThread* const lasting = new LastingThread;
    return *lasting;
}

[[noreturn]] void Child(const std::function<void()>& inChild)
{
    inChild();
    ::_exit(127);
}

void Serve(LastingThread& lasting)
{
    std::unique_lock lock(lasting.mutex);
    for (;;) {
        lasting.wake.wait(lock, [&lasting] { return lasting.request && !lasting.request->done; });
        ForkRequest& request = *lasting.request;
        request.pid = ::fork();
        if (request.pid == 0)
            Child(*request.inChild);
        request.error = errno;
        request.done = true;
        lasting.wake.notify_all();
    }
}

} // namespace

pid_t ForkOnLastingThread(const std::function<void()>& inChild)
{
    LastingThread& lasting = Lasting();
    std::lock_guard oneAtATime(lasting.oneAtATime);
    std::unique_lock lock(lasting.mutex);
    if (!lasting.started) {
        try {
            std::thread([&lasting] { Serve(lasting); }).detach();
            lasting.started = true;
        } catch (...) {
            // No thread to be had: fork here; the child then ends with this thread.
            lock.unlock();
            const pid_t pid = ::fork();
            if (pid == 0)
                Child(inChild);
            return pid;
        }
    }
    ForkRequest request;
    request.inChild = &inChild;
    lasting.request = &request;
    lasting.wake.notify_all();
    lasting.wake.wait(lock, [&request] { return request.done; });
    lasting.request = nullptr;
    errno = request.error;
    return request.pid;
}

} // namespace tachyra
