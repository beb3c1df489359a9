#include "storage/FigureText.h"

#include "common/Numbers.h"
#include "report/ResultLine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tachyra::server {

double RoundLikeTheRun(double fps) { return FpsTextToOwnFps(FormatNumber(fps)); }

int64_t MedianTenths(const std::vector<int64_t>& sorted)
{
    if (sorted.empty())
        return 0;
    const std::size_t n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    const int64_t sum = sorted[n / 2 - 1] + sorted[n / 2];
    if (sum % 2 == 0)
        return sum / 2;
    return std::llround(RoundLikeTheRun(static_cast<double>(sum) / 20.0) * 10.0);
}

std::string FrameRateText(int64_t tenths, int wholeDigits)
{
    tenths = std::max<int64_t>(tenths, 0);
    std::string whole = std::to_string(tenths / 10);
    if (static_cast<int>(whole.size()) < wholeDigits)
        whole.insert(0, static_cast<std::size_t>(wholeDigits) - whole.size(), '0');
    return whole + "." + std::to_string(tenths % 10);
}

std::string IsoDate(int64_t ms)
{
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_time<milliseconds>(milliseconds(ms)))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

} // namespace tachyra::server
