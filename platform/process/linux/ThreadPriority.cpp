#include "platform/process/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace tachyra {

struct ThreadPriorityBoost::Earlier {
    int policy = 0;
    sched_param parameters{};
};

ThreadPriorityBoost::ThreadPriorityBoost()
{
    auto earlier = std::make_unique<Earlier>();
    if (pthread_getschedparam(pthread_self(), &earlier->policy, &earlier->parameters) != 0)
        return;
    // The child gets the lowest real-time priority; one above it is enough.
    sched_param raised{};
    raised.sched_priority = sched_get_priority_min(SCHED_RR) + 1;
    if (earlier->policy == SCHED_RR && earlier->parameters.sched_priority >= raised.sched_priority)
        return;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &raised) == 0)
        earlier_ = std::move(earlier);
}

ThreadPriorityBoost::~ThreadPriorityBoost()
{
    if (earlier_)
        pthread_setschedparam(pthread_self(), earlier_->policy, &earlier_->parameters);
}

} // namespace tachyra
