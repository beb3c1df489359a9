#pragma once
// What else took the processors while an encode ran: time the hypervisor
// stole, other processes' processor time, and the encoder's own. Read from
// the kernel's counters just before the encoder starts and just after it has
// been waited for.
#include "platform/machine/CpuTimes.h"

#include <optional>
#include <string>

namespace tachyra {

struct EncodeNoise {
    // Per cent of the encode's wall time across all processors.
    std::optional<double> stealPercent;
    // Other processes (not the encoder, not this program), per cent as above.
    std::optional<double> otherProcessesPercent;
    std::optional<double> encoderCpuSeconds;
};

struct NoiseReading {
    std::optional<SystemCpuTimes> system;
    std::optional<ProcessCpuTimes> process;

    // `root` as for the run conditions; this process's own times either way.
    static NoiseReading Take(const std::string& root = {});
};

// The figures of the encode between the two readings. The encoder is the one
// child that ends between them; what this program's threads used (reading
// the encoder's output, sampling the clock) is nobody else's.
EncodeNoise NoiseBetween(const NoiseReading& before, const NoiseReading& after);

} // namespace tachyra
