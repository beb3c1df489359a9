#pragma once
// The processor clock measured by counting cycles against a reference clock,
// with the sources handed in so that each system brings its own counter and
// clock, and tests can drive it with a counter that does not tick steadily.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tachyra {

struct CycleClockSources {
    std::function<std::uint64_t()> cycles;     // the cycle counter
    std::function<std::int64_t()> nanoseconds; // the reference clock
    std::function<void(std::chrono::milliseconds)> wait;
};

// The median of three intervals' cycles per microsecond, rounded; 0 when the
// reference clock does not advance.
std::int64_t MeasureCycleMHz(const CycleClockSources& sources, std::chrono::milliseconds interval);

} // namespace tachyra
