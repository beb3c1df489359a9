#include "report/ResultLine.h"

#include "common/Numbers.h"


namespace tachyra {

double FpsTextToOwnFps(const std::string& fpsText)
{
    double v = ParseNumber(fpsText);
    // What ten times v has beyond a whole number decides whether a hundredth
    // goes on before rounding, all with a 64-bit significand.
    // The constants are the extended numbers nearest 0.49 and 0.01.
    static const Extended almostHalf = Extended(49) / Extended(100);
    static const Extended hundredth = Extended(1) / Extended(100);
    const Extended tenTimes = Extended(10) * Extended(v);
    const Extended fraction = tenTimes - tenTimes.Truncated();
    if (fraction > almostHalf)
        v = (Extended(v) + hundredth).ToDouble();
    return RoundToPlaces(v, 1);
}

std::string MakeResultLine(double fps, const std::string& label) { return FormatNumber(fps) + " fps - " + label; }

} // namespace tachyra
