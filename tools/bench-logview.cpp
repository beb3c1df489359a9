// Prints what the log view's two hot operations cost: replacing the last line
// (a progress update folded in place) and appending a line, 100,000 times
// each, on an empty view and on one already holding megabytes of text.
#include "ui/LogView.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace tachyra;

namespace {

constexpr int Operations = 100000;

std::string ProgressLine(int i)
{
    // Shaped like the encoder's progress display, a little over one display line wide.
    return "[" + std::to_string(i % 100) + ".0%] " + std::to_string(i) +
           "/500 frames, 12.34 fps, 29876.54 kb/s, eta 0:00:" + std::to_string(10 + i % 50) +
           "                                          ";
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double seconds)
{
    std::printf("%-44s %8.1f ms  %8.1f ns/op  %10.0f ops/s\n", what, seconds * 1e3, seconds * 1e9 / Operations,
                Operations / seconds);
}

void Measure(const char* label, const std::string& start)
{
    std::printf("%s (%zu bytes at start)\n", label, start.size());
    int notified = 0;
    {
        LogView view;
        view.setText(start);
        view.setChangeListener([&](int) { ++notified; });
        view.add(ProgressLine(0));
        Report("  100,000 last-line replacements", Seconds([&] {
                   for (int i = 0; i < Operations; ++i)
                       view.setLine(view.count() - 1, ProgressLine(i));
               }));
    }
    {
        LogView view;
        view.setText(start);
        view.setChangeListener([&](int) { ++notified; });
        Report("  100,000 appends", Seconds([&] {
                   for (int i = 0; i < Operations; ++i)
                       view.add(ProgressLine(i));
               }));
    }
    if (notified != 2 * Operations + 1)
        std::printf("  unexpected number of change reports: %d\n", notified);
}

} // namespace

int main()
{
    Measure("empty view", {});
    std::string big;
    while (big.size() < 8 * 1024 * 1024)
        big += ProgressLine(static_cast<int>(big.size() % 977)) + "\r\n";
    Measure("view holding 8 MB", big);
    return 0;
}
