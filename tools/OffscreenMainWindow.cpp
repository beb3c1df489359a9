#include "OffscreenMainWindow.h"

#include "common/ProgramValues.h"

#include <QCoreApplication>

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

// Eight processors of one package, whatever machine the benchmark runs on.
ProbeInputs FixedProbe()
{
    return {[] { return std::string("Benchmark(R) CPU @ 3.60GHz"); }, [] { return int64_t(3600); },
            [](const std::string&, const std::string&, const std::string& property) {
        return std::string(property == "NumberOfProcessors" ? "1" : "8");
            }};
}

Form1Options BenchOptions()
{
    Form1Options options;
    options.server = {}; // no address: no download
    options.probeInputs = FixedProbe();
    options.is64BitOs = [] { return true; };
    options.killProcess = [](const std::string&) {};
    return options;
}

} // namespace

BenchProgramFolder::BenchProgramFolder(const std::string& prefix)
    : path_(fs::temp_directory_path() /
            (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))),
      previous_(fs::current_path())
{
    fs::create_directories(path_ / "x264");
    std::ofstream(path_ / "x264/Readme.txt", std::ios::binary) << "Information text\r\n";
    fs::current_path(path_);
}

BenchProgramFolder::~BenchProgramFolder()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

OffscreenMainWindow::OffscreenMainWindow(QtUiThread& ui, const std::string& folderPrefix)
    : folder_(folderPrefix), form_(BenchOptions())
{
    form_.setSplash(&splash_);
    while (!form_.isVisible())
        ui.waitForEvent();
    std::ofstream(folder_.path() / "x264/Result.txt", std::ios::binary) << "55.5 fps - " << SystemLabel << "\r\n";
}

void OffscreenMainWindow::clickCompareUntilDrawn()
{
    form_.Button2Click();
    QCoreApplication::processEvents();
    form_.EmbeddedWB1.grab();
    form_.EmbeddedWB2.grab();
}

} // namespace tachyra
