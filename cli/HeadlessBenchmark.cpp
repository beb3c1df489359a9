#include "cli/HeadlessBenchmark.h"

#include "bench/BenchmarkRun.h"
#include "bench/ClockSampler.h"
#include "bench/EncodeNoise.h"
#include "cli/Export.h"
#include "cli/ExportTargets.h"
#include "bench/RunSeries.h"
#include "bench/SeriesFiles.h"
#include "bench/SeriesSummary.h"
#include "bench/SeriesWarnings.h"
#include "cli/SubmissionOutput.h"
#include "cli/TerminalLog.h"
#include "common/Error.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Interrupt.h"
#include "platform/MachineInfo.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/TextFileWrite.h"
#include "platform/ThreadPriority.h"
#include "probe/MachineProbe.h"
#include "results/ResultFiles.h"
#include "ui/BackgroundTask.h"
#include "ui/Captions.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <optional>

namespace tachyra::cli {

namespace {

// The front end's controls, run task and terminal, for as many runs as asked.
class HeadlessSession {
public:
    // `sampleClock`: the processors' clock and what else used them are read
    // during each encode. `quiet`: the log is not shown. `logOnStandardError`:
    // the log goes to standard error, standard output being an export's.
    HeadlessSession(bool sampleClock, bool quiet, bool logOnStandardError)
        : terminal_(memo1_, logOnStandardError ? stderr : stdout,
                    logOnStandardError ? StandardErrorKind() : StandardOutputKind()),
          sampleClock_(sampleClock), quiet_(quiet)
    {
        SetUi(&ui_);
        SetMessageBoxHandler([this](MessageKind, const std::string&, const std::string& text) {
            terminal_.breakLine();
            std::fflush(stdout);
            std::cerr << text << std::endl;
        });
        OwnFps = 0;
        controls_.jvThread1 = &jvThread1_;
        controls_.encodeStarted = [this] {
            if (!quiet_)
                ui_.runAndWait([this] { terminal_.follow(); });
            if (sampleClock_) {
                sampler_.start();
                noiseBefore_ = NoiseReading::Take();
            }
        };
        controls_.encodeEnded = [this] {
            if (sampleClock_)
                encodeNoise_ = NoiseBetween(noiseBefore_, NoiseReading::Take());
            encodeClock_ = sampler_.stop();
        };
    }

    ~HeadlessSession() { memo1_.setChangeListener({}); }

    // The probe; its errors are shown and the runs go on with the values as they stand.
    void probe()
    {
        BackgroundTask jvThread3(ui_, [] { JvThread3Execute(); });
        jvThread3.start();
        jvThread3.waitFor();
    }

    // From here on the log view is shown as it changes.
    void showLog()
    {
        if (!quiet_)
            memo1_.setChangeListener([this](int firstChanged) { terminal_.changed(firstChanged); });
    }

    // One run as the desktop's Start runs it; true when it stored its result.
    bool run()
    {
        encodeClock_ = ClockSummary{};
        encodeNoise_ = EncodeNoise{};
        Button1Click(controls_);
        jvThread1_.waitFor();
        terminal_.finish();
        // A run that ended with an error before its encode ended leaves the sampler going.
        if (ClockSummary late = sampler_.stop(); late.readings() > 0)
            encodeClock_ = late;
        return outcome().finished;
    }

    // Where the next runs save their report and result file; "" for the program's own.
    void saveRunsAs(const std::string& reportPath, const std::string& resultPath)
    {
        controls_.reportPath = reportPath;
        controls_.resultPath = resultPath;
    }

    // What a finished run stored, for the series.
    RunRecord record(int number) const
    {
        const RunOutcome& run = outcome();
        RunRecord record;
        record.number = number;
        record.fps = run.fps;
        record.storedFps = OwnFps;
        record.resultLine = run.resultLine;
        record.verificationCode = run.code;
        record.report = run.report;
        record.encoderPriority = run.encoderPriority;
        record.clock = encodeClock_;
        record.noise = encodeNoise_;
        return record;
    }

    // What the last run found.
    const RunOutcome& outcome() const { return controls_.outcome; }
    UiThread& ui() { return ui_; }

    // Ctrl-C is Abort: the run is asked to stop and the encoder killed, so
    // that the capture ends and the run stores nothing.
    void onInterrupt(InterruptKind kind)
    {
        int none = -1;
        firstInterrupt_.compare_exchange_strong(none, static_cast<int>(kind));
        ui_.post([this, kind] {
            if (!interrupted)
                interrupted = kind;
            jvThread1_.stop();
            KillProcess(std::string(EncoderPath));
        });
    }

    std::optional<InterruptKind> interrupted;

    // The first interrupt, known at once on any thread (a submission asks while it waits).
    std::optional<InterruptKind> interruptNow() const
    {
        const int kind = firstInterrupt_;
        return kind < 0 ? std::nullopt : std::optional<InterruptKind>(static_cast<InterruptKind>(kind));
    }

private:
    std::atomic<int> firstInterrupt_{-1};
    HeadlessUiThread ui_;
    LogView memo1_;
    RowList listBox1_;
    ButtonModel button1_{std::string(StartCaption)};
    ButtonModel button2_{std::string(CompareCaption)};
    PageModel pageControl1_;
    TerminalLog terminal_;
    bool sampleClock_;
    bool quiet_;
    // Filled in by the hooks of the run task's body, so they outlive it.
    ClockSampler sampler_;
    ClockSummary encodeClock_;
    NoiseReading noiseBefore_;
    EncodeNoise encodeNoise_;
    BenchmarkControls controls_{.ui = ui_, .memo1 = memo1_, .listBox1 = listBox1_, .button1 = button1_,
                                .button2 = button2_, .pageControl1 = pageControl1_, .jvThread1 = nullptr,
                                .outcome = {}, .encodeStarted = {}, .encodeEnded = {}, .resultStored = {}};
    BackgroundTask jvThread1_{ui_, [this] { JvThread1Execute(controls_); }};
};

// After a finished run's closing lines, on standard error so that standard
// output stays as it is: a run whose encoder did not get real-time priority says so.
void ShowPriorityNotice(const RunOutcome& outcome)
{
    if (const std::string notice = PriorityNotice(outcome.encoderPriority); !notice.empty()) {
        std::fflush(stdout);
        std::cerr << notice << std::endl;
    }
}

constexpr const char* NothingSent = "No report was sent to the results server.";

// Sends the report, which Ctrl-C stops at once; the exit status. A taken
// report's answer goes to `out`.
int SubmitAndShow(HeadlessSession& session, const Options& options, const std::string& report,
                  std::ostream& out = std::cout)
{
    const SubmitAnswer answer =
        SubmitReport(options.serverUrl, report, [&session] { return session.interruptNow().has_value(); });
    if (const std::optional<InterruptKind> kind = session.interruptNow(); kind && !answer.taken) {
        std::cerr << "Stopped; the report may or may not have reached the results server." << std::endl;
        return InterruptExitStatus(*kind);
    }
    return ShowSubmitAnswer(answer, out);
}

// The one run of the plain command line, printing what it always printed;
// with --submit its report goes to the results server after it.
int RunOnce(HeadlessSession& session, const Options& options)
{
    session.showLog();
    const bool finished = session.run();
    if (finished) {
        // Stopped too late to matter: the result is stored all the same.
        std::cout << session.outcome().resultLine << std::endl;
        ShowPriorityNotice(session.outcome());
        if (options.submit)
            return SubmitAndShow(session, options, session.outcome().report);
        return 0;
    }
    if (options.submit)
        std::cerr << NothingSent << std::endl;
    if (session.interrupted) {
        std::cerr << "Stopped; no result has been stored." << std::endl;
        return InterruptExitStatus(*session.interrupted);
    }
    return 1;
}

bool WantsAnotherRun(const Options& options, const RunSeries& series)
{
    if (options.autoRuns)
        return AutoWantsAnotherRun(series.rates());
    return static_cast<int>(series.runs.size()) < options.runs;
}

std::string RunHeading(const Options& options, int number)
{
    if (options.autoRuns)
        return "--- Run " + std::to_string(number) + " (auto, " + std::to_string(AutoFirstRuns) + " to " +
               std::to_string(AutoMostRuns) + " runs) ---";
    return "--- Run " + std::to_string(number) + " of " + std::to_string(options.runs) + " ---";
}

std::string WarmUpHeading(const Options& options, int number)
{
    return "--- Warm-up run " + std::to_string(number) + " of " + std::to_string(options.warmUpRuns()) +
           ", not counted ---";
}


// Writes a file of the exports, or standard output for "-"; false, with the
// error shown, when it cannot.
bool WriteExport(const std::string& path, const std::string& bytes)
{
    if (path == StandardOutputName) {
        std::cout << bytes << std::flush;
        return static_cast<bool>(std::cout);
    }
    // Where the user pointed it: through a link, into a pipe or a device.
    const ReplaceOutcome outcome = WriteFileWhereNamed(path, bytes);
    if (!outcome.ok())
        std::cerr << ErrorBoxText((outcome.failure == ReplaceOutcome::Failure::Write ? "Cannot write file \""
                                                                                     : "Cannot create file \"") +
                                  AbsolutePath(path) + "\". " + outcome.reason)
                  << std::endl;
    return outcome.ok();
}

// Where the lines of the runs and their summary go: standard output, unless
// an export has it.
std::ostream& RunLines(const Options& options)
{
    return ExportGoesToStandardOutput(options) ? std::cerr : std::cout;
}

int RunSeriesOfRuns(HeadlessSession& session, const Options& options, const SystemConditions& conditions)
{
    std::ostream& lines = RunLines(options);
    RunSeries series;
    series.autoRuns = options.autoRuns;
    series.requestedRuns = options.runs;
    series.requestedWarmUps = options.warmUpRuns();
    series.conditions = conditions;
    series.label = SystemLabel;

    // Each run saves its report and result file in the series' own folder;
    // the program's own stay as they were until the series stores its result.
    std::optional<SeriesFiles> files;
    try {
        files.emplace();
    } catch (const Error& error) {
        std::cerr << ErrorBoxText(error.what()) << std::endl;
        return 1;
    }

    session.showLog();
    for (int step = 0;; ++step) {
        const bool warmUp = step < series.requestedWarmUps;
        const int number = warmUp ? step + 1 : step - series.requestedWarmUps + 1;
        if (!warmUp && !WantsAnotherRun(options, series))
            break;
        // A Ctrl-C between two runs ends the series before the next one.
        session.ui().processEvents();
        if (session.interrupted)
            break;
        if (!options.quiet)
            lines << (warmUp ? WarmUpHeading(options, number) : RunHeading(options, number)) << std::endl;
        session.saveRunsAs(files->reportOf(warmUp, number), files->resultOf(warmUp, number));
        const bool finished = session.run();
        if (series.encoderVersion.empty())
            series.encoderVersion = session.outcome().scan.versionLine;
        if (finished) {
            (warmUp ? series.warmUps : series.runs).push_back(session.record(number));
            ShowPriorityNotice(session.outcome());
            continue;
        }
        if (session.interrupted) {
            (warmUp ? series.interruptedWarmUp : series.interruptedRun) = number;
        } else {
            (warmUp ? series.failedWarmUp : series.failedRun) = number;
        }
        break;
    }
    series.interrupted = session.interrupted.has_value();

    int status = 0;
    if (series.failedWarmUp) {
        std::cerr << "Warm-up run " << series.failedWarmUp << " failed; the series ends here, and no run finished."
                  << std::endl;
        status = 1;
    }
    if (series.failedRun) {
        std::cerr << "Run " << series.failedRun << " failed; the series ends here"
                  << (series.runs.empty() ? ", and no run finished." : ", with the runs that finished before it.")
                  << std::endl;
        status = 1;
    }
    if (series.interruptedWarmUp)
        std::cerr << "Stopped during warm-up run " << series.interruptedWarmUp << "; no run has been counted."
                  << std::endl;
    else if (series.interruptedRun)
        std::cerr << "Stopped during run " << series.interruptedRun << "; no result of it has been stored."
                  << std::endl;
    else if (series.interrupted && series.warmUps.size() < static_cast<std::size_t>(series.requestedWarmUps))
        std::cerr << "Stopped before warm-up run " << series.warmUps.size() + 1 << "." << std::endl;
    else if (series.interrupted)
        std::cerr << "Stopped before run " << series.runs.size() + 1 << "." << std::endl;
    if (series.interrupted)
        status = InterruptExitStatus(*session.interrupted);

    // The series' result: the report and x264/Result.txt of the chosen run, so
    // that the two agree. Without one the files from before stay untouched.
    const RunRecord* chosen = series.chosen();
    if (chosen) {
        try {
            files->store(chosen->number, ReportFileName(SystemLabel), std::string(ResultPath));
        } catch (const Error& error) {
            std::cerr << ErrorBoxText(error.what()) << std::endl;
            if (status == 0)
                status = 1;
        }
    }

    lines << (options.quiet ? SeriesSummaryLine(series) : SeriesSummaryText(series)) << std::flush;
    for (const SeriesWarning& warning : SeriesWarnings(series))
        std::cerr << warning.text << std::endl;
    if (!options.jsonPath.empty() && !WriteExport(options.jsonPath, SeriesJson(series)) && status == 0)
        status = 1;
    if (!options.csvPath.empty() && !WriteExport(options.csvPath, SeriesCsv(series)) && status == 0)
        status = 1;
    // The last line is the result that x264/Result.txt holds.
    if (chosen)
        lines << (options.quiet ? "" : "\n") << chosen->resultLine << std::endl;
    // A series sends its report only when every run of it finished and all was stored.
    if (options.submit) {
        if (!chosen || status != 0) {
            std::cerr << NothingSent << std::endl;
            return status != 0 ? status : 1;
        }
        return SubmitAndShow(session, options, chosen->report, lines);
    }
    return status;
}

} // namespace

int RunHeadlessBenchmark(const Options& options)
{
    HeadlessSession session(options.series(), options.quiet, ExportGoesToStandardOutput(options));

    if (!Is64BitOperatingSystem()) {
        ShowNot64BitWarning();
        return 1;
    }

    // The conditions before anything runs, the load above all.
    std::optional<SystemConditions> conditions;
    if (options.series()) {
        conditions = SystemConditions::Read();
        if (const std::string warning = BusyWarning(*conditions); !warning.empty())
            std::cerr << warning << std::endl;
    }

    // A closed standard output (a pipe into a pager that quit) stops the runs as Ctrl-C does.
    InterruptWatch interrupts([&session](InterruptKind kind) { session.onInterrupt(kind); }, true);
    session.probe();
    if (session.interrupted)
        return InterruptExitStatus(*session.interrupted);
    // The report's name needs the machine's label: known now, before the first run.
    if (const std::string error = ExportOwnFilesError(options); !error.empty()) {
        std::cerr << "tachyra-cli: " << error << "\nTry 'tachyra-cli --help' for more information.\n";
        return 2;
    }

    // The encoder takes every core at real-time priority; this thread still
    // has to show its output and take Ctrl-C.
    ThreadPriorityBoost boost;
    if (!options.series())
        return RunOnce(session, options);
    return RunSeriesOfRuns(session, options, *conditions);
}

} // namespace tachyra::cli
