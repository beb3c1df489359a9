#include "platform/machine/RunConditions.h"

#include <algorithm>
#include <thread>

#include <windows.h>

// Windows has no kernel files of this kind: the clock, governor, boost and
// load are not available; the processors and the release come from the system.
namespace tachyra {

ProcessorClockReader::ProcessorClockReader(std::string root) : root_(std::move(root)) {}

std::vector<double> ProcessorClockReader::read() const { return {}; }

std::optional<std::string> FrequencyGovernor(const std::string&) { return std::nullopt; }

std::optional<bool> BoostEnabled(const std::string&) { return std::nullopt; }

std::optional<double> LoadAverage(const std::string&) { return std::nullopt; }

int OnlineLogicalProcessors(const std::string&)
{
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<int>(count) : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::optional<std::string> KernelRelease(const std::string&)
{
    // GetVersionEx answers what the program's manifest claims; ntdll tells the truth.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return std::nullopt;
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!rtlGetVersion || rtlGetVersion(&info) != 0)
        return std::nullopt;
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

} // namespace tachyra
