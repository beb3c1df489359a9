// What the clock sampler of tachyra-cli costs: the time of one reading of
// every processor's clock, and the processor time the sampler's thread takes
// while it runs at its rate of four readings a second, as a share of one
// processor and of the whole machine. Prints figures; judges nothing.
//   bench-clock-sampler [readings [seconds]]   (default 2000 readings, 5 s)
#include "bench/ClockSampler.h"
#include "platform/machine/RunConditions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tachyra;
    using Clock = std::chrono::steady_clock;
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int processors = OnlineLogicalProcessors();

    const ProcessorClockReader reader;
    std::printf("clock source:              %s\n", ClockSourceText(reader.source()).c_str());
    std::printf("logical processors:        %d\n", processors);
    if (reader.source() == ClockSource::None) {
        std::printf("no clock to read: the sampler takes no readings\n");
        return 0;
    }

    // One reading after the other, as fast as they go.
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(readings));
    const std::clock_t cpuStart = std::clock();
    std::size_t values = 0;
    for (int i = 0; i < readings; ++i) {
        const auto start = Clock::now();
        values += reader.read().size();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double cpuPerReading =
        1e6 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / static_cast<double>(readings);
    std::sort(micros.begin(), micros.end());
    std::printf("values per reading:        %.1f\n", static_cast<double>(values) / readings);
    std::printf("time per reading:          %.1f us (median), %.1f us (99th percentile), processor time %.1f us\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], cpuPerReading);
    const double perSecond = 1000.0 / static_cast<double>(ClockSampler::Interval.count());
    std::printf("at %.0f readings a second:   %.4f %% of one processor, %.5f %% of the machine\n", perSecond,
                cpuPerReading * perSecond / 1e4, cpuPerReading * perSecond / 1e4 / processors);

    // The sampler itself, with its thread, while this one sleeps.
    ClockSampler sampler;
    const std::clock_t before = std::clock();
    sampler.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ClockSummary summary = sampler.stop();
    const double used = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    std::printf("sampler for %d s:          %zu readings, %.1f ms processor time (%.4f %% of one processor)\n", seconds,
                summary.readings(), used * 1e3, 100.0 * used / seconds);
    std::printf("clock meanwhile:           min %.0f, mean %.0f, max %.0f MHz\n", summary.minMHz(), summary.meanMHz(),
                summary.maxMHz());
    return 0;
}
