#include "http/Log.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>
#include <unordered_map>

namespace tachyra::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view Prefix = "tachyra-server: ";
// Messages of this many shapes are followed for repeats; others pass as they come.
constexpr std::size_t FollowedShapes = 256;
// How long the writer lets lines gather before it writes them, unless they
// reach GatherBytes first.
constexpr std::chrono::milliseconds GatherTime{5};
constexpr std::size_t GatherBytes = ServerLog::QueueBytes / 4;

} // namespace

struct ServerLog::State {
    explicit State(std::FILE* out) : out(out) {}

    struct Repeat {
        std::string first; // the line that was written
        Clock::time_point since;
        std::size_t more = 0; // like it since, not written
    };

    std::FILE* const out;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::string> lines; // each with its line end
    std::size_t bytes = 0;
    std::size_t dropped = 0; // not taken since the last note of it
    std::unordered_map<std::string, Repeat> repeats;
    bool failing = false; // the last write did not go through
    bool stopping = false;
    bool finished = false; // the writer is done

    // Under the lock.
    void queue(std::string line)
    {
        line += '\n';
        if (bytes + line.size() > QueueBytes) {
            ++dropped;
            return;
        }
        bytes += line.size();
        lines.push_back(std::move(line));
    }

    void queueSummary(const Repeat& repeat, Clock::time_point now)
    {
        const auto seconds =
            std::chrono::ceil<std::chrono::seconds>(std::min<Clock::duration>(now - repeat.since, RepeatWindow));
        std::string text = repeat.first.starts_with(Prefix) ? repeat.first.substr(Prefix.size()) : repeat.first;
        queue(std::string(Prefix) + "the same again " + std::to_string(repeat.more) + " time(s) in " +
              std::to_string(std::max<long long>(1, seconds.count())) + " s: " + text);
    }

    void message(std::string line, std::string shape)
    {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(mutex);
            const auto known = repeats.find(shape);
            if (known != repeats.end()) {
                Repeat& repeat = known->second;
                if (now - repeat.since < RepeatWindow) {
                    ++repeat.more;
                    return;
                }
                if (repeat.more > 0)
                    queueSummary(repeat, now);
                repeat = {line, now, 0};
            } else if (repeats.size() < FollowedShapes) {
                repeats.emplace(std::move(shape), Repeat{line, now, 0});
            }
            queue(std::move(line));
        }
        wake.notify_one();
    }

    // The writer is woken for the first line after it took the last ones, and
    // when the lines that wait grow large; else it gathers them for
    // GatherTime, so that a busy server pays for one wake-up and one write a
    // batch instead of one a request.
    void request(std::string line)
    {
        bool wakeWriter;
        {
            std::lock_guard lock(mutex);
            const bool first = lines.empty();
            const std::size_t before = bytes;
            queue(std::move(line));
            wakeWriter = first || (before < GatherBytes && bytes >= GatherBytes);
        }
        if (wakeWriter)
            wake.notify_one();
    }

    // Under the lock: the counts of repeats whose window is over.
    void summarizeRepeats(Clock::time_point now, bool all)
    {
        for (auto it = repeats.begin(); it != repeats.end();) {
            if (all || now - it->second.since >= RepeatWindow) {
                if (it->second.more > 0)
                    queueSummary(it->second, now);
                it = repeats.erase(it);
            } else {
                ++it;
            }
        }
    }

    void write()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // After a failed write the note of what was dropped waits for new
            // lines or a second, so that a reader that is gone costs no spinning.
            wake.wait_for(lock, std::chrono::seconds(1),
                          [&] { return stopping || !lines.empty() || (dropped > 0 && !failing); });
            if (!lines.empty() && !stopping)
                wake.wait_for(lock, GatherTime, [&] { return stopping || bytes >= GatherBytes; });
            summarizeRepeats(Clock::now(), stopping);
            if (lines.empty() && (dropped == 0 || stopping)) {
                if (stopping)
                    break;
                failing = false;
                continue;
            }
            std::string text;
            if (dropped > 0)
                text = std::string(Prefix) + std::to_string(dropped) +
                       " log line(s) dropped: standard error did not take them in time\n";
            const std::size_t taken = lines.size() + (dropped > 0 ? 1 : 0);
            dropped = 0;
            // Joined outside the lock, which every request takes.
            std::deque<std::string> batch;
            batch.swap(lines);
            bytes = 0;
            lock.unlock();
            for (const std::string& line : batch)
                text += line;
            // The only writer: a stuck reader holds up this thread alone.
            const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
            if (!written)
                std::clearerr(out);
            lock.lock();
            failing = !written;
            if (!written)
                dropped += taken;
            if (stopping && lines.empty())
                break;
        }
        finished = true;
        idle.notify_all();
    }
};

namespace {

// The log that runs; lines go straight to standard error without one.
std::atomic<ServerLog::State*> Running{nullptr};

void Direct(std::string line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// std::cerr's characters, each thread's collected until its line ends.
class LineCollector : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char character = traits_type::to_char_type(c);
            xsputn(&character, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        thread_local std::string pending;
        for (std::streamsize i = 0; i < size; ++i) {
            if (text[i] != '\n') {
                pending += text[i];
                continue;
            }
            if (ServerLog::State* log = Running.load())
                log->message(pending, MessageShape(pending));
            else
                Direct(std::move(pending));
            pending.clear();
        }
        return size;
    }
};

LineCollector Collector;

} // namespace

std::string MessageShape(std::string_view text)
{
    std::string shape;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            if (shape.empty() || shape.back() != '#')
                shape += '#';
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                ++i;
        } else {
            shape += text[i];
        }
    }
    return shape;
}

ServerLog::ServerLog(std::FILE* out) : state_(std::make_shared<State>(out))
{
    std::thread([state = state_] { state->write(); }).detach();
    Running.store(state_.get());
    std::cerr.flush();
    previousCerr_ = std::cerr.rdbuf(&Collector);
}

bool ServerLog::finish()
{
    if (previousCerr_) {
        std::cerr.rdbuf(previousCerr_);
        previousCerr_ = nullptr;
        Running.store(nullptr);
    }
    // The writer holds the state: when standard error takes nothing it stays
    // blocked past the deadline, and the process ends without it.
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    return state_->idle.wait_for(lock, DrainTime, [&] { return state_->finished; });
}

ServerLog::~ServerLog() { finish(); }

void LogRequest(std::string line)
{
    if (ServerLog::State* log = Running.load())
        log->request(std::move(line));
    else
        Direct(std::move(line));
}

void LogMessage(std::string_view text, std::string_view shape)
{
    std::string line = std::string(Prefix) + std::string(text);
    if (ServerLog::State* log = Running.load())
        log->message(line, shape.empty() ? MessageShape(line) : std::string(Prefix) + std::string(shape));
    else
        Direct(std::move(line));
}

} // namespace tachyra::server
