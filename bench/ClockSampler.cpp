/*
 * Polls the processor clocks on its own thread between start() and stop(), folding the readings
 * into one minimum, maximum and mean. controlMutex_ makes start() and stop() take turns; mutex_
 * guards the summary and stop flag shared with the sampling thread. stop() hands the summary over
 * and leaves an empty one.
 */
#include "bench/ClockSampler.h"

#include "platform/process/ThreadPriority.h"

#include <algorithm>
#include <utility>

namespace tachyra {

void ClockSummary::add(const std::vector<double>& clocksMHz)
{
    ++readings_;
    for (const double mhz : clocksMHz) {
        min_ = values_ == 0 ? mhz : std::min(min_, mhz);
        max_ = values_ == 0 ? mhz : std::max(max_, mhz);
        sum_ += mhz;
        ++values_;
    }
}

void ClockSummary::add(const ClockSummary& other)
{
    // An empty summary's min_ and max_ stand for no reading and would distort the range.
    if (other.values_ > 0) {
        min_ = values_ == 0 ? other.min_ : std::min(min_, other.min_);
        max_ = values_ == 0 ? other.max_ : std::max(max_, other.max_);
    }
    readings_ += other.readings_;
    values_ += other.values_;
    sum_ += other.sum_;
}

double ClockSummary::meanMHz() const
{
    return values_ == 0 ? 0 : static_cast<double>(sum_ / static_cast<long double>(values_));
}

ClockSampler::ClockSampler(std::string root, std::chrono::milliseconds interval)
    : reader_(std::move(root)), interval_(interval)
{
}

ClockSampler::~ClockSampler() { stop(); }

void ClockSampler::start()
{
    std::lock_guard control(controlMutex_);
    if (thread_.joinable() || reader_.source() == ClockSource::None)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        summary_ = ClockSummary{};
    }
    thread_ = std::thread([this] { sample(); });
}

ClockSummary ClockSampler::stop()
{
    std::lock_guard control(controlMutex_);
    // A repeated stop gives zero readings, so BenchmarkSession::runBody keeps the summary that
    // encodeEnded already took.
    if (!thread_.joinable())
        return {};
    {
        // Released before the join, because sample() needs mutex_ to see the flag and leave.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    return std::exchange(summary_, ClockSummary{});
}

void ClockSampler::sample()
{
    ThreadPriorityBoost boost;
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    // The first reading comes even when the encode is over at once.
    for (;;) {
        lock.unlock();
        const std::vector<double> clocks = reader_.read();
        lock.lock();
        summary_.add(clocks);
        // Counted from the previous deadline, so reading time adds no drift: at a 100 ms interval,
        // a 30 ms read leaves a 70 ms wait.
        next += interval_;
        if (wake_.wait_until(lock, next, [this] { return stopping_; }))
            break;
    }
}

} // namespace tachyra
