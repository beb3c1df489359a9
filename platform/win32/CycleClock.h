#pragma once
// The processor clock measured by counting cycles against a reference clock,
// with the sources handed in so that the Windows tests can drive it with a
// counter that does not tick steadily (a processor without an invariant
// cycle counter) as well as with the real ones.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tachyra {

struct CycleClockSources {
    std::function<std::uint64_t()> cycles;       // the cycle counter
    std::function<std::int64_t()> nanoseconds;   // the reference clock
    std::function<void(std::chrono::milliseconds)> wait;
};

// The median of three intervals' cycles per microsecond, rounded; 0 when the
// reference clock does not advance.
std::int64_t MeasureCycleMHz(const CycleClockSources& sources, std::chrono::milliseconds interval);

// The processor's cycle counter and QueryPerformanceCounter.
CycleClockSources SystemCycleClock();

// CPUID: whether there is a cycle counter at all, and whether it ticks at one
// rate whatever the processor's clock does.
bool HasCycleCounter();
bool HasInvariantCycleCounter();

// Whether `windowsFolder` (without a trailing separator) has a "SysWOW64" folder.
bool HasSysWow64(const std::string& windowsFolder);

} // namespace tachyra
