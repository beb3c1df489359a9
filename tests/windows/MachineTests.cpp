// Machine information and the management service's counts under Windows.
#include "Check.h"
#include "Support.h"

#include "platform/machine/MachineInfo.h"
#include "platform/machine/Wmi.h"
#include "platform/machine/win32/CycleClock.h"
#include "platform/machine/win32/MachineInfo.h"

#include <cstdlib>
#include <filesystem>

#include <windows.h>

using namespace tachyra;
using namespace tachyra::wintest;
namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

// Empty text, a sign or a space fails, so a missing answer does not pass for a number.
bool IsDecimal(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A made-up processor: the counter advances `rates[k]` cycles per nanosecond
// during interval k, the reference clock 20 ms per wait.
struct FakeProcessor {
    std::vector<double> rates;
    std::size_t interval = 0;
    std::int64_t now = 1000000;
    double cycles = 5000;

    // The functions hold `this`, so the processor must stay in place and outlive the measurement
    // that uses them.
    CycleClockSources sources()
    {
        CycleClockSources s;
        s.cycles = [this] { return static_cast<std::uint64_t>(cycles); };
        s.nanoseconds = [this] { return now; };
        s.wait = [this](std::chrono::milliseconds length) {
            const std::int64_t step = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
            now += step;
            // Once the rates are used up the last one stays in force, so extra waits do no harm.
            // At 3.4 cycles per nanosecond, a wait of 20 ms adds 20000000 * 3.4 = 68000000 cycles,
            // which is 3400 MHz.
            cycles += rates[std::min(interval, rates.size() - 1)] * static_cast<double>(step);
            ++interval;
        };
        return s;
    }
};

} // namespace

TEST_CASE(cpuNameIsTheBrandText)
{
    const std::string name = CpuName();
    CHECK(!name.empty());
    // The brand text that the processor gives has room for 48 bytes; the NULs that fill it up must
    // not be left in the name.
    CHECK(name.size() <= 48);
    CHECK(name.find('\0') == std::string::npos);
    // The same processor as the host's kernel names, where the driver says which.
    if (const char* expected = std::getenv("TACHYRA_EXPECT_CPU_NAME"))
        CHECK_EQ(Trimmed(name), Trimmed(expected));
}

TEST_CASE(clockIsMeasured)
{
    const std::int64_t mhz = CpuRawFreqMHz();
    std::printf("    measured %lld MHz; the system says %.0f MHz; cycle counter %s, invariant %s\n",
                static_cast<long long>(mhz), SystemCpuMHz(), HasCycleCounter() ? "yes" : "no",
                HasInvariantCycleCounter() ? "yes" : "no");
    // The bounds are wide because the clock differs between machines. They still catch a zero or a
    // figure in the wrong unit, such as 3400000 for kilohertz.
    CHECK(mhz > 100);
    CHECK(mhz < 20000);
}

TEST_CASE(clockFromCounterAgainstReference)
{
    struct Case {
        const char* name;
        std::vector<double> rates; // cycles per nanosecond in each interval
        std::int64_t mhz;
    };
    // The expected figures follow from taking the middle reading: 2.6, 2.6 and 9.9 give 2600,
    // where an average would give 5033.
    const Case cases[] = {
        {"steady counter", {3.4, 3.4, 3.4}, 3400},
        // A counter that follows the processor's changing clock still gives a
        // figure: the middle of the three readings.
        {"counter that is not invariant", {1.2, 3.9, 2.8}, 2800},
        {"one reading disturbed", {2.6, 2.6, 9.9}, 2600},
        {"counter that does not count", {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        FakeProcessor processor{c.rates};
        const std::int64_t mhz = MeasureCycleMHz(processor.sources(), std::chrono::milliseconds(20));
        if (mhz != c.mhz)
            std::printf("    case %s\n", c.name);
        CHECK_EQ(mhz, c.mhz);
    }
}

TEST_CASE(referenceClockThatStandsStillGivesZero)
{
    // The counter moves on at each reading while the clock stays at 42, so the elapsed time is 0
    // ns and a rate would mean dividing by zero. The answer for that is 0.
    CycleClockSources still;
    std::uint64_t cycles = 0;
    still.cycles = [&] { return cycles += 1000; };
    still.nanoseconds = [] { return std::int64_t(42); };
    still.wait = [](std::chrono::milliseconds) {};
    CHECK_EQ(MeasureCycleMHz(still, std::chrono::milliseconds(20)), std::int64_t(0));
}

TEST_CASE(sixtyFourBitWindowsByItsSysWow64Folder)
{
    CHECK(Is64BitOperatingSystem());
    // An empty folder plays the Windows folder, so the answer must turn from no to yes through the
    // subfolder alone, whatever system runs the test.
    TempFolder windows;
    CHECK(!HasSysWow64(windows.path()));
    fs::create_directory(windows.file("SysWOW64"));
    CHECK(HasSysWow64(windows.path()));
    CHECK(!HasSysWow64(""));
}

TEST_CASE(wmiCountsOfThisMachine)
{
    const std::string packages = GetWmiProperty("", "Win32_ComputerSystem", "NumberOfProcessors");
    const std::string cores = GetWmiProperty("", "Win32_Processor", "NumberOfCores");
    const std::string logical = GetWmiProperty("", "Win32_Processor", "NumberOfLogicalProcessors");
    std::printf("    packages %s, cores %s, logical processors %s\n", Shown(packages).c_str(), Shown(cores).c_str(),
                Shown(logical).c_str());
    // std::stol throws on text without digits, so all three answers must be decimal before they
    // are converted below.
    REQUIRE(IsDecimal(packages) && IsDecimal(cores) && IsDecimal(logical));
    CHECK(std::stol(packages) >= 1);
    CHECK(std::stol(cores) >= 1);
    CHECK(std::stol(logical) >= std::stol(cores));
    // The first package has no more logical processors than the system has.
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    CHECK(std::stoul(logical) <= system.dwNumberOfProcessors);
}

TEST_CASE(wmiTextPropertyIsReadAsText)
{
    const std::string name = GetWmiProperty("", "Win32_Processor", "Name");
    std::printf("    Win32_Processor.Name %s\n", Shown(name).c_str());
    CHECK(!name.empty());
}

TEST_CASE(wmiAnswersEmptyForWhatDoesNotExist)
{
    struct Case {
        const char* className;
        const char* property;
    };
    // The first two pairs are well-formed names that do not exist. The others are empty names, or
    // names that carry query text such as a WHERE clause or a second property. Each must give an
    // empty string.
    const Case cases[] = {
        {"Win32_Processor", "NoSuchProperty"},
        {"Win32_NoSuchClass", "NumberOfCores"},
        {"", "NumberOfCores"},
        {"Win32_Processor", ""},
        {"Win32_Processor WHERE 1=1", "NumberOfCores"},
        {"Win32_Processor", "NumberOfCores, Name"},
    };
    for (const Case& c : cases)
        CHECK_EQ(GetWmiProperty("", c.className, c.property), std::string());
}

TEST_CASE(wmiReaderLeavesThisThreadsComAlone)
{
    // A thread in the single-threaded model stays in it and still gets answers.
    CHECK(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CHECK(IsDecimal(GetWmiProperty("", "Win32_Processor", "NumberOfCores")));
    // S_FALSE says that this thread is still initialised in the same model. S_OK would mean that
    // the reader had undone the first call, and an error that it had changed the model. S_FALSE
    // counts as a success too, hence two CoUninitialize calls.
    CHECK_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
}
