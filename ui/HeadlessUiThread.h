#pragma once
// A UI thread without widgets: an event queue served by the thread that made it.
#include "ui/UiThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tachyra {

class HeadlessUiThread : public UiThread {
public:
    HeadlessUiThread();
    void post(std::function<void()> f) override;
    void processEvents() override;
    void waitForEvent() override;
    bool isUiThread() const override;

private:
    bool runOne(std::unique_lock<std::mutex>& lock);
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    // Calls posted and calls taken so far: processEvents runs up to the
    // number posted when it began, also when a call inside it handles events.
    unsigned long long posted_ = 0;
    unsigned long long taken_ = 0;
};

} // namespace tachyra
