#pragma once
// Where the processors' time went: the kernel's time counters summed over all
// processors, and the processor time of this process and of its children that
// have ended. Together they tell how much of an encode's time went to the
// encoder, to other processes and to a hypervisor. Every reading may be
// missing (other systems, containers that hide the counters): it is then
// empty, never an error.
#include <optional>
#include <string>

namespace tachyra {

// Seconds summed over every processor since the system started.
struct SystemCpuTimes {
    double user = 0; // guest time included, as the kernel counts it
    double nice = 0;
    double system = 0;
    double idle = 0;
    double iowait = 0;
    double irq = 0;
    double softirq = 0;
    double steal = 0; // taken by the hypervisor while this system wanted to run

    double total() const { return user + nice + system + idle + iowait + irq + softirq + steal; }
    // Time some process or the kernel ran.
    double busy() const { return user + nice + system + irq + softirq; }
};

// The counters of all processors together. `root` as for the run conditions:
// put in front of "/proc/stat"; "" reads this machine.
std::optional<SystemCpuTimes> ReadSystemCpuTimes(const std::string& root = {});

// Seconds of processor time, user and system together.
struct ProcessCpuTimes {
    double self = 0;     // this process, all its threads
    double children = 0; // its children that have ended and been waited for
};
std::optional<ProcessCpuTimes> ReadProcessCpuTimes();

} // namespace tachyra
