#include "bench/BenchmarkRun.h"

#include "bench/ClipCheck.h"
#include "bench/RunAndCapture.h"
#include "common/Error.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/ExecutableFolder.h"
#include "platform/FileDigest.h"
#include "platform/FileSystem.h"
#include "platform/FolderTrust.h"
#include "platform/TextFileRead.h"
#include "platform/TextFileWrite.h"
#include "report/Report.h"
#include "results/ResultFiles.h"
#include "report/TableLimits.h"
#include "report/VerificationCode.h"
#include "ui/Captions.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tachyra {

namespace {

// The encoder's --version output has a few lines.
constexpr std::uint64_t MaxVersionOutputBytes = 64 * 1024;

bool StopRequested(const BenchmarkControls& controls)
{
    return controls.jvThread1 && controls.jvThread1->terminated();
}

// The buttons as they are once the encode has ended (UI thread).
void ButtonsBackToIdle(BenchmarkControls& controls)
{
    controls.button1.setCaption(std::string(StartCaption));
    controls.button1.setEnabled(true);
    controls.button2.setCaption(std::string(CompareCaption));
    controls.button2.setEnabled(true);
}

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

// The encoder's version output, loaded into the log view, with the machine's
// label and a blank line in front of it.
void QueryVersion(BenchmarkControls& controls)
{
    {
        ScratchFolder scratch;
        if (scratch.made()) {
            // No shell: the encoder itself, its standard output into the file.
            const ProcessRun query{{ProgramFolder() + std::string(EncoderPath), "--version"}, scratch.versionFile()};
            RunAndCapture(controls.ui, controls.memo1, query);
        }
        controls.ui.runAndWait([&] {
            if (!scratch.made())
                throw Error("Cannot open file \"" + std::string(VersionFileName) +
                            "\". No private folder could be made for it in " + scratch.problem());
            // An Abort can stop the query before it has made its file; the
            // run ends without a result then, and without an error.
            if (StopRequested(controls) && !FileExists(scratch.versionFile()))
                return;
            controls.memo1.loadText(ReadTextFileWithin(scratch.versionFile(), MaxVersionOutputBytes));
        });
    }
    controls.ui.runAndWait([&] {
        controls.memo1.insert(0, SystemLabel);
        controls.memo1.insert(1, " ");
    });
}

// The encode of the clip that the check read: the encoder is handed that
// open file, so that a file renamed into the clip's place meanwhile is not
// what it reads; one changed in place while it runs leaves the run without a
// result.
void Encode(BenchmarkControls& controls, const HeldFile& clip)
{
    ProcessRun encode{{std::string(EncoderPath), "--demuxer-threads", IntToStr(LogicalCount), "-o",
                       std::string(NullDevice), PassedFileArgument(std::string(ClipPath))},
                      {}};
    encode.passedDescriptor = clip.descriptor();
    if (controls.encodeStarted)
        controls.encodeStarted();
    ChildPriority priority = ChildPriority::Unknown;
    ChildEnd end;
    RunAndCapture(controls.ui, controls.memo1, encode, &priority, &end);
    controls.ui.runAndWait([&] {
        controls.outcome.encoderPriority = priority;
        controls.outcome.encoderEnd = end;
        controls.outcome.scan = ScanReport(controls.memo1);
    });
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
                    "\" could not be started (" + end.detail + "). Check that the file is there and that it may "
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
        throw Error(unsafe + "the program folder \"" + AbsolutePath(".") + "\" is not safe to run from: " + reason +
                    why);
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

// The encoder's frame rate and the run's result, from its "encoded" line;
// an error when they make no result that Compare can read back.
struct RunResult {
    double fps = 0;     // the encoder's
    double ownFps = 0;  // the result's
    std::string resultLine;
};
// A result is a frame rate of the whole clip: an encode that stopped early
// (the encoder takes SIGINT, sent to it or to the process group the program
// runs in, as the end of the clip) or one of other frames gives none.
void CheckTheWholeClipWasEncoded(const ReportScan& scan)
{
    const ClipReferenceInUse reference = CurrentClipReference();
    if (!reference.frames)
        return;  // a test reference that gives no frame count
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

// From the finished log view to the report, OwnFps, ListBox1 and the result file.
void BuildResult(BenchmarkControls& controls)
{
    ReportScan scan;
    ChildEnd encoderEnd;
    controls.ui.runAndWait([&] {
        scan = controls.outcome.scan;
        encoderEnd = controls.outcome.encoderEnd;
    });
    // Nothing of a result is written or shown unless there is one.
    const RunResult result = ResultOf(scan, encoderEnd);

    const std::string code = MakeVerificationCode(VerificationInput(SystemLabel, scan), VerificationKey);
    std::string report;
    controls.ui.runAndWait([&] {
        AddVerificationLine(controls.memo1, code);
        report = controls.memo1.text();
        controls.outcome.code = code;
    });

    const std::string reportName = ReportFileName(SystemLabel);
    WriteTextFile(ReportPathOf(controls), report);
    // The closing lines name where the report ends up: a series' run writes
    // it in the series' folder, and the stored run's is renamed to here.
    const std::string reportPath = AbsolutePath(reportName);

    controls.ui.runAndWait([&] {
        controls.outcome.report = report;
        LogView& memo = controls.memo1;
        memo.add(" ");
        memo.add(std::string(90, '='));
        memo.add(" ");
        memo.add(SavedWhereLine(reportPath));
        memo.add("\"" + reportName + "\" please send to:");
        memo.add(controls.howToSubmit.empty() ? std::string(SubmissionAddress) : controls.howToSubmit);
        memo.add(ReportPathLine(reportPath));
    });

    RowList rows;
    controls.ui.runAndWait([&] {
        OwnFps = result.ownFps;
        controls.outcome.fps = result.fps;
        controls.outcome.resultLine = result.resultLine;
        controls.listBox1.clear();
        controls.listBox1.add(result.resultLine);
        rows = controls.listBox1;
    });
    WriteTextFileLines(ResultPathOf(controls), rows.rows());
    controls.ui.runAndWait([&] {
        controls.outcome.finished = true;
        if (controls.resultStored)
            controls.resultStored();
    });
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

void JvThread1Execute(BenchmarkControls& controls)
{
    UiThread& ui = controls.ui;
    ui.runAndWait([&] { controls.outcome = RunOutcome{}; });

    try {
        HeldFile clip;
        CheckTheRunCanStoreItsResult(controls, clip);
        QueryVersion(controls);
        if (!StopRequested(controls))
            Encode(controls, clip);
    } catch (...) {
        // The buttons would otherwise stay at "Abort" with nothing left to
        // enable them again; the error still ends the body and is shown.
        try {
            ui.runAndWait([&] { ButtonsBackToIdle(controls); });
        } catch (...) {
        }
        throw;
    }

    ui.runAndWait([&] { ButtonsBackToIdle(controls); });
    // An aborted run produces no result.
    if (StopRequested(controls))
        return;
    BuildResult(controls);
}

} // namespace tachyra
