#include "platform/machine/win32/MachineInfo.h"
#include "platform/machine/win32/CycleClock.h"

#include "platform/files/FileSystem.h"
#include "platform/machine/ProcessorBrand.h"

#include <cmath>
#include <cstring>
#include <thread>

#include <windows.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define TACHYRA_HAVE_CPUID 1
#endif

namespace tachyra {

namespace {

// The description Windows keeps of the first processor.
constexpr const char* FirstProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

std::string RegistryText(const char* value)
{
    char text[256];
    DWORD size = sizeof text;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, FirstProcessorKey, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return {};
    return std::string(text, strnlen(text, sizeof text));
}

DWORD RegistryNumber(const char* value)
{
    DWORD number = 0;
    DWORD size = sizeof number;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, FirstProcessorKey, value, RRF_RT_REG_DWORD, nullptr, &number, &size) !=
        ERROR_SUCCESS)
        return 0;
    return number;
}

std::int64_t PerformanceCounterNanoseconds()
{
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    if (frequency <= 0)
        return 0;
    // In two steps, so that the product cannot overflow.
    const std::int64_t ticks = now.QuadPart;
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

} // namespace

CycleClockSources SystemCycleClock()
{
    CycleClockSources sources;
#ifdef TACHYRA_HAVE_CPUID
    sources.cycles = [] { return static_cast<std::uint64_t>(__rdtsc()); };
#else
    sources.cycles = [] { return std::uint64_t(0); };
#endif
    sources.nanoseconds = PerformanceCounterNanoseconds;
    sources.wait = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
    return sources;
}

bool HasCycleCounter()
{
#ifdef TACHYRA_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 4));
#else
    return false;
#endif
}

bool HasInvariantCycleCounter()
{
#ifdef TACHYRA_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    return HasCycleCounter() && __get_cpuid(0x80000007u, &a, &b, &c, &d) && (d & (1u << 8));
#else
    return false;
#endif
}

bool HasSysWow64(const std::string& windowsFolder)
{
    return !windowsFolder.empty() && DirectoryExists(windowsFolder + "\\SysWOW64");
}

std::string CpuName()
{
    std::string brand = CpuidBrand();
    if (!brand.empty())
        return brand;
    return RegistryText("ProcessorNameString").substr(0, 48);
}

std::int64_t CpuRawFreqMHz()
{
    // A counter that is not invariant follows the processor's present clock;
    // it is still the figure the processor gives.
    if (HasCycleCounter()) {
        std::int64_t measured = MeasureCycleMHz(SystemCycleClock(), std::chrono::milliseconds(20));
        if (measured > 0)
            return measured;
    }
    return static_cast<std::int64_t>(std::llround(SystemCpuMHz()));
}

bool Is64BitOperatingSystem()
{
    char folder[MAX_PATH + 1];
    UINT length = ::GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length > MAX_PATH)
        return false;
    std::string windows(folder, length);
    while (!windows.empty() && (windows.back() == '\\' || windows.back() == '/'))
        windows.pop_back();
    return HasSysWow64(windows);
}

double SystemCpuMHz() { return static_cast<double>(RegistryNumber("~MHz")); }

} // namespace tachyra
