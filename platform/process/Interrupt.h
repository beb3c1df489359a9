#pragma once
// Ctrl-C, termination requests and the end of the terminal (a hang-up), and
// for a watch that asks for it the end of standard output's reader (a pipe
// into a pager that quit). While a watch lives they no longer end the program
// at once: each one calls the handler on the watch's own thread, and the
// program winds down in its own way. A signal that was ignored when the watch
// began stays ignored (nohup, a background job, a launcher that ignores SIGPIPE).
#include <functional>
#include <memory>

namespace tachyra {

// Ctrl-C; a request to terminate; the terminal closed; standard output's reader went away.
enum class InterruptKind { Interrupt, Terminate, Hangup, OutputClosed };

// The exit status by which a program reports that this request ended it.
int InterruptExitStatus(InterruptKind kind);

class InterruptWatch {
public:
    // `watchOutput`: a write to standard output after its reader went away
    // (SIGPIPE) calls the handler with OutputClosed, once, in place of ending
    // the program; from then on such writes only fail, also after the watch.
    explicit InterruptWatch(std::function<void(InterruptKind kind)> onInterrupt, bool watchOutput = false);
    ~InterruptWatch(); // the earlier handling comes back
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tachyra
