// Measures the processor clock reading: how long one reading takes and how
// close it comes to the kernel's own figure. Prints figures; judges nothing.
//   bench-machine-info [readings]   (default 20)
#include "platform/machine/MachineInfo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<double> milliseconds;
    std::vector<double> megahertz;
    for (int i = 0; i < readings; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t mhz = tachyra::CpuRawFreqMHz();
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        megahertz.push_back(static_cast<double>(mhz));
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    const double kernel = tachyra::SystemCpuMHz();
    const double measured = median(megahertz);
    const auto [low, high] = std::minmax_element(megahertz.begin(), megahertz.end());

    std::printf("processor:              %s\n", tachyra::CpuName().c_str());
    std::printf("readings:               %d\n", readings);
    std::printf("time per reading:       %.1f ms (median), %.1f ms (longest)\n", median(milliseconds),
                *std::max_element(milliseconds.begin(), milliseconds.end()));
    std::printf("measured clock:         %.0f MHz (median), %.0f..%.0f MHz\n", measured, *low, *high);
    if (kernel > 0)
        std::printf("kernel's cpu MHz:       %.3f MHz, difference %+.3f %%\n", kernel,
                    100.0 * (measured - kernel) / kernel);
    else
        std::printf("kernel's cpu MHz:       none\n");
    return 0;
}
