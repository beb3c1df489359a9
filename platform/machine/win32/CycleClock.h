#pragma once
// The Windows sources of the cycle-counting clock measurement, so that the
// Windows tests can drive it with a counter that does not tick steadily (a
// processor without an invariant cycle counter) as well as with the real ones.
#include "platform/machine/CycleClock.h"

namespace tachyra {

// The processor's cycle counter and QueryPerformanceCounter.
CycleClockSources SystemCycleClock();

// CPUID: whether there is a cycle counter at all, and whether it ticks at one
// rate whatever the processor's clock does.
bool HasCycleCounter();
bool HasInvariantCycleCounter();

} // namespace tachyra
