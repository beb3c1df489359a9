#pragma once
// The real main window for the benchmarks that click it: shown (offscreen),
// in a program folder of its own that is the current directory while it
// lives, with a fixed machine probe, no download, and this machine's result
// line in x264/Result.txt. Needs a QApplication.
#include "app/Unit1.h"
#include "app/widgets/QtUiThread.h"

#include <QWidget>

#include <filesystem>
#include <string>

namespace tachyra {

// A new folder "<temp>/<prefix><clock>" with x264/Readme.txt, made the
// current directory; the previous one comes back and the folder goes with
// the object.
class BenchProgramFolder {
public:
    explicit BenchProgramFolder(const std::string& prefix);
    ~BenchProgramFolder();
    BenchProgramFolder(const BenchProgramFolder&) = delete;
    BenchProgramFolder& operator=(const BenchProgramFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

class OffscreenMainWindow {
public:
    // Returns once the window is shown; `ui` is the program's UI thread.
    OffscreenMainWindow(QtUiThread& ui, const std::string& folderPrefix);
    ~OffscreenMainWindow() { form_.close(); }
    TForm1& form() { return form_; }
    // Clicks Compare and returns once both charts are drawn: the views take
    // their new documents on the next turn of the event loop, then paint
    // them as the screen would.
    void clickCompareUntilDrawn();
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    BenchProgramFolder folder_; // first made, last gone
    TForm1 form_;
    QWidget splash_;
};

} // namespace tachyra
