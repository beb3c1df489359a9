/*
 * Keeps posted calls in a queue guarded by one mutex; other threads may add to it, while the
 * thread that built the object takes calls out and runs them.
 */
#include "ui/HeadlessUiThread.h"

#include <utility>

namespace tachyra {

HeadlessUiThread::HeadlessUiThread() : owner_(std::this_thread::get_id()) {}

void HeadlessUiThread::post(std::function<void()> f)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(f));
        ++posted_;
    }
    wake_.notify_all();
}

void HeadlessUiThread::processEvents()
{
    std::unique_lock lock(mutex_);
    // With 5 posted and 3 taken, this runs two calls; one that they post stays for a later round,
    // so a call that posts itself again cannot hold the loop here.
    const unsigned long long pendingUpTo = posted_;
    while (taken_ < pendingUpTo && runOne(lock)) {
    }
}

void HeadlessUiThread::waitForEvent()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty(); });
    runOne(lock);
}

bool HeadlessUiThread::isUiThread() const { return std::this_thread::get_id() == owner_; }

bool HeadlessUiThread::runOne(std::unique_lock<std::mutex>& lock)
{
    if (queue_.empty())
        return false;
    std::function<void()> f = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    // Run without the lock: the call may post, or handle events itself.
    lock.unlock();
    f();
    lock.lock();
    return true;
}

} // namespace tachyra
