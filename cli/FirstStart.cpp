/*
 * Prepares the user's program folder before a run and turns the outcome into either "go on" or an
 * exit status. The preparation calls back with its progress; that callback draws the line and also
 * carries a stop request back, since an interrupt makes it return false. A program that is not
 * installed skips all of this.
 */
#include "cli/FirstStart.h"
#include "bench/ClipCheck.h"
#include "platform/files/FileSystem.h"
#include "platform/files/UserProgramFolder.h"
#include "platform/process/Interrupt.h"
#include "platform/process/Terminal.h"
#include "ui/ClipProgress.h"

#include <atomic>
#include <iostream>
#include <string>

namespace tachyra::cli {

namespace {

// The clip's progress (ClipProgressText), rewritten in place on a terminal;
// elsewhere only its first and last state, one line each. Standard error
// takes it when an export has standard output.
class ClipProgressLine {
public:
    explicit ClipProgressLine(bool onStandardError)
        : out_(onStandardError ? std::cerr : std::cout),
          terminal_(onStandardError ? StandardErrorIsTerminal() : StandardOutputIsTerminal())
    {
    }

    bool show(int done, int total)
    {
        if (done == WaitingForAnotherStart) {
            if (!waitingShown_)
                out_ << ClipWaitingText() << " (Ctrl-C stops)" << std::endl;
            waitingShown_ = true;
            return true;
        }
        // `shown_` starts at -1, so a first call with 0 is still shown, while a repeated count is
        // not. Away from a terminal, counts 0, 1, 2 of 2 give lines for 0 and 2 only.
        if (total <= 0 || done == shown_)
            return true;
        const std::string line = ClipProgressText(done, total);
        if (terminal_)
            out_ << '\r' << line << std::flush;
        else if (shown_ < 0 || done == total)
            out_ << line << '\n' << std::flush;
        shown_ = done;
        return true;
    }

    void end()
    {
        // The rewritten line has no line end of its own; without this one, a following notice or
        // error would continue on it.
        if (terminal_ && shown_ >= 0)
            out_ << '\n' << std::flush;
    }

private:
    std::ostream& out_;
    bool terminal_;
    int shown_ = -1;
    bool waitingShown_ = false;
};

} // namespace

std::optional<int> EnterUserProgramFolder(Options& options)
{
    if (!InstalledFilesOfThisProgram())
        return std::nullopt;
    // Exports named from where the user started; "-" stays standard output.
    for (std::string* path : {&options.jsonPath, &options.csvPath})
        if (!path->empty() && *path != StandardOutputName)
            *path = AbsolutePath(*path);

    // -1 means no interrupt yet, so each InterruptKind must have a value of 0 or more.
    std::atomic<int> interrupted{-1};
    InterruptWatch watch([&interrupted](InterruptKind kind) { interrupted = static_cast<int>(kind); });
    ClipProgressLine line(ExportGoesToStandardOutput(options));
    const PrepareResult result = UseUserProgramFolderWhenInstalled(
        [&](int done, int total) { return interrupted < 0 && line.show(done, total); }, ClipProblem);
    line.end();
    if (!result.notice.empty())
        std::cerr << "tachyra-cli: " << result.notice << '\n';
    if (result.outcome == PrepareOutcome::Ready)
        return std::nullopt;
    // Only a cancellation with a recorded interrupt gets that interrupt's status; other failures
    // print their error and give 1.
    if (result.outcome == PrepareOutcome::Cancelled && interrupted >= 0)
        return InterruptExitStatus(static_cast<InterruptKind>(interrupted.load()));
    std::cerr << "tachyra-cli: " << result.error << '\n';
    return 1;
}

} // namespace tachyra::cli
