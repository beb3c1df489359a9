#include "platform/machine/CycleClock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tachyra {

namespace {

// Cycles per microsecond over one interval. The counter is read between two
// clock readings so that the clock calls bracket it evenly at both ends.
double OneIntervalMHz(const CycleClockSources& sources, std::chrono::milliseconds length)
{
    std::int64_t before0 = sources.nanoseconds();
    std::uint64_t cycles0 = sources.cycles();
    std::int64_t after0 = sources.nanoseconds();
    sources.wait(length);
    std::int64_t before1 = sources.nanoseconds();
    std::uint64_t cycles1 = sources.cycles();
    std::int64_t after1 = sources.nanoseconds();
    double nanoseconds = static_cast<double>((before1 + after1) - (before0 + after0)) / 2.0;
    if (nanoseconds <= 0)
        return 0;
    return static_cast<double>(cycles1 - cycles0) * 1000.0 / nanoseconds;
}

} // namespace

std::int64_t MeasureCycleMHz(const CycleClockSources& sources, std::chrono::milliseconds interval)
{
    std::array<double, 3> readings{};
    for (double& reading : readings)
        reading = OneIntervalMHz(sources, interval);
    std::sort(readings.begin(), readings.end());
    return static_cast<std::int64_t>(std::llround(readings[1]));
}

} // namespace tachyra
