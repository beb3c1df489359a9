#include "ui/BackgroundTask.h"

#include "ui/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace tachyra {

struct BackgroundTask::Instance {
    const BackgroundTask* owner = nullptr;
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

namespace {
// The instance whose body runs on this thread, if any.
thread_local const void* CurrentInstance = nullptr;
} // namespace

BackgroundTask::BackgroundTask(UiThread& ui, Body onExecute, std::function<void()> onFinishAll)
    : ui_(ui), onExecute_(std::move(onExecute)), onFinishAll_(std::move(onFinishAll))
{
}

BackgroundTask::~BackgroundTask()
{
    stop();
    waitFor();
}

bool BackgroundTask::start()
{
    std::lock_guard lock(mutex_);
    if (!instances_.empty())
        return false;
    auto instance = std::make_shared<Instance>();
    instance->owner = this;
    Instance* raw = instance.get();
    instances_.push_back(std::move(instance));
    // The list keeps the instance alive until its finish processing has
    // joined this thread.
    try {
        raw->thread = std::thread([this, raw] { runBody(raw); });
    } catch (...) {
        instances_.pop_back();
        throw;
    }
    return true;
}

void BackgroundTask::runBody(Instance* instance)
{
    CurrentInstance = instance;
    std::string error;
    bool failed = false;
    try {
        onExecute_();
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    } catch (...) {
        failed = true;
        error = "Unknown error";
    }
    CurrentInstance = nullptr;
    if (failed) {
        // The worker waits until the box has been dismissed.
        try {
            ui_.runAndWait([&error] { ShowErrorBox(error); });
        } catch (...) {
        }
    }
    ui_.post([this, instance] { finish(instance); });
}

void BackgroundTask::finish(Instance* instance)
{
    // start() may have been called on another thread: its store of the
    // thread handle is complete once its lock has been released.
    {
        std::lock_guard lock(mutex_);
    }
    if (instance->thread.joinable())
        instance->thread.join();
    bool noneLeft;
    {
        std::lock_guard lock(mutex_);
        instances_.remove_if([instance](const std::shared_ptr<Instance>& i) { return i.get() == instance; });
        noneLeft = instances_.empty();
    }
    if (noneLeft && onFinishAll_) {
        try {
            onFinishAll_();
        } catch (...) {
        }
    }
}

void BackgroundTask::stop()
{
    std::lock_guard lock(mutex_);
    for (const auto& instance : instances_)
        instance->stopRequested = true;
}

bool BackgroundTask::terminated() const
{
    const auto* own = static_cast<const Instance*>(CurrentInstance);
    if (own && own->owner == this)
        return own->stopRequested.load();
    std::lock_guard lock(mutex_);
    return std::all_of(instances_.begin(), instances_.end(),
                       [](const std::shared_ptr<Instance>& i) { return i->stopRequested.load(); });
}

bool BackgroundTask::running() const
{
    std::lock_guard lock(mutex_);
    return !instances_.empty();
}

void BackgroundTask::waitFor()
{
    while (running())
        ui_.waitForEvent();
}

} // namespace tachyra
