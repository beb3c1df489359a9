#pragma once
// The encoder runs at the lowest real-time priority and keeps every core busy.
// A thread that must keep up with it (reading its output, drawing it, taking
// an Abort click) runs one step above it for as long as the boost lives, when
// the system allows that; otherwise nothing changes.
namespace tachyra {

class ThreadPriorityBoost {
public:
    ThreadPriorityBoost();   // raises the calling thread
    ~ThreadPriorityBoost();  // gives it back its earlier priority (same thread)
    ThreadPriorityBoost(const ThreadPriorityBoost&) = delete;
    ThreadPriorityBoost& operator=(const ThreadPriorityBoost&) = delete;
    bool raised() const { return raised_; }

private:
    bool raised_ = false;
    int oldPolicy_ = 0;
    int oldPriority_ = 0;
};

} // namespace tachyra
