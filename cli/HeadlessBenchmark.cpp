#include "cli/HeadlessBenchmark.h"

#include "bench/BenchmarkRun.h"
#include "bench/BenchmarkSession.h"
#include "bench/SeriesRecord.h"
#include "bench/SeriesRunner.h"
#include "bench/SeriesSummary.h"
#include "bench/SeriesWarnings.h"
#include "bench/SubmittedRunConditions.h"
#include "cli/Export.h"
#include "cli/ExportTargets.h"
#include "cli/SubmissionOutput.h"
#include "cli/TerminalLog.h"
#include "common/Error.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileWrite.h"
#include "platform/machine/MachineInfo.h"
#include "platform/process/Interrupt.h"
#include "platform/process/Process.h"
#include "platform/process/Terminal.h"
#include "platform/process/ThreadPriority.h"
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

// The front end's terminal and UI thread around the run's models and wiring.
class HeadlessSession {
public:
    // `sampleClock`: the processors' clock and what else used them are read
    // during each encode. `quiet`: the log is not shown. `logOnStandardError`:
    // the log goes to standard error, standard output being an export's.
    HeadlessSession(bool sampleClock, bool quiet, bool logOnStandardError)
        : bench_(ui_, sampleClock), terminal_(bench_.memo1(), logOnStandardError ? stderr : stdout,
                                              logOnStandardError ? StandardErrorKind() : StandardOutputKind()),
          quiet_(quiet)
    {
        SetUi(&ui_);
        SetMessageBoxHandler([this](MessageKind, const std::string&, const std::string& text) {
            terminal_.breakLine();
            std::fflush(stdout);
            std::cerr << text << std::endl;
        });
        OwnFps = 0;
        bench_.encodeStarted = [this] {
            if (!quiet_)
                ui_.runAndWait([this] { terminal_.follow(); });
        };
    }

    ~HeadlessSession() { bench_.memo1().setChangeListener({}); }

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
            bench_.memo1().setChangeListener([this](int firstChanged) { terminal_.changed(firstChanged); });
    }

    // One run as the desktop's Start runs it; true when it stored its result.
    bool run()
    {
        const bool finished = bench_.run();
        terminal_.finish();
        return finished;
    }

    BenchmarkSession& bench() { return bench_; }
    TerminalLog& terminal() { return terminal_; }
    const RunOutcome& outcome() const { return bench_.outcome(); }

    // Ctrl-C is Abort: the run is asked to stop and the encoder killed, so
    // that the capture ends and the run stores nothing.
    void onInterrupt(InterruptKind kind)
    {
        int none = -1;
        firstInterrupt_.compare_exchange_strong(none, static_cast<int>(kind));
        ui_.post([this, kind] {
            if (!interrupted)
                interrupted = kind;
            bench_.requestStop();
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
    BenchmarkSession bench_;
    TerminalLog terminal_;
    bool quiet_;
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

// Sends the report beside its run's conditions (ConditionsJson); Ctrl-C
// stops the sending at once. The exit status; a taken report's answer goes
// to `out`.
int SubmitAndShow(HeadlessSession& session, const Options& options, const std::string& report,
                  const std::string& conditions, std::ostream& out = std::cout)
{
    const SubmitAnswer answer =
        SubmitReport(options.serverUrl, report, conditions, [&session] { return session.interruptNow().has_value(); });
    if (const std::optional<InterruptKind> kind = session.interruptNow(); kind && !answer.taken) {
        std::cerr << "Stopped; the report may or may not have reached the results server." << std::endl;
        return InterruptExitStatus(*kind);
    }
    return ShowSubmitAnswer(answer, out);
}

// The one run of the plain command line, printing what it always printed;
// with --submit its report goes to the results server after it.
int RunOnce(HeadlessSession& session, const Options& options, const std::optional<SystemConditions>& conditions)
{
    session.showLog();
    const bool finished = session.run();
    if (finished) {
        // Stopped too late to matter: the result is stored all the same.
        std::cout << session.outcome().resultLine << std::endl;
        ShowPriorityNotice(session.outcome());
        if (options.submit)
            return SubmitAndShow(session, options, session.outcome().report,
                                 ConditionsJson(session.bench().record(1), conditions.value_or(SystemConditions{})));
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

// Writes a file of the exports, or standard output for "-"; false, with the
// error shown, when it cannot.
bool WriteExport(const HeadlessSession& session, std::string_view option, const std::string& path,
                 const std::string& bytes)
{
    if (path == StandardOutputName) {
        std::cout << bytes << std::flush;
        return static_cast<bool>(std::cout);
    }
    // Looked at before the first run, and again now: a link put at the path
    // during the runs would lead the write onto one of the program's files.
    if (const std::string error = ExportOwnFileError(option, path); !error.empty()) {
        std::cerr << ErrorBoxText("Cannot write file \"" + AbsolutePath(path) + "\". " + error) << std::endl;
        return false;
    }
    // Where the user pointed it: through a link, into a pipe or a device;
    // Ctrl-C ends a write that a slow reader holds up.
    const ReplaceOutcome outcome =
        WriteFileWhereNamed(path, bytes, [&session] { return session.interruptNow().has_value(); });
    if (!outcome.ok())
        std::cerr << ErrorBoxText((outcome.failure == ReplaceOutcome::Failure::Write ? "Cannot write file \""
                                                                                     : "Cannot create file \"") +
                                  AbsolutePath(path) + "\". " + outcome.reason)
                  << std::endl;
    return outcome.ok();
}

// Where the lines of the runs and their summary go: standard output, unless
// an export has it.
std::ostream& RunLines(const Options& options) { return ExportGoesToStandardOutput(options) ? std::cerr : std::cout; }

// What the series shows on the terminal as it goes.
class TerminalSeriesEvents : public SeriesEvents {
public:
    TerminalSeriesEvents(const Options& options, const SeriesPlan& plan)
        : options_(options), plan_(plan), lines_(RunLines(options))
    {
    }

    void cannotStart(const std::string& error) override { std::cerr << ErrorBoxText(error) << std::endl; }

    void runStarting(bool warmUp, int number) override
    {
        if (!options_.quiet)
            lines_ << (warmUp ? WarmUpHeading(plan_, number) : RunHeading(plan_, number)) << std::endl;
    }

    void runFinished(bool, const RunRecord&, const RunOutcome& outcome) override { ShowPriorityNotice(outcome); }

    void runsEnded(const SeriesRecord& series) override
    {
        for (const std::string& note : SeriesEndNotes(series))
            std::cerr << note << std::endl;
    }

    void cannotStore(const std::string& error) override { std::cerr << ErrorBoxText(error) << std::endl; }

private:
    const Options& options_;
    const SeriesPlan& plan_;
    std::ostream& lines_;
};

int RunSeriesOnTerminal(HeadlessSession& session, const Options& options, const SystemConditions& conditions)
{
    std::ostream& lines = RunLines(options);
    const SeriesPlan plan{.autoRuns = options.autoRuns, .runs = options.runs, .warmUps = options.warmUpRuns()};
    TerminalSeriesEvents events(options, plan);
    session.showLog();
    const SeriesResult result = RunSeriesOfRuns(session.bench(), plan, conditions, events);
    if (!result.started)
        return 1;
    const SeriesRecord& series = result.series;

    int status = 0;
    if (series.failedWarmUp || series.failedRun)
        status = 1;
    if (series.interrupted)
        status = InterruptExitStatus(*session.interrupted);
    const RunRecord* chosen = series.chosen();
    if (chosen && !result.stored && status == 0)
        status = 1;

    lines << (options.quiet ? SeriesSummaryLine(series) : SeriesSummaryText(series)) << std::flush;
    for (const SeriesWarning& warning : SeriesWarnings(series))
        std::cerr << warning.text << std::endl;
    if (!options.jsonPath.empty() && !WriteExport(session, "--json", options.jsonPath, SeriesJson(series)) && status == 0)
        status = 1;
    if (!options.csvPath.empty() && !WriteExport(session, "--csv", options.csvPath, SeriesCsv(series)) && status == 0)
        status = 1;
    // Stopped while an export was written: the exit status says so.
    if (const std::optional<InterruptKind> kind = session.interruptNow(); kind && status == 1 && !series.interrupted)
        status = InterruptExitStatus(*kind);
    // The last line is the result that x264/Result.txt holds.
    if (chosen)
        lines << (options.quiet ? "" : "\n") << chosen->resultLine << std::endl;
    // A series sends its report only when every run of it finished and all was stored.
    if (options.submit) {
        if (!chosen || status != 0) {
            std::cerr << NothingSent << std::endl;
            return status != 0 ? status : 1;
        }
        return SubmitAndShow(session, options, chosen->report, ConditionsJson(*chosen, series.conditions), lines);
    }
    return status;
}

} // namespace

int RunHeadlessBenchmark(const Options& options)
{
    // A run that is sent takes its conditions along: they are read for it too.
    HeadlessSession session(options.series() || options.submit, options.quiet, ExportGoesToStandardOutput(options));

    if (!Is64BitOperatingSystem()) {
        ShowNot64BitWarning();
        return 1;
    }

    // The conditions before anything runs, the load above all. Its warning
    // comes once the command line is known to be good.
    std::optional<SystemConditions> conditions;
    if (options.series() || options.submit)
        conditions = SystemConditions::Read();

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
    if (options.series())
        if (const std::string warning = BusyWarning(*conditions); !warning.empty())
            std::cerr << warning << std::endl;

    // The encoder takes every core at real-time priority; this thread still
    // has to show its output and take Ctrl-C.
    ThreadPriorityBoost boost;
    if (!options.series())
        return RunOnce(session, options, conditions);
    return RunSeriesOnTerminal(session, options, *conditions);
}

} // namespace tachyra::cli
