/*
 * Gives the text for a clock source; a value outside the enumerators also reads "not available".
 */
#include "platform/machine/RunConditions.h"

namespace tachyra {

std::string ClockSourceText(ClockSource source)
{
    switch (source) {
    case ClockSource::CpuFreq:
        return "cpufreq";
    case ClockSource::CpuInfo:
        return "/proc/cpuinfo";
    case ClockSource::None:
        break;
    }
    return "not available";
}

} // namespace tachyra
