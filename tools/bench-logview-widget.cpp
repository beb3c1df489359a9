// Prints what the log view's widget adds to the hot path of a run: a progress
// line replaced in place and a line appended, 100,000 times each, with the
// widget following the model (as in the main window), against the model
// alone; and what one paint of the full view costs.
//   QT_QPA_PLATFORM=offscreen bench-logview-widget
#include "app/widgets/LogViewWidget.h"
#include "ui/LogView.h"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace tachyra;

namespace {

constexpr int Operations = 100000;
constexpr int Repaints = 2000;

std::string ProgressLine(int i)
{
    return "[" + std::to_string(i % 100) + ".0%] " + std::to_string(i) +
           "/500 frames, 12.34 fps, 29876.54 kb/s, eta 0:00:" + std::to_string(10 + i % 50);
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A log view as a run leaves it: the version output and a few hundred lines.
void FillLikeARun(LogView& memo)
{
    for (int i = 0; i < 300; ++i)
        memo.add("x264 [info]: line " + std::to_string(i) + " of the encoder's report, with some words in it");
    memo.add(ProgressLine(0));
}

void Measure(const char* what, bool withWidget, const std::function<void(LogView&, int)>& operation)
{
    LogView memo;
    std::unique_ptr<LogViewWidget> widget;
    if (withWidget) {
        widget = std::make_unique<LogViewWidget>(memo);
        widget->resize(641, 393);
        widget->show();
    }
    FillLikeARun(memo);
    const double seconds = Seconds([&] {
        for (int i = 0; i < Operations; ++i) {
            operation(memo, i);
            // Let the widget paint now and then, as the event loop would.
            if (widget && i % 1000 == 0)
                QApplication::processEvents();
        }
    });
    std::printf("%-34s %-14s %8.3f us per operation\n", what, withWidget ? "with widget" : "model alone",
                seconds / Operations * 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto replace = [](LogView& memo, int i) { memo.setLine(memo.count() - 1, ProgressLine(i)); };
    const auto append = [](LogView& memo, int i) { memo.add(ProgressLine(i)); };
    Measure("progress line replaced in place", false, replace);
    Measure("progress line replaced in place", true, replace);
    Measure("line appended", false, append);
    Measure("line appended", true, append);

    LogView memo;
    LogViewWidget widget(memo);
    widget.resize(641, 393);
    FillLikeARun(memo);
    QImage image(widget.size(), QImage::Format_RGB32);
    const double seconds = Seconds([&] {
        for (int i = 0; i < Repaints; ++i)
            widget.render(&image);
    });
    std::printf("%-34s %-14s %8.1f us per paint\n", "full view (30 lines) painted", "", seconds / Repaints * 1e6);
    return 0;
}
