#include "platform/machine/MachineInfo.h"
#include "platform/machine/CycleClock.h"
#include "platform/machine/ProcessorBrand.h"
#include "platform/machine/linux/ProcessorName.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string_view>
#include <thread>

#include <sys/utsname.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define TACHYRA_HAVE_TSC 1
#endif
#if defined(__aarch64__)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#define TACHYRA_COUNT_CORE_CYCLES 1
#endif

namespace tachyra {

namespace {

// The value after ": " of the first /proc/cpuinfo line that starts with `key`.
std::string CpuinfoValue(std::string_view key)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::size_t colon = line.find(':', key.size());
        if (colon == std::string::npos)
            continue;
        // Only blanks and tabs may stand between the key and its colon.
        if (line.find_first_not_of(" \t", key.size()) != colon)
            continue;
        std::size_t start = colon + 1;
        if (start < line.size() && line[start] == ' ')
            ++start;
        return line.substr(start);
    }
    return {};
}

#if defined(TACHYRA_HAVE_TSC) || defined(TACHYRA_COUNT_CORE_CYCLES)
std::int64_t MonotonicRawNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

#ifdef TACHYRA_COUNT_CORE_CYCLES
// The generic timer of an Arm machine ticks at its own fixed rate, not the
// core's: the core's cycles are counted instead, while the thread keeps the
// core busy (a sleeping thread's cycles are not counted).
void BusyFor(std::chrono::milliseconds length)
{
    const std::int64_t end = MonotonicRawNanoseconds() + std::chrono::nanoseconds(length).count();
    volatile std::uint64_t spin = 0;
    while (MonotonicRawNanoseconds() < end)
        for (int i = 0; i < 1000; ++i)
            spin = spin + 1;
}

// The cycle counter of the performance monitor for this thread, in user mode
// (what an unprivileged process may count); -1 where the kernel or a virtual
// machine gives none.
int OpenCycleCounter()
{
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

// Where no counter can be had: a chain of dependent additions, one cycle
// each on every Armv8 core, eight to a round, timed against the clock.
std::int64_t KnownCycleLoopMHz()
{
    constexpr std::uint64_t rounds = 4000000;
    std::int64_t best = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint64_t x = 0;
        std::uint64_t left = rounds;
        const std::int64_t start = MonotonicRawNanoseconds();
        asm volatile("1:\n"
                     "add %0, %0, #1\n add %0, %0, #1\n add %0, %0, #1\n add %0, %0, #1\n"
                     "add %0, %0, #1\n add %0, %0, #1\n add %0, %0, #1\n add %0, %0, #1\n"
                     "subs %1, %1, #1\n"
                     "b.ne 1b\n"
                     : "+r"(x), "+r"(left)
                     :
                     : "cc");
        const std::int64_t elapsed = MonotonicRawNanoseconds() - start;
        if (elapsed > 0)
            best = std::max(best, static_cast<std::int64_t>(std::llround(8.0 * rounds * 1000.0 / elapsed)));
    }
    return best;
}
#endif

} // namespace

std::string CpuName()
{
    std::string brand = CpuidBrand();
    if (!brand.empty())
        return brand;
    return SystemProcessorName("/");
}

std::int64_t CpuRawFreqMHz()
{
#ifdef TACHYRA_HAVE_TSC
    CycleClockSources sources;
    sources.cycles = [] { return static_cast<std::uint64_t>(__rdtsc()); };
    sources.nanoseconds = MonotonicRawNanoseconds;
    sources.wait = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
    return MeasureCycleMHz(sources, std::chrono::milliseconds(20));
#elif defined(TACHYRA_COUNT_CORE_CYCLES)
    const int counter = OpenCycleCounter();
    if (counter >= 0) {
        CycleClockSources sources;
        sources.cycles = [counter] {
            std::uint64_t count = 0;
            return read(counter, &count, sizeof count) == sizeof count ? count : 0;
        };
        sources.nanoseconds = MonotonicRawNanoseconds;
        sources.wait = BusyFor;
        const std::int64_t mhz = MeasureCycleMHz(sources, std::chrono::milliseconds(20));
        close(counter);
        if (mhz > 0)
            return mhz;
    }
    if (const std::int64_t mhz = KnownCycleLoopMHz(); mhz > 0)
        return mhz;
    return static_cast<std::int64_t>(std::llround(SystemCpuMHz()));
#else
    return static_cast<std::int64_t>(std::llround(SystemCpuMHz()));
#endif
}

bool Is64BitOperatingSystem()
{
    utsname names{};
    if (uname(&names) != 0)
        return false;
    std::string_view machine = names.machine;
    return machine == "s390x" || (machine.size() >= 2 && machine.substr(machine.size() - 2) == "64");
}

double SystemCpuMHz()
{
    std::string value = CpuinfoValue("cpu MHz");
    double mhz = 0;
    // from_chars reads "." whatever the locale says.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mhz);
    (void)end;
    return error == std::errc() && mhz > 0 ? mhz : 0;
}

} // namespace tachyra
