// How fast output is captured and folded into the log view: the fake encoder
// writes 100,000 progress updates and 1,000 ordinary lines, RunAndCapture
// reads them on a worker thread and folds them on a headless UI thread.
// Prints pieces per second and this program's own CPU time per piece.
//   bench-capture [RUNS]
#include "bench/RunAndCapture.h"
#include "ui/HeadlessUiThread.h"
#include "ui/LogView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

using namespace tachyra;

namespace {

constexpr long ProgressUpdates = 100000;
constexpr long OrdinaryLines = 1000;

struct Figures {
    bool started = false;
    long pieces = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    int lines = 0;
};

Figures MeasureOnce()
{
    // "env" sets the fake encoder's switches and then becomes the encoder.
    const ProcessRun run{{"env", "FAKE_X264_FRAMES=" + std::to_string(ProgressUpdates),
                          "FAKE_X264_LINES=" + std::to_string(OrdinaryLines), "FAKE_X264_IGNORE_INPUT=1",
                          TACHYRA_FAKE_ENCODER, "--demuxer-threads", "1", "-o", "/dev/null", "clip.mkv"},
                         {}};
    HeadlessUiThread ui;
    LogView memo;
    long changes = 0; // one per piece, and one more for the line " " after "encoded"
    memo.setChangeListener([&](int) { ++changes; });

    Figures figures;
    std::atomic<bool> done{false};
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        figures.started = RunAndCapture(ui, memo, run);
        done = true;
        ui.post([] {});
    });
    while (!done)
        ui.waitForEvent();
    worker.join();
    ui.processEvents();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    figures.pieces = changes - 1;
    figures.lines = memo.count();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("capture of %ld progress updates and %ld lines from the fake encoder\n", ProgressUpdates, OrdinaryLines);
    double best = 0;
    for (int i = 1; i <= runs; ++i) {
        const Figures f = MeasureOnce();
        if (!f.started) {
            std::fprintf(stderr, "bench-capture: the fake encoder %s could not be started\n", TACHYRA_FAKE_ENCODER);
            return 1;
        }
        const double rate = f.pieces / f.seconds;
        best = std::max(best, rate);
        std::printf("run %d: %ld pieces in %.3f s = %.0f pieces/s; own CPU %.3f s = %.2f us/piece; %d log lines\n", i,
                    f.pieces, f.seconds, rate, f.cpuSeconds, 1e6 * f.cpuSeconds / f.pieces, f.lines);
    }
    std::printf("best: %.0f pieces/s (target: at least 50000)\n", best);
    return 0;
}
