#pragma once
// A background task: its body runs on a worker thread of its own; a start
// while an instance still runs does nothing. An error that escapes the body is
// shown in an error box from the UI thread while the worker waits. When a body
// has returned, its finish processing runs on the UI thread and, when no
// instance is left, OnFinishAll (errors escaping it are ignored).
#include "ui/UiThread.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tachyra {

class BackgroundTask {
public:
    using Body = std::function<void()>;

    BackgroundTask(UiThread& ui, Body onExecute, std::function<void()> onFinishAll = {});
    // At exit: asks every instance to stop and waits, handling finish processing.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts an instance unless one still runs; true when one was started.
    bool start();
    // Marks every running instance as asked to stop.
    void stop();
    // The stop flag. On an instance's own thread: that instance's flag.
    // Elsewhere: set when no instance runs or every running one was asked to stop.
    bool terminated() const;
    // True while at least one instance has not finished (its finish processing
    // on the UI thread not yet done).
    bool running() const;
    // Handles UI events one at a time, sleeping until the next, while an
    // instance runs. UI thread only.
    void waitFor();

private:
    struct Instance;
    void runBody(Instance* instance); // on the instance's own thread
    void finish(Instance* instance);

    UiThread& ui_;
    Body onExecute_;
    std::function<void()> onFinishAll_;
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Instance>> instances_;
};

} // namespace tachyra
