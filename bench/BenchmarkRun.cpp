#include "bench/BenchmarkRun.h"

#include "bench/ClipCheck.h"
#include "bench/RunAndCapture.h"
#include "common/Error.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/files/ExecutableFolder.h"
#include "platform/files/FileDigest.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FolderTrust.h"
#include "platform/files/TextFileRead.h"
#include "platform/files/TextFileWrite.h"
#include "report/Report.h"
#include "report/TableLimits.h"
#include "report/VerificationCode.h"
#include "results/ResultFiles.h"
#include "ui/Captions.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tachyra {

namespace {

// The encoder's --version output has a few lines.
constexpr std::uint64_t MaxVersionOutputBytes = 64 * 1024;

bool StopRequested(const BenchmarkControls& controls) { return controls.jvThread1 && controls.jvThread1->terminated(); }

// A click counts as waiting for the run's end while this lives.
class WaitingClick {
public:
    explicit WaitingClick(BenchmarkControls& controls) : controls_(controls) { ++controls_.waitingClicks; }
    ~WaitingClick() { --controls_.waitingClicks; }
    WaitingClick(const WaitingClick&) = delete;
    WaitingClick& operator=(const WaitingClick&) = delete;

private:
    BenchmarkControls& controls_;
};

// The private folder that holds the encoder's version output. It is gone,
// with the file in it, once the version has been read, however that ends.
class ScratchFolder {
public:
    ScratchFolder() : path_(MakeScratchFolder(&problem_)) {}
    ~ScratchFolder()
    {
        if (path_.empty())
            return;
        DeleteFileAt(versionFile());
        RemoveEmptyFolder(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !path_.empty(); }
    // Why it was not made: the temporary folder, the variable that chose it, the system's reason.
    const std::string& problem() const { return problem_; }
    std::string versionFile() const { return path_ + PathSeparator() + std::string(VersionFileName); }

private:
    std::string problem_;
    std::string path_;
};

// The encoder's frame rate and the run's result, from its "encoded" line.
struct RunResult {
    double fps = 0;    // the encoder's
    double ownFps = 0; // the result's
    std::string resultLine;
};

// What the run task's body shows, built on the worker thread and handed to
// the UI thread in one call, each part in the order the user sees it. Parts
// wait here until the next hand-over: a body that fails first hands over
// what it has built with the buttons, so that a failure leaves what each part
// handed over on its own would have left.
struct Showing {
    bool newOutcome = false;                  // the outcome of the run before is cleared
    std::optional<std::string> versionOutput; // the log view: the encoder's version output,
    bool labelLines = false;                  // with the machine's label and a blank line in front
    struct EncodeEnd {
        ChildPriority priority = ChildPriority::Unknown;
        ChildEnd end;
    };
    std::optional<EncodeEnd> encodeEnd; // the outcome: how the encoder ran, and the log view's scan
    bool buttonsBack = false;
    std::optional<std::string> code; // the verification line
    struct SavedReport {
        std::string bytes; // as written
        std::vector<std::string> closingLines;
    };
    std::optional<SavedReport> report;
    std::optional<RunResult> result; // OwnFps and ListBox1
    bool finished = false;           // the outcome's, and resultStored
};

// What a hand-over reads back for the worker, when asked to.
struct ReadBack {
    bool wantLog = false;          // asks for `log`
    ReportScan scan;               // the outcome's scan of the log view
    std::optional<LogView> log;    // the log view as it is now: the worker's own copy
    std::vector<std::string> rows; // ListBox1's
};

// The parts of `showing` carried out, in the order the user sees them; then
// what the worker reads back (UI thread).
void Show(BenchmarkControls& controls, const Showing& showing, ReadBack* back)
{
    RunOutcome& outcome = controls.outcome;
    LogView& memo = controls.memo1;
    if (showing.newOutcome)
        outcome = RunOutcome{};
    if (showing.versionOutput)
        memo.loadText(*showing.versionOutput);
    if (showing.labelLines) {
        memo.insert(0, SystemLabel);
        memo.insert(1, " ");
    }
    if (showing.encodeEnd) {
        outcome.encoderPriority = showing.encodeEnd->priority;
        outcome.encoderEnd = showing.encodeEnd->end;
        outcome.scan = ScanReport(memo);
    }
    if (showing.buttonsBack)
        ButtonsBackToIdle(controls);
    if (showing.code) {
        AddVerificationLine(memo, *showing.code);
        outcome.code = *showing.code;
    }
    if (showing.report) {
        outcome.report = showing.report->bytes;
        for (const std::string& line : showing.report->closingLines)
            memo.add(line);
    }
    if (showing.result) {
        OwnFps = showing.result->ownFps;
        outcome.fps = showing.result->fps;
        outcome.resultLine = showing.result->resultLine;
        controls.listBox1.clear();
        controls.listBox1.add(showing.result->resultLine);
    }
    if (back) {
        back->scan = outcome.scan;
        if (back->wantLog) {
            back->log.emplace(memo);
            // The copy is the worker's: nothing done to it reaches the view's listener.
            back->log->setChangeListener({});
        }
        back->rows = controls.listBox1.rows();
    }
    if (showing.finished) {
        outcome.finished = true;
        if (controls.resultStored)
            controls.resultStored();
    }
}

// The body's side of the hand-overs (worker thread).
class HandOver {
public:
    explicit HandOver(BenchmarkControls& controls) : controls_(controls) {}

    Showing next; // what the next hand-over shows

    // Shows `next` on the UI thread and waits for it; `back` receives what
    // the UI thread reads back for the worker. `next` is empty afterwards,
    // also when showing it failed part way.
    void now(ReadBack* back = nullptr)
    {
        const Showing showing = std::exchange(next, Showing{});
        controls_.ui.runAndWait([&] { Show(controls_, showing, back); });
        if (showing.buttonsBack)
            buttonsBack_ = true;
    }

    // After the body failed: what it built so far, with the buttons back,
    // which would otherwise stay at "Abort" with nothing left to enable them
    // again. The error still ends the body and is shown.
    void afterFailure() noexcept
    {
        if (!buttonsBack_)
            next.buttonsBack = true;
        try {
            if (!Empty(next))
                now();
        } catch (...) {
        }
    }

private:
    static bool Empty(const Showing& showing)
    {
        return !showing.newOutcome && !showing.versionOutput && !showing.labelLines && !showing.encodeEnd &&
               !showing.buttonsBack && !showing.code && !showing.report && !showing.result && !showing.finished;
    }

    BenchmarkControls& controls_;
    bool buttonsBack_ = false;
};

// The encoder's version output for the log view, with the machine's label
// and a blank line in front of it.
void QueryVersion(BenchmarkControls& controls, Showing& showing)
{
    {
        ScratchFolder scratch;
        if (!scratch.made())
            throw Error("Cannot open file \"" + std::string(VersionFileName) +
                        "\". No private folder could be made for it in " + scratch.problem());
        // No shell: the encoder itself, its standard output into the file.
        const ProcessRun query{{ProgramFolder() + std::string(EncoderPath), "--version"}, scratch.versionFile()};
        RunAndCaptureFoldsQueued(controls.ui, controls.memo1, query);
        // An Abort can stop the query before it has made its file; the run
        // ends without a result then, and without an error.
        if (!StopRequested(controls) || FileExists(scratch.versionFile()))
            showing.versionOutput = ReadTextFileWithin(scratch.versionFile(), MaxVersionOutputBytes);
    }
    showing.labelLines = true;
}

// The encode of the clip that the check read: the encoder is handed that
// open file, so that a file renamed into the clip's place meanwhile is not
// what it reads; one changed in place while it runs leaves the run without a
// result.
void Encode(BenchmarkControls& controls, const HeldFile& clip, Showing& showing)
{
    ProcessRun encode{{std::string(EncoderPath), "--demuxer-threads", IntToStr(LogicalCount), "-o",
                       std::string(NullDevice), PassedFileArgument(std::string(ClipPath))},
                      {}};
    encode.passedDescriptor = clip.descriptor();
    if (controls.encodeStarted)
        controls.encodeStarted();
    Showing::EncodeEnd ended;
    RunAndCaptureFoldsQueued(controls.ui, controls.memo1, encode, &ended.priority, &ended.end);
    showing.encodeEnd = ended;
    if (controls.encodeEnded)
        controls.encodeEnded();
    if (StopRequested(controls))
        return;
    if (const std::string changed = WhyTheClipChangedDuringTheRun(clip); !changed.empty())
        throw Error(changed);
}

// What to look at when a run gets no result.
std::string WhatToCheck()
{
    return "Check the test clip \"" + std::string(ClipPath) + "\" and the encoder \"" + std::string(EncoderPath) +
           "\"; the encoder's own messages are in the log above";
}

[[noreturn]] void NoResult(const std::string& what)
{
    throw Error("The run has no result: " + what + ". " + WhatToCheck());
}

// The report and result file of this run: where the controls say, else the program's own.
std::string ReportPathOf(const BenchmarkControls& controls)
{
    return controls.reportPath.empty() ? ReportFileName(SystemLabel) : controls.reportPath;
}
std::string ResultPathOf(const BenchmarkControls& controls)
{
    return controls.resultPath.empty() ? std::string(ResultPath) : controls.resultPath;
}

// A run whose log has no "encoded" line: what became of the encoder, as the
// system told it; the plain "no encoded line" when it ended by itself.
[[noreturn]] void NoEncodedLine(const ChildEnd& end)
{
    const std::string noLine = "before the \"encoded\" line that ends an encode";
    switch (end.way) {
    case ChildEnd::Way::NotStarted:
        throw Error("The run has no result: the encoder \"" + AbsolutePath(std::string(EncoderPath)) +
                    "\" could not be started (" + end.detail +
                    "). Check that the file is there and that it may "
                    "be run: it lies in the x264 folder of the folder the program is started from");
    case ChildEnd::Way::Signalled:
        throw Error("The run has no result: the encoder was ended by signal " + std::to_string(end.number) +
                    (end.detail.empty() ? std::string() : " (" + end.detail + ")") + " " + noLine +
                    ". Something outside the program stopped it, or it crashed; its own messages are in the log "
                    "above");
    case ChildEnd::Way::Exited:
        if (end.number != 0)
            NoResult("the encoder ended with exit status " + std::to_string(end.number) +
                     (end.detail.empty() ? std::string() : " (" + end.detail + ")") + " " + noLine);
        break;
    case ChildEnd::Way::Unknown:
        break;
    }
    NoResult("the encoder's output has no \"encoded\" line, so the encode did not finish");
}

// Before the encoder starts: a run that could store no result at its end
// ends here, not after a minute of encoding. `clip` then holds the checked
// clip for the encode.
void CheckTheRunCanStoreItsResult(const BenchmarkControls& controls, HeldFile& clip)
{
    // The encoder runs at the highest priority: never another user's.
    const std::string unsafe = "The run cannot begin: ";
    const std::string why = ". The encoder runs at the highest priority, so the program folder, its x264 folder and "
                            "the encoder must belong to the user running the program (or to root), and no other "
                            "user may change them";
    if (const std::string reason = WhyProgramFolderIsUnsafe("."); !reason.empty())
        throw Error(unsafe + "the program folder \"" + AbsolutePath(".") + "\" is not safe to run from: " + reason + why);
    for (const std::string& encoder : {std::string(EncoderPath), ProgramFolder() + std::string(EncoderPath)})
        if (const std::string reason = WhyProgramFileIsUnsafe(encoder); !reason.empty())
            throw Error(unsafe + "the encoder \"" + AbsolutePath(encoder) + "\" is not safe to run: " + reason + why);

    // The reference clip, or every result compares a different workload.
    if (const std::string problem = WhyTheRunCannotUseTheClip(clip); !problem.empty())
        throw Error(problem);
    for (const std::string& path : {ReportFileName(SystemLabel), std::string(ResultPath)})
        CheckTextFileCanBeWritten(path);
    for (const std::string& path : {controls.reportPath, controls.resultPath})
        if (!path.empty())
            CheckTextFileCanBeWritten(path);
}

// A result is a frame rate of the whole clip: an encode that stopped early
// (the encoder takes SIGINT, sent to it or to the process group the program
// runs in, as the end of the clip) or one of other frames gives none.
void CheckTheWholeClipWasEncoded(const ReportScan& scan)
{
    const ClipReferenceInUse reference = CurrentClipReference();
    if (!reference.frames)
        return; // a test reference that gives no frame count
    const std::optional<std::int64_t> frames = EncodedFrameCount(scan.encodedLine);
    if (!frames)
        NoResult("the encoder's \"encoded\" line names no frame count as the encoder writes one, so nothing shows "
                 "that it encoded the whole clip");
    if (*frames == *reference.frames)
        return;
    const std::string clipFrames = GroupedDigits(static_cast<std::uint64_t>(*reference.frames));
    const std::string count = GroupedDigits(static_cast<std::uint64_t>(*frames));
    const std::string encoded = *frames < *reference.frames
                                    ? "the encoder encoded " + count + " of the clip's " + clipFrames + " frames"
                                    : "the encoder encoded " + count + " frames, not the clip's " + clipFrames;
    const std::string noResult = "The run has no result: " + encoded +
                                 "; a result is the frame rate of the whole clip. Nothing has been stored, and the "
                                 "report and result file from before are kept";
    if (!scan.abortedLine.empty())
        throw Error(noResult + ". The encoder says \"" + scan.abortedLine +
                    "\": it was interrupted and stopped early, as SIGINT to it or to the process group the program "
                    "runs in makes it do (Ctrl-C in a terminal, or a signal to the group of a script that started the "
                    "program in the background); start the run again without interrupting it");
    throw Error(noResult + ". " + WhatToCheck());
}

RunResult ResultOf(const ReportScan& scan, const ChildEnd& encoderEnd)
{
    if (scan.encodedLine.empty())
        NoEncodedLine(encoderEnd);
    CheckTheWholeClipWasEncoded(scan);
    RunResult result;
    try {
        result.fps = ParseNumber(scan.fpsText);
    } catch (const Error& error) {
        NoResult("the frame rate of the encoder's \"encoded\" line cannot be read (" + std::string(error.what()) + ")");
    }
    result.ownFps = FpsTextToOwnFps(scan.fpsText);
    const std::string rate = "the encoder's frame rate of " + FormatNumber(result.fps) + " fps";
    const std::string tooLarge = rate + " is too large for a result line that Compare can read back";
    if (!std::isfinite(result.ownFps))
        NoResult(tooLarge);
    if (!(result.ownFps > 0))
        NoResult(rate + " gives a result of " + FormatNumber(result.ownFps) + " fps, and a result is above 0");
    result.resultLine = MakeResultLine(result.ownFps, SystemLabel);
    try {
        ResultLineFps(result.resultLine);
    } catch (const Error&) {
        NoResult(tooLarge);
    }
    return result;
}

// The closing line that says where the report went. Its first wording holds
// where the program runs from its own folder (a build's stage folder); an
// installed program runs in the user's folder (~/.local/share/tachyra), and
// a program may be started from another folder: there the line names the
// folder instead of the executable's.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    // Where the system cannot tell (Wine, say), the written paths decide.
    const auto written = [](const std::filesystem::path& path) {
        std::string text = path.lexically_normal().string();
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
            text.pop_back();
#ifdef _WIN32
        text = AnsiLowerCase(text);
#endif
        return text;
    };
    return written(a) == written(b);
}

std::string SavedWhereLine(const std::string& reportPath)
{
    const std::filesystem::path folder = std::filesystem::path(reportPath).parent_path();
    if (SameFolder(folder, std::filesystem::path(ExecutableFolder())))
        return "Result file has been saved in executable directory.";
    return "Result file has been saved in " + folder.string() + ".";
}

// The closing line with the report's full path, after the others, so
// that the user finds the file wherever the program ran.
std::string ReportPathLine(const std::string& reportPath) { return "Report file: " + reportPath; }

// The closing lines, after the report has been written.
std::vector<std::string> ClosingLines(const BenchmarkControls& controls)
{
    // They name where the report ends up: a series' run writes it in the
    // series' folder, and the stored run's is renamed to here.
    const std::string reportName = ReportFileName(SystemLabel);
    const std::string reportPath = AbsolutePath(reportName);
    return {" ",
            std::string(90, '='),
            " ",
            SavedWhereLine(reportPath),
            "\"" + reportName + "\" please send to:",
            controls.howToSubmit.empty() ? std::string(SubmissionAddress) : controls.howToSubmit,
            ReportPathLine(reportPath)};
}

// From the finished log view, the worker's copy of it, to the report, OwnFps,
// ListBox1 and the result file.
void BuildResult(BenchmarkControls& controls, HandOver& handOver, const ReportScan& scan, const ChildEnd& encoderEnd,
                 LogView log)
{
    // Nothing of a result is written or shown unless there is one.
    const RunResult result = ResultOf(scan, encoderEnd);

    const std::string code = MakeVerificationCode(VerificationInput(SystemLabel, scan), VerificationKey);
    // The report is the log view ended by its verification line, which the
    // log view shows with the closing lines once the report has been written.
    AddVerificationLine(log, code);
    handOver.next.code = code;
    const std::string report = log.text();
    WriteTextFile(ReportPathOf(controls), report);

    handOver.next.report = Showing::SavedReport{report, ClosingLines(controls)};
    handOver.next.result = result;
    ReadBack back;
    handOver.now(&back);
    WriteTextFileLines(ResultPathOf(controls), back.rows);

    handOver.next.finished = true;
    handOver.now();
}

} // namespace

std::string PriorityNotice(ChildPriority priority)
{
    if (priority == ChildPriority::RealTime || priority == ChildPriority::Unknown)
        return {};
    return "The encoder did not get real-time priority (it got: " + ChildPriorityText(priority) +
           "); real-time priority needs " + WhatGivesRealTimePriority() + ".";
}

void WaitForRunToEnd(BenchmarkControls& controls)
{
    if (!controls.jvThread1 || !controls.jvThread1->running())
        return;
    WaitingClick waiting(controls);
    controls.jvThread1->waitFor();
}

void Button1Click(BenchmarkControls& controls)
{
    // A click that came in while an earlier one waits for the run's end.
    if (controls.waitingClicks > 0)
        return;

    if (controls.button1.caption() == StartCaption) {
        // The buttons come back before the body has built its result; a new
        // run must not clear the log view under it.
        WaitForRunToEnd(controls);
        if (controls.ui.terminating())
            return;
        controls.memo1.clear();
        if (controls.jvThread1)
            controls.jvThread1->start();
        controls.button1.setCaption(std::string(AbortCaption));
        controls.button2.setCaption(std::string(CompareCaption));
        controls.button2.setEnabled(false);
        controls.pageControl1.setIndex(0);
        return;
    }

    controls.button1.setEnabled(false);
    if (controls.jvThread1)
        controls.jvThread1->stop();
    KillProcess(std::string(EncoderPath));
    WaitForRunToEnd(controls);
    controls.memo1.loadText(ReadTextFileWithin(std::string(ReadmePath), MaxInformationTextBytes));
    controls.button2.setCaption(std::string(CompareCaption));
    // The body enabled Compare when the encode ended. It stays enabled after
    // an Abort also without a table: the Results page then says why there is
    // none and how to get one.
    controls.button2.setEnabled(true);
}

void ButtonsBackToIdle(BenchmarkControls& controls)
{
    controls.button1.setCaption(std::string(StartCaption));
    controls.button1.setEnabled(true);
    controls.button2.setCaption(std::string(CompareCaption));
    controls.button2.setEnabled(true);
}

void JvThread1Execute(BenchmarkControls& controls)
{
    // The body's steps on the UI thread: the log view begins, the encode has
    // ended, the result is shown, and it is stored.
    HandOver handOver(controls);
    handOver.next.newOutcome = true;
    try {
        HeldFile clip;
        CheckTheRunCanStoreItsResult(controls, clip);
        QueryVersion(controls, handOver.next);
        handOver.now();

        if (!StopRequested(controls))
            Encode(controls, clip, handOver.next);
        const bool encoded = handOver.next.encodeEnd.has_value();
        const ChildEnd encoderEnd = encoded ? handOver.next.encodeEnd->end : ChildEnd{};
        handOver.next.buttonsBack = true;
        ReadBack back;
        back.wantLog = encoded;
        handOver.now(&back);
        // An aborted run produces no result.
        if (StopRequested(controls) || !back.log)
            return;
        BuildResult(controls, handOver, back.scan, encoderEnd, std::move(*back.log));
    } catch (...) {
        handOver.afterFailure();
        throw;
    }
}

} // namespace tachyra
