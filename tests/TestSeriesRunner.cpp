// A series of runs through bench/'s own API, with no front end: the fake
// encoder in a program folder of the test's own, the events in their order,
// the records, the run that is stored and its files put in place, and every
// way a series ends early (a failed warm-up or counted run, a stop between
// runs or during one, no folder for the runs, a stored run that cannot be put
// in place).
#include "bench/BenchmarkSession.h"
#include "bench/SeriesRunner.h"
#include "common/ProgramValues.h"
#include "platform/files/FileSystem.h"
#include "platform/process/Process.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

const std::string Label = "Test CPU @ 3.60GHz ( 4C / 8T )";
const std::string ReportName = "Test CPU @ 3.60GHz ( 4C - 8T ).txt";
const std::string ResultFile = "x264/Result.txt";

std::vector<std::string> Messages;

// Every event as one line, in order.
class RecordedEvents : public SeriesEvents {
public:
    void cannotStart(const std::string& error) override { lines.push_back("cannot start: " + error); }
    void runStarting(bool warmUp, int number) override
    {
        lines.push_back(std::string(warmUp ? "warm-up " : "run ") + std::to_string(number));
        if (onStarting)
            onStarting(warmUp, number);
    }
    void runFinished(bool warmUp, const RunRecord& record, const RunOutcome& outcome) override
    {
        lines.push_back(std::string(warmUp ? "warm-up " : "run ") + std::to_string(record.number) + " finished, " +
                        FormatRate(record.fps) + " fps");
        QCOMPARE(record.resultLine, outcome.resultLine);
        if (onFinished)
            onFinished(warmUp, record.number);
    }
    void runsEnded(const SeriesRecord& series) override
    {
        lines.push_back("ended, " + std::to_string(series.runs.size()) + " counted");
        // The files from before are still in their places.
        filesWhenEnded = ReadBytes(ReportName) + "|" + ReadBytes(ResultFile);
    }
    void cannotStore(const std::string& error) override { lines.push_back("cannot store: " + error); }

    static std::string FormatRate(double fps) { return QString::number(fps).toStdString(); }

    std::vector<std::string> lines;
    std::string filesWhenEnded;
    std::function<void(bool, int)> onStarting;
    std::function<void(bool, int)> onFinished;
};

// A program folder with the fake encoder and an empty clip as the current
// directory, a report and result file of an earlier run in their places, and
// a session on a UI thread of the test's own.
class SeriesSetup {
public:
    explicit SeriesSetup(const std::vector<std::string>& encoder = {}) : environment_(Assignments(folder, encoder))
    {
        MakeProgramFolder(folder.path());
        WriteBytes(folder.file("x264/SVT_1080p50.mkv"), "");
        WriteBytes(folder.file(ReportName), "the earlier report");
        WriteBytes(folder.file(ResultFile), "the earlier result");
        OverrideProgramFolder(folder.path());
        SystemLabel = Label;
        LogicalCount = 8;
        OwnFps = 0;
        Messages.clear();
    }
    ~SeriesSetup() { OverrideProgramFolder(""); }

    SeriesResult run(const SeriesPlan& plan) { return RunSeriesOfRuns(session, plan, SystemConditions{}, events); }

    // What the program folder holds besides the program's own files and the encoder's count.
    std::vector<std::string> leftOver() const
    {
        std::vector<std::string> names;
        for (const std::string& name : FileNames(folder.path()))
            if (name != "x264" && name != ReportName && name != "encodes")
                names.push_back(name);
        return names;
    }

    TempFolder folder;

private:
    static std::vector<std::string> Assignments(const TempFolder& folder, std::vector<std::string> encoder)
    {
        encoder.push_back("FAKE_X264_COUNTER_FILE=" + folder.file("encodes"));
        return encoder;
    }

    ScopedEnvironment environment_;
    CurrentDirectory currentDirectory_{folder.path()};

public:
    HeadlessUiThread ui;
    BenchmarkSession session{ui};
    RecordedEvents events;
};

} // namespace

class TestSeriesRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void headings_data();
    void headings();
    void seriesStoresTheMedianRun();
    void autoRunsUntilTheSpreadIsSmall_data();
    void autoRunsUntilTheSpreadIsSmall();
    void failedRunEndsTheSeries_data();
    void failedRunEndsTheSeries();
    void stopBetweenRuns();
    void stopDuringARun();
    void noFolderForTheRuns();
    void storedRunCannotBePutInPlace();
};

void TestSeriesRunner::initTestCase()
{
    SetMessageBoxHandler([](MessageKind, const std::string&, const std::string& text) { Messages.push_back(text); });
    // The fake encoder's switches come from the environment; none may leak in.
    UnsetFakeEncoderSwitches();
}

void TestSeriesRunner::headings_data()
{
    QTest::addColumn<bool>("autoRuns");
    QTest::addColumn<bool>("warmUp");
    QTest::addColumn<QString>("heading");
    QTest::newRow("counted") << false << false << "--- Run 2 of 5 ---";
    QTest::newRow("auto") << true << false << "--- Run 2 (auto, 3 to 9 runs) ---";
    QTest::newRow("warm-up") << false << true << "--- Warm-up run 2 of 3, not counted ---";
}

void TestSeriesRunner::headings()
{
    QFETCH(bool, autoRuns);
    QFETCH(bool, warmUp);
    QFETCH(QString, heading);
    const SeriesPlan plan{.autoRuns = autoRuns, .runs = 5, .warmUps = 3};
    QCOMPARE(QString::fromStdString(warmUp ? WarmUpHeading(plan, 2) : RunHeading(plan, 2)), heading);
}

void TestSeriesRunner::seriesStoresTheMedianRun()
{
    SeriesSetup setup({"FAKE_X264_FPS_LIST=50.00,20.00,40.00,30.00"});
    const SeriesResult result = setup.run({.autoRuns = false, .runs = 3, .warmUps = 1});

    QCOMPARE(setup.events.lines, (std::vector<std::string>{"warm-up 1", "warm-up 1 finished, 50 fps", "run 1",
                                                           "run 1 finished, 20 fps", "run 2", "run 2 finished, 40 fps",
                                                           "run 3", "run 3 finished, 30 fps", "ended, 3 counted"}));
    QCOMPARE(Messages, std::vector<std::string>{});
    QVERIFY(result.started);
    QVERIFY(result.stored);
    const SeriesRecord& series = result.series;
    QCOMPARE(series.label, Label);
    QCOMPARE(series.warmUps.size(), std::size_t(1));
    QCOMPARE(series.rates(), (std::vector<double>{20, 40, 30}));
    QVERIFY(!series.interrupted);
    QCOMPARE(series.failedRun, 0);
    QCOMPARE(series.encoderVersion, std::string("x264 0.164.3095 fake"));
    QVERIFY(SeriesEndNotes(series).empty());

    // The median run is stored: its report and its result file, which agree.
    const RunRecord* chosen = series.chosen();
    QVERIFY(chosen);
    QCOMPARE(chosen->number, 3);
    QCOMPARE(chosen->storedFps, 30.0);
    QCOMPARE(setup.events.filesWhenEnded, std::string("the earlier report|the earlier result"));
    QCOMPARE(ReadBytes(setup.folder.file(ReportName)), chosen->report);
    QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), chosen->resultLine + "\r\n");
    QCOMPARE(chosen->resultLine, "30 fps - " + Label);
    // The series' own folder is gone.
    QCOMPARE(setup.leftOver(), std::vector<std::string>{});
}

void TestSeriesRunner::autoRunsUntilTheSpreadIsSmall_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("spreadStayedHigh");
    QTest::newRow("the same rate: the first runs are enough") << "30.00" << 3 << false;
    QTest::newRow("a wide spread: up to the limit") << "20.00,40.00" << 9 << true;
}

void TestSeriesRunner::autoRunsUntilTheSpreadIsSmall()
{
    QFETCH(QString, rates);
    QFETCH(int, runs);
    QFETCH(bool, spreadStayedHigh);
    SeriesSetup setup({"FAKE_X264_FPS_LIST=" + rates.toStdString()});
    const SeriesResult result = setup.run({.autoRuns = true, .runs = 1, .warmUps = 0});
    QCOMPARE(static_cast<int>(result.series.runs.size()), runs);
    QCOMPARE(result.series.spreadStayedHigh(), spreadStayedHigh);
    QVERIFY(result.stored);
    QCOMPARE(setup.events.lines.front(), std::string("run 1"));
    QCOMPARE(setup.events.lines.back(), "ended, " + std::to_string(runs) + " counted");
}

// The encoder's output ends without its summary from run `failing` on (0:
// every run, the warm-up's too).
void TestSeriesRunner::failedRunEndsTheSeries_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("stored");
    QTest::newRow("the warm-up run") << 0 << 0 << "Warm-up run 1 failed; the series ends here, and no run finished."
                                     << false;
    QTest::newRow("the first counted run")
        << 1 << 0 << "Run 1 failed; the series ends here, and no run finished." << false;
    QTest::newRow("a later run") << 3 << 2
                                 << "Run 3 failed; the series ends here, with the runs that finished before it." << true;
}

void TestSeriesRunner::failedRunEndsTheSeries()
{
    QFETCH(int, failing);
    QFETCH(int, counted);
    QFETCH(QString, note);
    QFETCH(bool, stored);
    SeriesSetup setup(failing == 0 ? std::vector<std::string>{"FAKE_X264_NO_SUMMARY=1"}
                                   : std::vector<std::string>{"FAKE_X264_FPS_LIST=20.00,30.00"});
    // The encoder's environment changes once the run before the failing one has finished.
    std::optional<ScopedEnvironment> failNow;
    setup.events.onFinished = [&](bool warmUp, int number) {
        if (number + 1 == failing || (warmUp && failing == 1))
            failNow.emplace(std::vector<std::string>{"FAKE_X264_NO_SUMMARY=1"});
    };
    const SeriesResult result = setup.run({.autoRuns = false, .runs = 5, .warmUps = 1});

    QCOMPARE(static_cast<int>(result.series.runs.size()), counted);
    QCOMPARE(failing == 0 ? result.series.failedWarmUp : result.series.failedRun, failing == 0 ? 1 : failing);
    QCOMPARE(SeriesEndNotes(result.series), std::vector<std::string>{note.toStdString()});
    QCOMPARE(setup.events.lines.back(), "ended, " + std::to_string(counted) + " counted");
    QCOMPARE(result.stored, stored);
    if (stored) {
        QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), result.series.chosen()->resultLine + "\r\n");
    } else {
        // Nothing finished: the files from before stay exactly as they were.
        QCOMPARE(ReadBytes(setup.folder.file(ReportName)), std::string("the earlier report"));
        QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), std::string("the earlier result"));
    }
    QCOMPARE(setup.leftOver(), std::vector<std::string>{});
}

void TestSeriesRunner::stopBetweenRuns()
{
    SeriesSetup setup({"FAKE_X264_FPS_LIST=20.00,30.00"});
    setup.events.onFinished = [&](bool, int number) {
        if (number == 2)
            setup.session.requestStop();
    };
    const SeriesResult result = setup.run({.autoRuns = false, .runs = 5, .warmUps = 0});
    QCOMPARE(setup.events.lines, (std::vector<std::string>{"run 1", "run 1 finished, 20 fps", "run 2",
                                                           "run 2 finished, 30 fps", "ended, 2 counted"}));
    QVERIFY(result.series.interrupted);
    QCOMPARE(SeriesEndNotes(result.series), std::vector<std::string>{"Stopped before run 3."});
    // What finished before the stop is stored.
    QVERIFY(result.stored);
    QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), "20 fps - " + Label + "\r\n");
}

void TestSeriesRunner::stopDuringARun()
{
    SeriesSetup setup({"FAKE_X264_HANG=1"});
    // Asked for once the encoder shows its progress, as a front end's interrupt would be.
    bool asked = false;
    setup.session.memo1().setChangeListener([&](int) {
        const LogView& log = setup.session.memo1();
        if (!asked && log.count() > 0 && log.line(log.count() - 1).find("frames") != std::string::npos) {
            asked = true;
            setup.session.requestStop();
        }
    });
    const SeriesResult result = setup.run({.autoRuns = false, .runs = 3, .warmUps = 1});
    QCOMPARE(setup.events.lines, (std::vector<std::string>{"warm-up 1", "ended, 0 counted"}));
    QCOMPARE(result.series.interruptedWarmUp, 1);
    QCOMPARE(SeriesEndNotes(result.series),
             std::vector<std::string>{"Stopped during warm-up run 1; no run has been counted."});
    QVERIFY(!result.stored);
    QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), std::string("the earlier result"));
    QCOMPARE(ReadBytes(setup.folder.file(ReportName)), std::string("the earlier report"));
    // A session asked to stop starts no further run.
    QVERIFY(!setup.session.run());
    QCOMPARE(setup.leftOver(), std::vector<std::string>{});
    setup.session.memo1().setChangeListener({});
}

void TestSeriesRunner::noFolderForTheRuns()
{
    SeriesSetup setup;
    {
        // No folder can be made in /proc.
        CurrentDirectory proc("/proc");
        const SeriesResult result = setup.run({.autoRuns = false, .runs = 3, .warmUps = 0});
        QVERIFY(!result.started);
        QVERIFY(!result.stored);
    }
    QCOMPARE(setup.events.lines.size(), std::size_t(1));
    QVERIFY2(setup.events.lines[0].starts_with(
                 "cannot start: Cannot create the folder for the runs of the series in \"/proc"),
             setup.events.lines[0].c_str());
    // No encoder ran.
    QVERIFY(!fs::exists(setup.folder.file("encodes")));
}

void TestSeriesRunner::storedRunCannotBePutInPlace()
{
    SeriesSetup setup;
    // Once the run has checked where its files go and finished, a folder takes
    // the report's place: no file can be renamed over it.
    setup.events.onFinished = [&](bool, int) {
        fs::remove(setup.folder.file(ReportName));
        fs::create_directory(setup.folder.file(ReportName));
        WriteBytes(setup.folder.file(ReportName + "/inside"), "");
    };
    const SeriesResult result = setup.run({.autoRuns = false, .runs = 1, .warmUps = 0});
    QVERIFY(result.started);
    QVERIFY(!result.stored);
    QCOMPARE(Messages, std::vector<std::string>{});
    QCOMPARE(result.series.runs.size(), std::size_t(1));
    QVERIFY2(setup.events.lines.back().starts_with("cannot store: Cannot create file \""),
             setup.events.lines.back().c_str());
    QVERIFY(setup.events.lines.back().find(ReportName) != std::string::npos);
    // Nothing was put in place: the result file still agrees with the report from before.
    QCOMPARE(ReadBytes(setup.folder.file(ResultFile)), std::string("the earlier result"));
}

QTEST_GUILESS_MAIN(TestSeriesRunner)
#include "TestSeriesRunner.moc"
