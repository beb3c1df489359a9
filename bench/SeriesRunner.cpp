#include "bench/SeriesRunner.h"

#include "bench/RunLock.h"
#include "bench/SeriesFiles.h"
#include "common/Error.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "results/ResultFiles.h"

#include <optional>

namespace tachyra {

namespace {

bool WantsAnotherRun(const SeriesPlan& plan, const SeriesRecord& series)
{
    if (plan.autoRuns)
        return AutoWantsAnotherRun(series.rates());
    return static_cast<int>(series.runs.size()) < plan.runs;
}

} // namespace

std::string RunHeading(const SeriesPlan& plan, int number)
{
    if (plan.autoRuns)
        return "--- Run " + std::to_string(number) + " (auto, " + std::to_string(AutoFirstRuns) + " to " +
               std::to_string(AutoMostRuns) + " runs) ---";
    return "--- Run " + std::to_string(number) + " of " + std::to_string(plan.runs) + " ---";
}

std::string WarmUpHeading(const SeriesPlan& plan, int number)
{
    return "--- Warm-up run " + std::to_string(number) + " of " + std::to_string(plan.warmUps) + ", not counted ---";
}

SeriesResult RunSeriesOfRuns(BenchmarkSession& session, const SeriesPlan& plan, const SystemConditions& conditions,
                             SeriesEvents& events)
{
    SeriesResult result;
    SeriesRecord& series = result.series;
    series.autoRuns = plan.autoRuns;
    series.requestedRuns = plan.runs;
    series.requestedWarmUps = plan.warmUps;
    series.conditions = conditions;
    series.label = SystemLabel;

    // Each run saves its report and result file in the series' own folder;
    // the program's own stay as they were until the series stores its result.
    // The whole series holds the folder's run lock: no other run starts
    // between two of its runs, and what a killed series left is no one's.
    std::optional<RunLock> lock;
    std::optional<SeriesFiles> files;
    try {
        lock.emplace();
        RemoveLeftSeriesFolders();
        files.emplace();
    } catch (const Error& error) {
        events.cannotStart(error.what());
        return result;
    }
    result.started = true;

    for (int step = 0;; ++step) {
        const bool warmUp = step < series.requestedWarmUps;
        const int number = warmUp ? step + 1 : step - series.requestedWarmUps + 1;
        if (!warmUp && !WantsAnotherRun(plan, series))
            break;
        // A stop asked for between two runs ends the series before the next one.
        session.ui().processEvents();
        if (session.stopRequested())
            break;
        events.runStarting(warmUp, number);
        session.saveRunsAs(files->reportOf(warmUp, number), files->resultOf(warmUp, number));
        const bool finished = session.run();
        if (series.encoderVersion.empty())
            series.encoderVersion = session.outcome().scan.versionLine;
        if (finished) {
            std::vector<RunRecord>& done = warmUp ? series.warmUps : series.runs;
            done.push_back(session.record(number));
            events.runFinished(warmUp, done.back(), session.outcome());
            continue;
        }
        if (session.stopRequested())
            (warmUp ? series.interruptedWarmUp : series.interruptedRun) = number;
        else
            (warmUp ? series.failedWarmUp : series.failedRun) = number;
        break;
    }
    series.interrupted = session.stopRequested();
    // Later runs save where a single run saves.
    session.saveRunsAs({}, {});
    events.runsEnded(series);

    // The series' result: the report and x264/Result.txt of the chosen run, so
    // that the two agree. Without one the files from before stay untouched.
    if (const RunRecord* chosen = series.chosen()) {
        try {
            files->store(chosen->number, ReportFileName(SystemLabel), std::string(ResultPath));
            result.stored = true;
        } catch (const Error& error) {
            events.cannotStore(error.what());
        }
    }
    return result;
}

std::vector<std::string> SeriesEndNotes(const SeriesRecord& series)
{
    std::vector<std::string> notes;
    if (series.failedWarmUp)
        notes.push_back("Warm-up run " + std::to_string(series.failedWarmUp) +
                        " failed; the series ends here, and no run finished.");
    if (series.failedRun)
        notes.push_back("Run " + std::to_string(series.failedRun) + " failed; the series ends here" +
                        (series.runs.empty() ? ", and no run finished." : ", with the runs that finished before it."));
    if (series.interruptedWarmUp)
        notes.push_back("Stopped during warm-up run " + std::to_string(series.interruptedWarmUp) +
                        "; no run has been counted.");
    else if (series.interruptedRun)
        notes.push_back("Stopped during run " + std::to_string(series.interruptedRun) +
                        "; no result of it has been stored.");
    else if (series.interrupted && series.warmUps.size() < static_cast<std::size_t>(series.requestedWarmUps))
        notes.push_back("Stopped before warm-up run " + std::to_string(series.warmUps.size() + 1) + ".");
    else if (series.interrupted)
        notes.push_back("Stopped before run " + std::to_string(series.runs.size() + 1) + ".");
    return notes;
}

} // namespace tachyra
