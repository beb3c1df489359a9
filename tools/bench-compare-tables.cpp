// How long a Compare click takes on the real main window (offscreen), from the
// click to both charts drawn, and how much memory it takes, for results
// tables at the download's caps (the most rows, the longest rows, the largest
// table) in the shapes that cost most to lay out: long words that cannot
// wrap, characters that must be escaped, long frame-rate texts.
// Goal: every table the download can store draws within one second.
//
// Each case runs in a child process of its own, so that its peak memory is
// its own: "bench-compare-tables ROWS LENGTH SHAPE" runs one case and prints
// its figures; without arguments every case at the caps is run.
#include "OffscreenMainWindow.h"

#include "report/TableLimits.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tachyra;

namespace {

using Clock = std::chrono::steady_clock;

// One row of `length` bytes (without its line break) in the given shape.
std::string Row(int index, std::size_t length, const std::string& shape)
{
    const int tenths = 100 + (index * 7919) % 900;
    std::string fps = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    if (shape == "digits") // a frame-rate text as long as the row allows
        fps = std::string(length / 2, '0') + fps;
    std::string row = fps + " fps - Processor model " + std::to_string(index) + " @ 3.6GHz ( 8C / 16T ) ";
    std::string filler;
    if (shape == "words")
        filler = "remark words that wrap ";
    else if (shape == "unbroken")
        filler = "x";
    else if (shape == "escapes")
        filler = "<&>";
    else
        filler = "y";
    while (row.size() < length)
        row += filler;
    row.resize(std::max(length, std::size_t{1}));
    return row;
}

void WriteTable(const std::string& path, int rows, std::size_t length, const std::string& shape)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < rows; ++i)
        out << Row(i, length, shape) << "\r\n";
}

// VmHWM of this process, in kB.
long PeakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

int RunOneCase(int argc, char** argv, int rows, std::size_t length, const std::string& shape)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QtUiThread ui;
    SetUi(&ui);
    std::string message;
    SetMessageBoxHandler([&](MessageKind, const std::string&, const std::string& text) { message = text; });

    int status = 0;
    {
        OffscreenMainWindow window(ui, "tachyra-bench-tables-");
        WriteTable((window.folder() / "x264/Results.txt").string(), rows, length, shape);
        app.processEvents();

        const long before = PeakMemoryKb();
        const auto start = Clock::now();
        window.clickCompareUntilDrawn();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long after = PeakMemoryKb();
        std::printf("%.1f %ld %ld\n", ms, after, after - before);
        if (!message.empty()) {
            std::fprintf(stderr, "message: %.200s\n", message.c_str());
            status = 2;
        }
    }
    return status;
}

struct Case {
    int rows;
    std::size_t length;
    const char* shape;
    const char* what;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4)
        return RunOneCase(argc, argv, std::atoi(argv[1]), static_cast<std::size_t>(std::atol(argv[2])), argv[3]);

    QCoreApplication app(argc, argv);
    const int capRows = static_cast<int>(MaxTableRows);
    const std::size_t capLength = MaxTableRowLength;
    // The row count that fills the size cap with rows of the longest length.
    const int rowsAtSizeCap = static_cast<int>(std::min<std::uint64_t>(MaxTableRows, MaxTableBytes / (capLength + 2)));
    // The row length that fills the size cap with the most rows.
    const std::size_t lengthAtSizeCap = std::min<std::size_t>(capLength, MaxTableBytes / MaxTableRows - 2);
    const std::vector<Case> cases = {
        {100, 80, "words", "a typical table"},
        {capRows, 80, "words", "most rows, typical length"},
        {1, capLength, "unbroken", "one longest row, unbroken"},
        {1, capLength, "escapes", "one longest row, all escapes"},
        {capRows, lengthAtSizeCap, "words", "size cap of most rows, words"},
        {capRows, lengthAtSizeCap, "escapes", "size cap of most rows, escapes"},
        {rowsAtSizeCap, capLength, "words", "size cap of longest rows, words"},
        {rowsAtSizeCap, capLength, "unbroken", "size cap of longest rows, unbroken"},
        {rowsAtSizeCap, capLength, "escapes", "size cap of longest rows, escapes"},
        {rowsAtSizeCap, capLength, "digits", "size cap of longest rows, long frame rates"},
    };
    std::printf("Caps: %zu rows, %zu bytes a row, %llu bytes a table\n", MaxTableRows, MaxTableRowLength,
                static_cast<unsigned long long>(MaxTableBytes));
    std::printf("Compare click to both charts drawn (offscreen), one child process per case, median of 3:\n");
    std::printf("%-42s %7s %7s %10s %14s %14s\n", "case", "rows", "length", "draw (ms)", "peak RSS (MB)", "added (MB)");
    int status = 0;
    for (const Case& c : cases) {
        std::vector<double> times;
        long peak = 0, added = 0;
        for (int run = 0; run < 3; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::number(c.rows), QString::number(c.length), QString::fromLatin1(c.shape)});
            // A case that runs for minutes is a freeze, reported as such.
            if (!child.waitForFinished(120000)) {
                child.kill();
                child.waitForFinished();
                times.push_back(120000);
                continue;
            }
            double ms = 0;
            long p = 0, a = 0;
            if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %ld %ld", &ms, &p, &a) != 3 ||
                child.exitCode() != 0)
                status = 1;
            times.push_back(ms);
            peak = std::max(peak, p);
            added = std::max(added, a);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-42s %7d %7zu %10.1f %14.1f %14.1f%s\n", c.what, c.rows, c.length, median, peak / 1024.0,
                    added / 1024.0, median >= 1000 ? "  ABOVE THE 1 s GOAL" : "");
        if (median >= 1000)
            status = 1;
    }
    return status;
}
