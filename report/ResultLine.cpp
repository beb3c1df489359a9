#include "report/ResultLine.h"

#include "common/Numbers.h"

#include <cmath>

namespace tachyra {

double FpsTextToOwnFps(const std::string& fpsText)
{
    double v = ParseNumber(fpsText);
    // What ten times v has beyond a whole number decides whether a hundredth
    // goes on before rounding, all with a 64-bit significand.
    const long double tenTimes = 10.0L * static_cast<long double>(v);
    const long double fraction = tenTimes - std::truncl(tenTimes);
    if (fraction > 0.49L)
        v = static_cast<double>(static_cast<long double>(v) + 0.01L);
    return RoundToPlaces(v, 1);
}

std::string MakeResultLine(double fps, const std::string& label) { return FormatNumber(fps) + " fps - " + label; }

} // namespace tachyra
