/*
 * Answers questions about the processor and the system from CPUID, /proc/cpuinfo, the timestamp
 * counter and uname. The name comes from CPUID first and from /proc/cpuinfo when that is empty.
 * The clock is measured where the build has a timestamp counter, and is otherwise the rounded "cpu
 * MHz" figure. Nothing is cached, so each call reads or measures anew.
 */
#include "platform/machine/MachineInfo.h"
#include "platform/machine/CycleClock.h"
#include "platform/machine/ProcessorBrand.h"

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

#ifdef TACHYRA_HAVE_TSC
// The raw clock is not slewed by time synchronisation, which would otherwise shift the measured
// frequency.
std::int64_t MonotonicRawNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

} // namespace

std::string CpuName()
{
    std::string brand = CpuidBrand();
    if (!brand.empty())
        return brand;
    std::string name = CpuinfoValue("model name");
    // Cut to the length a CPUID brand can have, so that both sources keep the same limit.
    return name.substr(0, 48);
}

std::int64_t CpuRawFreqMHz()
{
#ifdef TACHYRA_HAVE_TSC
    CycleClockSources sources;
    sources.cycles = [] { return static_cast<std::uint64_t>(__rdtsc()); };
    sources.nanoseconds = MonotonicRawNanoseconds;
    sources.wait = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
    // MeasureCycleMHz waits three times, so a call blocks for at least about 60 ms.
    return MeasureCycleMHz(sources, std::chrono::milliseconds(20));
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
    // Without a "cpu MHz" line the value is empty and from_chars reports an error, which gives 0
    // just as a figure that is not positive does.
    return error == std::errc() && mhz > 0 ? mhz : 0;
}

} // namespace tachyra
