// Ctrl-C for the headless front end, and whether its output is a console.
#include "Check.h"
#include "Support.h"

#include "platform/process/Interrupt.h"
#include "platform/process/Process.h"
#include "platform/process/Terminal.h"

using namespace tachyra;
using namespace tachyra::wintest;

TEST_CASE(ctrlCReachesTheWatchOnItsOwnThread)
{
    // In a child, which sends Ctrl-C to its own new console (see Support.cpp).
    std::string output;
    CHECK(RunCaptured(ProcessRun{{SelfPath(), "--child", "ctrl-c"}, {}},
                      [&](std::string_view bytes) { output.append(bytes); }));
    CHECK_EQ(output, std::string("interrupt 1, on the watch's thread, then the earlier handling"));
    CHECK(InterruptExitStatus(InterruptKind::Interrupt) == static_cast<int>(0xC000013A));
}

TEST_CASE(outputIntoAPipeIsNoTerminal)
{
    // The driver runs this program with its standard output in a pipe.
    CHECK(!StandardOutputIsTerminal());
}
