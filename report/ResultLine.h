#pragma once
// The result line that an intact report gives: its frame rate as the run
// rounds it, and the machine label. The run writes it to x264/Result.txt,
// and the results server makes its rows from it.
#include <string>

namespace tachyra {

// FormatNumber(fps) + " fps - " + label.
std::string MakeResultLine(double fps, const std::string& label);

// The summary line's fps text to OwnFps, the result line's rate: cut to one
// decimal, plus a tenth when more than 0.049 was cut off.
double FpsTextToOwnFps(const std::string& fpsText);

} // namespace tachyra
