#include "platform/machine/RunConditions.h"

#include <algorithm>
#include <cstdio>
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

namespace {

std::optional<std::string> BiosValue(const char* name)
{
    char value[256];
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\BIOS", name, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string text(value);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty() || text.find("To be filled") != std::string::npos || text.find("System Product") == 0)
        return std::nullopt;
    return text;
}

} // namespace

SystemDescription DescribeSystem(const std::string&)
{
    SystemDescription system;
    if (const std::optional<std::string> release = KernelRelease())
        system.os = "Windows " + *release;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory) && memory.ullTotalPhys > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f GiB",
                      static_cast<double>(memory.ullTotalPhys) / (1024.0 * 1024.0 * 1024.0));
        system.memory = text;
    }
    const std::optional<std::string> maker = BiosValue("SystemManufacturer");
    if (const std::optional<std::string> product = BiosValue("SystemProductName"))
        system.board = maker ? *maker + " " + *product : *product;
    return system;
}

} // namespace tachyra
