#pragma once
// The UI thread as the program logic sees it: functions posted to it run there
// one after another in the order they were posted. The desktop program puts
// this on Qt's event loop, the headless front end on an event queue of its own.
#include <atomic>
#include <functional>

namespace tachyra {

class UiThread {
public:
    virtual ~UiThread() = default;

    // Runs f later on the UI thread (first in, first out). Any thread.
    virtual void post(std::function<void()> f) = 0;
    // Runs f on the UI thread and returns when it has run. Called on the UI
    // thread it runs f at once. Exceptions thrown by f reach the caller.
    void runAndWait(const std::function<void()>& f);
    // Handles the events that are pending now (UI thread only).
    virtual void processEvents() = 0;
    // Sleeps until the next event arrives and handles it (UI thread only).
    virtual void waitForEvent() = 0;
    virtual bool isUiThread() const = 0;

    // Set once, when the main event loop has been told to end.
    bool terminating() const { return terminating_.load(); }
    void setTerminating() { terminating_ = true; }

private:
    std::atomic<bool> terminating_{false};
};

// The program's UI thread; set by the front end before any task starts.
UiThread& Ui();
void SetUi(UiThread* ui);

} // namespace tachyra
