#pragma once
// Frame rates in tenths and dates as the table, the figures, the hold for
// review and moderation compare and write them.
#include <cstdint>
#include <string>
#include <vector>

namespace tachyra::server {

// A frame rate rounded to one decimal the way the run rounds its own.
double RoundLikeTheRun(double fps);

// The median of sorted frame rates in tenths; of an even count, the mean of
// the middle two rounded to one decimal as the run rounds.
int64_t MedianTenths(const std::vector<int64_t>& sorted);

// The frame rate as the table writes it: the whole part filled with leading
// zeros to `wholeDigits`, a "." and the tenth. Texts of one table then sort as
// text in the order of their values, and ParseNumber reads the value itself.
std::string FrameRateText(int64_t tenths, int wholeDigits);

// "2026-12-31" for a time in milliseconds since the epoch (UTC).
std::string IsoDate(int64_t ms);

} // namespace tachyra::server
