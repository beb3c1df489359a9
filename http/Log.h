#pragma once
// The server's log on standard error. A thread of its own writes it, so that
// a reader that is slow, stuck or gone never holds up a request: the lines
// wait in a bounded queue, and what does not fit is dropped and counted (the
// count is logged once the log takes lines again). Request lines are written
// in batches, a few milliseconds after they came, so that a busy server wakes
// the writer once a batch, not once a request. Every line is written
// whole, whichever thread made it; lines written to std::cerr while the log
// runs go the same way. A message that comes again within RepeatWindow, the
// same text but for its numbers, is counted instead of written again.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tachyra::server {

class ServerLog {
public:
    static constexpr std::size_t QueueBytes = 1024 * 1024;
    static constexpr std::chrono::seconds RepeatWindow{10};

    // Starts the writer on `out` and takes over std::cerr; one at a time.
    explicit ServerLog(std::FILE* out = stderr);
    // Writes what waits, for at most DrainTime, and gives std::cerr back;
    // false when the writer is still held up by standard error.
    bool finish();
    ~ServerLog(); // finish() unless done
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    static constexpr std::chrono::seconds DrainTime{2};

    struct State;

private:
    std::shared_ptr<State> state_;
    std::streambuf* previousCerr_ = nullptr;
};

// One request's line, as it is, without its line end.
void LogRequest(std::string line);
// "tachyra-server: " and the text. Repeats are found by `shape`, by default
// the text's MessageShape; a caller gives one where the text names a sender,
// so that refusals of many senders count as one message.
void LogMessage(std::string_view text, std::string_view shape = {});

// The text with each run of digits as one '#': what makes two messages "the same".
std::string MessageShape(std::string_view text);

} // namespace tachyra::server
