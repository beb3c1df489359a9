#include "bench/EncodeNoise.h"

#include <algorithm>

namespace tachyra {

NoiseReading NoiseReading::Take(const std::string& root)
{
    return NoiseReading{ReadSystemCpuTimes(root), ReadProcessCpuTimes()};
}

EncodeNoise NoiseBetween(const NoiseReading& before, const NoiseReading& after)
{
    EncodeNoise noise;
    if (before.process && after.process)
        noise.encoderCpuSeconds = std::max(0.0, after.process->children - before.process->children);
    if (!before.system || !after.system)
        return noise;
    const double total = after.system->total() - before.system->total();
    // The counters move in clock ticks: an encode shorter than one has no figures.
    if (total <= 0)
        return noise;
    noise.stealPercent = std::max(0.0, after.system->steal - before.system->steal) * 100 / total;
    if (noise.encoderCpuSeconds) {
        const double self = after.process->self - before.process->self;
        const double busy = after.system->busy() - before.system->busy();
        // Ticks and the processes' own clocks round differently: never below 0.
        noise.otherProcessesPercent = std::max(0.0, busy - *noise.encoderCpuSeconds - self) * 100 / total;
    }
    return noise;
}

} // namespace tachyra
