#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace tachyra {

ThreadPriorityBoost::ThreadPriorityBoost()
{
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &oldPolicy_, &old) != 0)
        return;
    oldPriority_ = old.sched_priority;
    // The child gets the lowest real-time priority; one above it is enough.
    sched_param raised{};
    raised.sched_priority = sched_get_priority_min(SCHED_RR) + 1;
    if (oldPolicy_ == SCHED_RR && oldPriority_ >= raised.sched_priority)
        return;
    raised_ = pthread_setschedparam(pthread_self(), SCHED_RR, &raised) == 0;
}

ThreadPriorityBoost::~ThreadPriorityBoost()
{
    if (!raised_)
        return;
    sched_param old{};
    old.sched_priority = oldPriority_;
    pthread_setschedparam(pthread_self(), oldPolicy_, &old);
}

} // namespace tachyra
