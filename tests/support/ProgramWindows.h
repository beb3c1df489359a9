#pragma once
// The desktop program's two windows for a test, offscreen: a program folder of
// the test's own (the fake encoder, an empty clip) as the current directory, a
// UI thread, and the message boxes collected instead of shown. A test class
// of the windows derives from it and calls these from init() and cleanup().
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "probe/MachineProbe.h"
#include "support/TempFolder.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace tachyra::test {

// The readings of one fixed machine: an i7-4790K at 4000 MHz, one processor
// of 4 cores and 8 threads.
ProbeInputs FakeProbe();

class ProgramWindowsTest : public QObject {
protected:
    // The program folder, the current directory in it, the UI thread, the
    // message boxes; OwnFps back at 0.
    void openProgramFolder();
    // Closes the windows, leaves the folder and deletes it.
    void closeProgramFolder();
    // A start of the program with the fake machine, its download from
    // `resultsServerUrl` ("" for none); the windows of an earlier start are
    // closed first. False when the main window did not show within 10 s.
    bool startWindows(const std::string& resultsServerUrl);

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<CurrentDirectory> cwd_;
    std::unique_ptr<QtUiThread> ui_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::vector<std::string> boxes_;
};

} // namespace tachyra::test
