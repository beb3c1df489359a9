#pragma once
// Ctrl-C, termination requests and the end of the terminal (a hang-up). While
// a watch lives they no longer end the program at once: each one calls the
// handler on the watch's own thread, and the program winds down in its own way.
#include <functional>
#include <memory>

namespace tachyra {

enum class InterruptKind { Interrupt, Terminate, Hangup };  // Ctrl-C; a request to terminate; the terminal closed

// The exit status by which a program reports that this request ended it.
int InterruptExitStatus(InterruptKind kind);

class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void(InterruptKind kind)> onInterrupt);
    ~InterruptWatch();  // the earlier handling comes back
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tachyra
