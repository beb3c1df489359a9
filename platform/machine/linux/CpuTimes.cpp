/*
 * Reads processor time from two places: the summing line of /proc/stat, turned from clock ticks
 * into seconds, and getrusage for this process and its children. Both readers give either a full
 * set of figures or nothing, never a partly filled struct. They share no state and need no order
 * of calls.
 */
#include "platform/machine/CpuTimes.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

namespace tachyra {

namespace {

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

} // namespace

std::optional<SystemCpuTimes> ReadSystemCpuTimes(const std::string& root)
{
    // The first line sums every processor: "cpu  user nice system idle iowait
    // irq softirq steal guest guest_nice", in clock ticks.
    std::ifstream in(root + "/proc/stat");
    std::string line;
    // The blank in "cpu " tells the summing line from those of single processors, such as "cpu0".
    if (!in || !std::getline(in, line) || line.rfind("cpu ", 0) != 0)
        return std::nullopt;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return std::nullopt;

    double fields[8] = {};
    std::string_view rest = std::string_view(line).substr(4);
    for (double& field : fields) {
        // At the end of the line find_first_not_of gives npos, which min turns into the remaining
        // size; from_chars then fails on the empty text and the whole reading is dropped.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        unsigned long long ticks = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
        if (error != std::errc())
            return std::nullopt;
        // At 100 ticks per second, 250 ticks become 2.5 seconds.
        field = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    return SystemCpuTimes{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

std::optional<ProcessCpuTimes> ReadProcessCpuTimes()
{
    rusage self{};
    rusage children{};
    if (::getrusage(RUSAGE_SELF, &self) != 0 || ::getrusage(RUSAGE_CHILDREN, &children) != 0)
        return std::nullopt;
    return ProcessCpuTimes{Seconds(self.ru_utime) + Seconds(self.ru_stime),
                           Seconds(children.ru_utime) + Seconds(children.ru_stime)};
}

} // namespace tachyra
