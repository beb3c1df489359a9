// Times a Compare click on the real main window, offscreen, with results
// tables of 100, 1,000 and 10,000 rows: from the click to both charts drawn
// (documents built, handed to the views and painted). Goal: 1,000 rows in
// under 250 ms.
#include "OffscreenMainWindow.h"

#include "ui/Captions.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tachyra;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void WriteTable(const std::string& path, int rows)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    unsigned state = 2026;
    for (int i = 0; i < rows; ++i) {
        state = state * 1103515245u + 12345u;
        const int tenths = 100 + static_cast<int>((state >> 8) % 900);
        out << tenths / 10 << '.' << tenths % 10 << " fps - Processor model " << i << " @ 3.6GHz ( 8C / 16T ) remark "
            << i << "\r\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QtUiThread ui;
    SetUi(&ui);
    SetMessageBoxHandler([](MessageKind, const std::string&, const std::string& text) {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    });

    OffscreenMainWindow window(ui, "tachyra-bench-compare-");
    TForm1& form = window.form();
    const fs::path& folder = window.folder();

    std::printf("Compare click to both charts drawn (offscreen), median of 5:\n");
    for (int rows : {100, 1000, 10000}) {
        WriteTable((folder / "x264/Results.txt").string(), rows);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            if (form.button2().caption() != CompareCaption)
                form.Button2Click(); // back to Info first
            const auto start = Clock::now();
            window.clickCompareUntilDrawn();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("  %6d rows: %8.1f ms%s\n", rows, times[times.size() / 2],
                    rows == 1000 ? "  (goal: under 250 ms)" : "");
    }
    return 0;
}
