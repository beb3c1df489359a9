#pragma once
// The runner of a series of benchmark runs, and its plan: the warm-up runs,
// then the counted ones until the plan is done (a fixed count, or "auto"
// until the spread is small), a run fails or a stop is asked for; then the
// stored run's report and result file put in the program's own places. What happens on the way is told
// through SeriesEvents; the front end shows it.
#include "bench/BenchmarkSession.h"
#include "bench/SeriesRecord.h"

#include <string>
#include <vector>

namespace tachyra {

struct SeriesPlan {
    bool autoRuns = false; // "auto": AutoFirstRuns to AutoMostRuns runs, until the spread is small
    int runs = 1;          // the counted runs, without autoRuns
    int warmUps = 0;       // runs before them, not counted
};

// "--- Run 2 of 5 ---", "--- Run 4 (auto, 3 to 9 runs) ---"
std::string RunHeading(const SeriesPlan& plan, int number);
// "--- Warm-up run 1 of 1, not counted ---"
std::string WarmUpHeading(const SeriesPlan& plan, int number);

// What a series tells its front end, in this order. Every call comes on the
// UI thread that runs the series.
class SeriesEvents {
public:
    virtual ~SeriesEvents() = default;
    // The series' own folder could not be made: no run starts.
    virtual void cannotStart(const std::string& /*error*/) {}
    // Run `number` of the warm-up runs, or of the counted ones, begins.
    virtual void runStarting(bool /*warmUp*/, int /*number*/) {}
    // It stored its result; `outcome` is what it found.
    virtual void runFinished(bool /*warmUp*/, const RunRecord& /*record*/, const RunOutcome& /*outcome*/) {}
    // No further run starts; the stored run's files are not yet in place.
    virtual void runsEnded(const SeriesRecord& /*series*/) {}
    // The stored run's report or result file could not be put in place.
    virtual void cannotStore(const std::string& /*error*/) {}
};

struct SeriesResult {
    SeriesRecord series;
    bool started = false; // the series' folder was made and the runs began
    bool stored = false;  // the chosen run's files are in the program's own places
};

// Runs the series on `session` (UI thread), the machine's label being
// SystemLabel. Each run saves its files in the series' own folder in the
// current one; the files from before stay as they are unless a run is chosen
// (SeriesRecord::chosen) and its files are put in their places.
// session.requestStop() ends the series: the run under way stores nothing
// and no further run starts.
SeriesResult RunSeriesOfRuns(BenchmarkSession& session, const SeriesPlan& plan, const SystemConditions& conditions,
                             SeriesEvents& events);

// How the series ended, when not as planned: the failed or stopped run, one
// line each ("Run 2 failed; the series ends here, ...").
std::vector<std::string> SeriesEndNotes(const SeriesRecord& series);

} // namespace tachyra
