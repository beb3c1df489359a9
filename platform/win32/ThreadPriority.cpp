#include "platform/ThreadPriority.h"

#include <windows.h>

namespace tachyra {

// The encoder's process runs in the real-time class, which no thread of a
// normal-class process can pass; time-critical is as high as a thread alone
// can go, above every other normal-class thread.
ThreadPriorityBoost::ThreadPriorityBoost()
{
    int old = ::GetThreadPriority(::GetCurrentThread());
    if (old == THREAD_PRIORITY_ERROR_RETURN || old >= THREAD_PRIORITY_TIME_CRITICAL)
        return;
    oldPriority_ = old;
    raised_ = ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

ThreadPriorityBoost::~ThreadPriorityBoost()
{
    if (raised_)
        ::SetThreadPriority(::GetCurrentThread(), oldPriority_);
}

} // namespace tachyra
