#pragma once
// The processors' clock while the encoder runs: a thread of its own reads the
// kernel's per-processor clock about four times a second from start() to
// stop(). It runs one step above the real-time encoder, or it would get no
// processor time until the encode has ended; a reading costs a few reads of
// small kernel files, nothing the encoder could measure.
#include "platform/machine/RunConditions.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tachyra {

// Minimum, mean and maximum over every processor of every reading.
class ClockSummary {
public:
    void add(const std::vector<double>& clocksMHz); // one reading
    void add(const ClockSummary& other);
    bool available() const { return values_ > 0; }
    std::size_t readings() const { return readings_; }
    double minMHz() const { return min_; }
    double meanMHz() const;
    double maxMHz() const { return max_; }

private:
    std::size_t readings_ = 0;
    std::size_t values_ = 0;
    long double sum_ = 0;
    double min_ = 0;
    double max_ = 0;
};

class ClockSampler {
public:
    static constexpr std::chrono::milliseconds Interval{250};

    // `root` as for the kernel readings: "" is this machine.
    explicit ClockSampler(std::string root = {}, std::chrono::milliseconds interval = Interval);
    ~ClockSampler();
    ClockSampler(const ClockSampler&) = delete;
    ClockSampler& operator=(const ClockSampler&) = delete;

    ClockSource source() const { return reader_.source(); }
    // Reads at once, then every interval, into a fresh summary. Any thread.
    void start();
    // Ends the readings and gives their summary; an empty one when it was not
    // running. Any thread.
    ClockSummary stop();

private:
    void sample();

    ProcessorClockReader reader_;
    std::chrono::milliseconds interval_;
    std::mutex controlMutex_; // start and stop, one at a time
    std::thread thread_;
    std::mutex mutex_; // what the sampling thread shares
    std::condition_variable wake_;
    bool stopping_ = false;
    ClockSummary summary_;
};

} // namespace tachyra
