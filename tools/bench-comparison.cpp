// Times the building of both chart documents for results tables of 100, 1,000,
// 10,000 and 200,000 rows, and, for scale, the loading of such a table into the work
// list that comes before it. Goal: 10,000 rows drawn in under 100 ms.
#include "common/ProgramValues.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileWrite.h"
#include "results/Comparison.h"
#include "ui/Controls.h"
#include "ui/RowList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace tachyra;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rows shaped like the server's: two digits before the point, so that the
// text order is the order of the frame rates.
std::vector<std::string> TableRows(int count)
{
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(count));
    unsigned state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const int tenths = 100 + static_cast<int>((state >> 8) % 900);
        rows.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " fps - Processor model " +
                       std::to_string(i) + " @ 3.60 GHz (1P 8C/16T) remark & notes <" + std::to_string(i) + ">");
    }
    return rows;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    SystemLabel = "Benchmark CPU @ 3.60 GHz (1P 8C/16T)";
    const std::string folder = MakeScratchFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const std::string tablePath = folder + PathSeparator() + "Results.txt";
    constexpr int Runs = 7;

    std::printf("%8s  %22s  %22s  %14s\n", "rows", "documents best (ms)", "documents median (ms)", "load (ms)");
    int status = 0;
    for (const int count : {100, 1000, 10000, 200000}) {
        WriteTextFileLines(tablePath, TableRows(count));
        RowList listBox1;
        const Clock::time_point loadStart = Clock::now();
        listBox1.loadFromFile(tablePath);
        const double load = MillisecondsSince(loadStart);

        std::vector<double> times;
        std::size_t lines = 0;
        for (int run = 0; run < Runs; ++run) {
            HtmlLines embeddedWB1, embeddedWB2;
            const Clock::time_point start = Clock::now();
            ShowComparison(55.5, listBox1, embeddedWB1, embeddedWB2);
            times.push_back(MillisecondsSince(start));
            lines = embeddedWB1.lines().size() + embeddedWB2.lines().size();
        }
        const double best = *std::min_element(times.begin(), times.end());
        std::printf("%8d  %22.3f  %22.3f  %14.3f   (%zu lines)\n", count, best, Median(times), load, lines);
        if (count == 10000 && Median(times) >= 100.0) {
            std::printf("10,000 rows took %.1f ms, above the 100 ms goal\n", Median(times));
            status = 1;
        }
    }
    DeleteFileAt(tablePath);
    RemoveEmptyFolder(folder);
    return status;
}
