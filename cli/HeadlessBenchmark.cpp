#include "cli/HeadlessBenchmark.h"

#include "bench/BenchmarkRun.h"
#include "cli/TerminalLog.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/BackgroundTask.h"
#include "platform/HeadlessUiThread.h"
#include "platform/Interrupt.h"
#include "platform/MachineInfo.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/ThreadPriority.h"
#include "probe/MachineProbe.h"

#include <cstdio>
#include <iostream>
#include <optional>

namespace tachyra::cli {

int RunHeadlessBenchmark()
{
    HeadlessUiThread ui;
    SetUi(&ui);

    LogView memo1;
    RowList listBox1;
    ButtonModel button1("Start");
    ButtonModel button2("Compare");
    PageModel pageControl1;
    TerminalLog terminal(memo1, stdout, StandardOutputIsTerminal());

    SetMessageBoxHandler([&terminal](MessageKind, const std::string&, const std::string& text) {
        terminal.breakLine();
        std::fflush(stdout);
        std::cerr << text << std::endl;
    });
    OwnFps = 0;

    if (!Is64BitOperatingSystem()) {
        ShowWarningBox("To run test you need 64 bit operating system", "Warning");
        return 1;
    }

    BenchmarkControls controls{.ui = ui, .memo1 = memo1, .listBox1 = listBox1, .button1 = button1,
                               .button2 = button2, .pageControl1 = pageControl1, .jvThread1 = nullptr,
                               .encodeStarted = {}, .encodeEnded = {}};
    BackgroundTask jvThread1(ui, [&controls] { JvThread1Execute(controls); });
    controls.jvThread1 = &jvThread1;
    controls.encodeStarted = [&] { ui.runAndWait([&] { terminal.follow(); }); };

    // Ctrl-C is Abort: the run is asked to stop and the encoder killed, so
    // that the capture ends and the run stores nothing.
    std::optional<InterruptKind> interrupted;
    InterruptWatch interrupts([&](InterruptKind kind) {
        ui.post([&, kind] {
            if (!interrupted)
                interrupted = kind;
            jvThread1.stop();
            KillProcess(std::string(EncoderImageName));
        });
    });

    {
        // The probe's errors are shown and the run goes on with the values as they stand.
        BackgroundTask jvThread3(ui, [] { JvThread3Execute(); });
        jvThread3.start();
        jvThread3.waitFor();
    }
    if (interrupted)
        return InterruptExitStatus(*interrupted);

    // The encoder takes every core at real-time priority; this thread still
    // has to show its output and take Ctrl-C.
    ThreadPriorityBoost boost;
    memo1.setChangeListener([&terminal](int firstChanged) { terminal.changed(firstChanged); });
    Button1Click(controls);
    jvThread1.waitFor();
    terminal.finish();
    memo1.setChangeListener({});

    if (controls.finished && listBox1.count() > 0) {
        // Stopped too late to matter: the result is stored all the same.
        std::cout << listBox1.row(0) << std::endl;
        return 0;
    }
    if (interrupted) {
        std::cerr << "Stopped; no result has been stored." << std::endl;
        return InterruptExitStatus(*interrupted);
    }
    return 1;
}

} // namespace tachyra::cli
