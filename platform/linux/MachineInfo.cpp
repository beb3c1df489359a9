#include "platform/MachineInfo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include <sys/utsname.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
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
std::string CpuidBrand()
{
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u)
        return {};
    std::array<unsigned, 12> words{};
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __cpuid(0x80000002u + leaf, words[leaf * 4], words[leaf * 4 + 1], words[leaf * 4 + 2], words[leaf * 4 + 3]);
    char brand[48];
    std::memcpy(brand, words.data(), sizeof brand);
    return std::string(brand, strnlen(brand, sizeof brand));
}

std::int64_t MonotonicRawNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Cycles per microsecond over one interval. The counter is read between two
// clock readings so that the slow clock call brackets it evenly at both ends.
double OneIntervalMHz(std::chrono::milliseconds length)
{
    std::int64_t before0 = MonotonicRawNanoseconds();
    unsigned long long cycles0 = __rdtsc();
    std::int64_t after0 = MonotonicRawNanoseconds();
    std::this_thread::sleep_for(length);
    std::int64_t before1 = MonotonicRawNanoseconds();
    unsigned long long cycles1 = __rdtsc();
    std::int64_t after1 = MonotonicRawNanoseconds();
    double nanoseconds = ((before1 + after1) - (before0 + after0)) / 2.0;
    if (nanoseconds <= 0)
        return 0;
    return static_cast<double>(cycles1 - cycles0) * 1000.0 / nanoseconds;
}
#endif

} // namespace

std::string CpuName()
{
#ifdef TACHYRA_HAVE_TSC
    std::string brand = CpuidBrand();
    if (!brand.empty())
        return brand;
#endif
    std::string name = CpuinfoValue("model name");
    return name.substr(0, 48);
}

std::int64_t CpuRawFreqMHz()
{
#ifdef TACHYRA_HAVE_TSC
    std::array<double, 3> readings{};
    for (double& reading : readings)
        reading = OneIntervalMHz(std::chrono::milliseconds(20));
    std::sort(readings.begin(), readings.end());
    return static_cast<std::int64_t>(std::llround(readings[1]));
#else
    return static_cast<std::int64_t>(std::llround(KernelCpuMHz()));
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

double KernelCpuMHz()
{
    std::string value = CpuinfoValue("cpu MHz");
    double mhz = 0;
    // from_chars reads "." whatever the locale says.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mhz);
    (void)end;
    return error == std::errc() && mhz > 0 ? mhz : 0;
}

} // namespace tachyra
