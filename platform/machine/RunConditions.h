#pragma once
// What the kernel says about the conditions of a run: the processors' clocks,
// the frequency governor, boost, the load, the kernel release. Every reading
// may be missing (containers, virtual machines, other systems): it is then
// empty, never an error. `root` is put in front of every kernel path
// ("/sys/...", "/proc/..."), so that tests read a tree of their own; "" reads
// this machine.
#include <optional>
#include <string>
#include <vector>

namespace tachyra {

enum class ClockSource {
    None,    // the kernel gives no per-processor clock
    CpuFreq, // cpufreq's scaling_cur_freq of each processor
    CpuInfo, // the "cpu MHz" lines of /proc/cpuinfo
};
std::string ClockSourceText(ClockSource source); // "cpufreq", "/proc/cpuinfo", "not available"

// Reads the current clock of every logical processor. The files to read are
// found once, when it is made, so that a reading costs only the reads.
class ProcessorClockReader {
public:
    explicit ProcessorClockReader(std::string root = {});
    ClockSource source() const { return source_; }
    // MHz of each processor that answered; empty when none did.
    std::vector<double> read() const;

private:
    std::string root_;
    ClockSource source_ = ClockSource::None;
    std::vector<std::string> files_; // the cpufreq files, for that source
};

// The frequency governors of the processors, each named once in the order
// first met ("performance", or "powersave, performance" when they differ).
std::optional<std::string> FrequencyGovernor(const std::string& root = {});

// Whether the processors may boost above their base clock: cpufreq's "boost"
// switch, else intel_pstate's "no_turbo".
std::optional<bool> BoostEnabled(const std::string& root = {});

// The load average over the last minute.
std::optional<double> LoadAverage(const std::string& root = {});

// The logical processors that are online: the kernel's "online" list, else
// the "processor" lines of /proc/cpuinfo; at least 1.
int OnlineLogicalProcessors(const std::string& root = {});

// The kernel's release ("6.1.0-18-amd64"). With a root given, its
// proc/sys/kernel/osrelease; for this machine the system's own answer.
std::optional<std::string> KernelRelease(const std::string& root = {});

} // namespace tachyra
