#pragma once
// The encoder runs at the lowest real-time priority and keeps every core busy.
// A thread that must keep up with it (reading its output, drawing it, taking
// an Abort click) runs one step above it for as long as the boost lives, when
// the system allows that; otherwise nothing changes.
#include <memory>

namespace tachyra {

class ThreadPriorityBoost {
public:
    ThreadPriorityBoost();  // raises the calling thread
    ~ThreadPriorityBoost(); // gives it back its earlier priority (same thread)
    ThreadPriorityBoost(const ThreadPriorityBoost&) = delete;
    ThreadPriorityBoost& operator=(const ThreadPriorityBoost&) = delete;
    bool raised() const { return earlier_ != nullptr; }

private:
    struct Earlier; // the thread's scheduling before the boost, as each system keeps it
    std::unique_ptr<Earlier> earlier_;
};

} // namespace tachyra
