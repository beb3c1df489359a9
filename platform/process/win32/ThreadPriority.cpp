#include "platform/process/ThreadPriority.h"

#include <windows.h>

namespace tachyra {

struct ThreadPriorityBoost::Earlier {
    int priority = 0;
};

// The encoder's process runs in the real-time class, which no thread of a
// normal-class process can pass; time-critical is as high as a thread alone
// can go, above every other normal-class thread.
ThreadPriorityBoost::ThreadPriorityBoost()
{
    const int old = ::GetThreadPriority(::GetCurrentThread());
    if (old == THREAD_PRIORITY_ERROR_RETURN || old >= THREAD_PRIORITY_TIME_CRITICAL)
        return;
    if (::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0)
        earlier_ = std::make_unique<Earlier>(Earlier{old});
}

ThreadPriorityBoost::~ThreadPriorityBoost()
{
    if (earlier_)
        ::SetThreadPriority(::GetCurrentThread(), earlier_->priority);
}

} // namespace tachyra
