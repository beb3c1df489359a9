/*
 * Sets up and takes down the surroundings of the two windows. openProgramFolder comes first, since
 * startWindows relies on its folder, current directory and UI thread; startWindows may then run
 * repeatedly, and closeProgramFolder ends the test. The message box handler writes into boxes_ of
 * this object, so it is taken away again at the end.
 */
#include "support/ProgramWindows.h"

#include "common/ProgramValues.h"
#include "platform/files/FileSystem.h"
#include "ui/MessageBox.h"

#include <QTest>

namespace tachyra::test {

ProbeInputs FakeProbe()
{
    return {[] { return std::string("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz"); }, [] { return int64_t(4000); },
            [](const std::string&, const std::string&, const std::string& property) {
        // Any property other than the two named here, such as the thread count, reads as 8.
        if (property == "NumberOfProcessors")
            return std::string("1");
        return std::string(property == "NumberOfCores" ? "4" : "8");
            }};
}

void ProgramWindowsTest::openProgramFolder()
{
    folder_ = std::make_unique<TempFolder>();
    MakeProgramFolder(folder_->path());
    WriteBytes(folder_->file("x264/SVT_1080p50.mkv"), "");
    OverrideProgramFolder(folder_->path());
    cwd_ = std::make_unique<CurrentDirectory>(folder_->path());
    ui_ = std::make_unique<QtUiThread>();
    SetUi(ui_.get());
    boxes_.clear();
    SetMessageBoxHandler([this](MessageKind, const std::string&, const std::string& text) { boxes_.push_back(text); });
    OwnFps = 0;
}

void ProgramWindowsTest::closeProgramFolder()
{
    if (form1_ && !form1_->closing())
        form1_->close();
    // The windows go while the handler, the folder and the UI thread still exist.
    form1_.reset();
    form2_.reset();
    SetMessageBoxHandler({});
    OverrideProgramFolder("");
    // The current directory is left before the folder under it is deleted.
    cwd_.reset();
    folder_.reset();
}

bool ProgramWindowsTest::startWindows(const std::string& resultsServerUrl)
{
    if (form1_) {
        // A new start of the program.
        form1_->close();
        form1_.reset();
        form2_.reset();
        ui_ = std::make_unique<QtUiThread>();
        // SetUi holds a bare pointer, so it needs the new object as soon as ui_ is replaced.
        SetUi(ui_.get());
    }
    Form1Options options;
    options.server.url = resultsServerUrl;
    options.server.source = ServerSource::CommandLine;
    options.probeInputs = FakeProbe();
    options.is64BitOs = [] { return true; };
    form1_ = std::make_unique<TForm1>(options);
    form2_ = std::make_unique<TForm2>();
    form1_->setSplash(form2_.get());
    return QTest::qWaitFor([this] { return form1_->isVisible(); }, 10000);
}

} // namespace tachyra::test
