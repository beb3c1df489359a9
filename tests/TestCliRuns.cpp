// Repeated runs of tachyra-cli with the fake encoder, whose frame rate changes
// from run to run: the warm-up runs, the statistics, the run whose result is
// stored, the spread warning, "auto", a failing run, Ctrl-C in the middle, the
// printed run conditions, the JSON and CSV documents read back, the short
// form, what a dumb terminal gets, and the command line.
#include "support/CliProgramFolder.h"
#include "support/OtherUser.h"

#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

// The fake's frame rates, one item per run, counted in a file of the folder.
QStringList Rates(const CliProgramFolder& cli, const QString& list)
{
    // The settings reach the fake encoder through its environment. The count lives in a file
    // because each encode is a new process that could not remember how many came before it. Tests
    // also read this file, or check that it is absent, to learn how many encodes took place.
    return {"FAKE_X264_FPS_LIST=" + list,
            "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs-counted"))};
}

// The value of the summary line that begins with `name`.
QByteArray Item(const QByteArray& out, const QByteArray& name)
{
    // The first matching line wins, and both the line and its value are trimmed, so the
    // indentation of the summary does not matter. With "Median:" the line "  Median: 21 fps"
    // yields "21 fps".
    for (const QByteArray& line : OutputLines(out))
        if (line.trimmed().startsWith(name))
            return line.trimmed().mid(name.size()).trimmed();
    // A placeholder instead of an empty value makes a failed comparison name the line that was
    // looked for.
    return "(no line '" + name + "')";
}

// The stored result as it is on disk, line end included. "(none)" stands for an absent file, so a
// test can tell that apart from a file that exists but is empty.
QByteArray ResultFile(const CliProgramFolder& cli)
{
    const std::string path = cli.folder.file("x264/Result.txt");
    return fs::exists(path) ? QByteArray::fromStdString(ReadBytes(path)) : QByteArray("(none)");
}

// The "encoded" line of the report on disk.
QByteArray ReportEncodedLine(const CliProgramFolder& cli)
{
    const std::string path = cli.reportPath();
    // An empty path from the folder means that it holds no report, so there is nothing to open.
    if (path.empty())
        return "(no report)";
    // Splitting at CR leaves the LF of each CR LF at the start of the next piece; trimming the
    // returned line takes it off. The first line containing "encoded" is the one returned.
    for (const QByteArray& line : QByteArray::fromStdString(ReadBytes(path)).split('\r'))
        if (line.contains("encoded"))
            return line.trimmed();
    return "(no encoded line)";
}

// A document that cannot be parsed gives a warning in the test log and an empty object, not an
// abort. The caller's comparisons then see undefined values, which read as 0, false or an empty
// string.
QJsonObject ReadJson(const std::string& path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(ReadBytes(path)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "no JSON document:" << error.errorString();
    return document.object();
}

// RFC 4180: fields split at commas, quoted fields with "" for a quote, rows at CR LF.
QList<QStringList> ReadCsv(const QByteArray& bytes)
{
    // One pass with a single state, inside quotes or outside. For example a,"b,""c""" followed by
    // CR LF gives one row with the two fields a and b,"c": the comma after b is kept because the
    // quotes are still open, and each doubled quote yields one.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the closing one, since both begin with the
            // same character. The extra step of the index skips the second quote, which would
            // otherwise end the field.
            if (c == '"' && i + 1 < bytes.size() && bytes.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += QLatin1Char(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
            // A row ends at the pair CR LF, and the extra step of the index passes over the LF. A
            // CR or LF standing alone is taken into the field like any other character.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += QLatin1Char(c);
        }
    }
    // Text that ends without CR LF still gives its last row. After a closing CR LF both the field
    // and the row are empty, so no blank row is added and the row counts in the tests come out
    // exact.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// A key that is absent from the document gives an undefined value, which is neither a number nor
// null. The check therefore also demands that the key is written.
bool IsNumberOrNull(const QJsonValue& value) { return value.isDouble() || value.isNull(); }

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a test once for each
// row of the function with the same name and the ending _data. Each test builds its own program
// folder, so results, reports and run counts do not carry over from one row to the next.
class TestCliRuns : public QObject {
    Q_OBJECT

private slots:
    void fixedRuns_data();
    void fixedRuns();
    void autoRuns_data();
    void autoRuns();
    void failingRun_data();
    void failingRun();
    void warmUpLeavesNoResult_data();
    void warmUpLeavesNoResult();
    void warmUpReadsNoPlantedLink();
    void clipChangedAfterTheCheck_data();
    void clipChangedAfterTheCheck();
    void interruptBetweenRuns();
    void secondRunInTheFolder_data();
    void secondRunInTheFolder();
    void ignoredSignalStaysIgnored_data();
    void ignoredSignalStaysIgnored();
    void interruptToTheProcessGroup_data();
    void interruptToTheProcessGroup();
    void runConditions();
    void quiet_data();
    void quiet();
    void terminalKinds_data();
    void terminalKinds();
    void commandLine_data();
    void commandLine();
    void argumentErrorBeforeTheLoadWarning_data();
    void argumentErrorBeforeTheLoadWarning();
    void exportToStandardOutput_data();
    void exportToStandardOutput();
    void exportLinkPlantedDuringTheRuns_data();
    void exportLinkPlantedDuringTheRuns();
    void help();
};

// The expected texts follow from the rates of the counted runs. For 20.5, 22.25 and 21 the mean is
// 63.75 / 3 = 21.25 and the squared distances add up to 1.625. Divided by n - 1 = 2 that is
// 0.8125, whose root is 0.9, and 0.9014 / 21.25 gives 4.24 %. The median 21 was the third run, so
// that run is the one stored.
void TestCliRuns::fixedRuns_data()
{
    QTest::addColumn<QString>("rates"); // the warm-up runs' first
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("warmUp");  // --warmup; -1: not given
    QTest::addColumn<int>("warmUps"); // the warm-up runs made
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("median");
    QTest::addColumn<QString>("deviation");
    QTest::addColumn<QString>("variation");
    // Counted from 1 among the counted runs, so warm-up runs do not shift it.
    QTest::addColumn<int>("chosen");
    // The stored figure has one decimal at most while the statistics show two: 20.06 appears as
    // 20.1 here, and 22.04 as 22.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("result"); // how x264/Result.txt begins
    QTest::addColumn<bool>("spread");    // the spread warning

    // One warm-up run unless told otherwise; its rate counts nowhere.
    QTest::newRow("three runs, median last") << "50,20.5,22.25,21" << 3 << -1 << 1 << "20.5 fps"
                                             << "22.25 fps"
                                             << "21.25 \u00b1 0.9 fps"
                                             << "21 fps"
                                             << "0.9 fps"
                                             << "4.24 %" << 3 << "run 3, 21 fps"
                                             << "21 fps - " << true;
    // The mean is 66.04 / 3 = 22.01 and the sample deviation 2, which makes 9.09 %. The median run
    // comes first here, so a program that simply kept the last run's files would be caught.
    QTest::newRow("three runs, median first, no warm-up") << "22.04,20,24" << 3 << 0 << 0 << "20 fps"
                                                          << "24 fps"
                                                          << "22.01 \u00b1 2 fps"
                                                          << "22.04 fps"
                                                          << "2 fps"
                                                          << "9.09 %" << 1 << "run 1, 22 fps"
                                                          << "22 fps - " << true;
    // Even count: the median is between the middle two, the lower one is stored.
    QTest::newRow("four runs, two warm-up runs") << "1,2,30,10,20.06,40" << 4 << 2 << 2 << "10 fps"
                                                 << "40 fps"
                                                 << "25.02 \u00b1 12.9 fps"
                                                 << "25.03 fps (the mean of the two middle runs, 20.06 fps and 30 fps)"
                                                 << "12.9 fps"
                                                 << "51.58 %" << 3 << "run 3, 20.1 fps"
                                                 << "20.1 fps - " << true;
    // The sample deviation divides by n - 1, which is 0 with one run. Deviation and variation are
    // therefore reported as not available, and there is no spread to warn about.
    QTest::newRow("one run") << "10,23.87" << 1 << -1 << 1 << "23.87 fps"
                             << "23.87 fps"
                             << "23.87 fps"
                             << "23.87 fps"
                             << "not available with one run"
                             << "not available" << 1 << "run 1, 23.9 fps"
                             << "23.9 fps - " << false;
    // 3.5 % is the limit: 100, 103.5, 96.5 are at it, not above.
    QTest::newRow("spread at the limit") << "80,100,103.5,96.5" << 3 << 1 << 1 << "96.5 fps"
                                         << "103.5 fps"
                                         << "100 \u00b1 3.5 fps"
                                         << "100 fps"
                                         << "3.5 fps"
                                         << "3.5 %" << 1 << "run 1, 100 fps"
                                         << "100 fps - " << false;
}

// Runs one series and follows its figures through every place they appear: the printed summary,
// Result.txt, the report on disk, the JSON document and the CSV table. The program must exit
// before the files are read, because the series decides at its end which run is kept.
void TestCliRuns::fixedRuns()
{
    QFETCH(QString, rates);
    QFETCH(int, runs);
    QFETCH(int, warmUp);
    QFETCH(int, warmUps);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, mean);
    QFETCH(QString, median);
    QFETCH(QString, deviation);
    QFETCH(QString, variation);
    QFETCH(int, chosen);
    QFETCH(QString, stored);
    QFETCH(QString, result);
    QFETCH(bool, spread);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // The two exports use the two ways of giving a value, as a separate argument and after an
    // equals sign, so both spellings are covered by each row.
    QStringList arguments{"--runs", QString::number(runs), "--json", "series.json", "--csv=series.csv"};
    // With -1 the option is left out altogether, which tests the program's own default of one
    // warm-up run.
    if (warmUp >= 0)
        arguments << "--warmup" << QString::number(warmUp);
    // Encodes of some 50 ms, long enough for the kernel's counters to move.
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", arguments, Rates(cli, rates) + QStringList{"FAKE_X264_DELAY_MS=5"});
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    // The list is cut after the warm-up rates, so index i of the second list belongs to counted
    // run i + 1. From "1,2,30,10,20.06,40" with two warm-up runs, 30, 10, 20.06 and 40 are left.
    const QStringList allRates = rates.split(',');
    const QStringList countedRates = allRates.mid(warmUps);

    // The warm-up runs are shown, then left out of everything that counts.
    QCOMPARE(outcome.out.count("--- Warm-up run "), warmUps);
    // The capital R keeps the warm-up headings, which read "--- Warm-up run", out of this count.
    QCOMPARE(outcome.out.count("--- Run "), runs);
    for (int i = 0; i < warmUps; ++i)
        QVERIFY2(outcome.out.contains("Warm-up run " + QByteArray::number(i + 1) + ": " + allRates.at(i).toLatin1() +
                                      " fps, not counted"),
                 outcome.out.constData());
    QCOMPARE(Item(outcome.out, "Minimum:"), minimum.toUtf8());
    QCOMPARE(Item(outcome.out, "Maximum:"), maximum.toUtf8());
    QCOMPARE(Item(outcome.out, "Mean:"), mean.toUtf8());
    QCOMPARE(Item(outcome.out, "Median:"), median.toUtf8());
    QCOMPARE(Item(outcome.out, "Standard deviation (sample, n - 1):"), deviation.toLatin1());
    QCOMPARE(Item(outcome.out, "Coefficient of variation:"), variation.toLatin1());
    QCOMPARE(Item(outcome.out, "Stored:"), stored.toLatin1());
    // The chosen run's number starts at 1 and the list's index at 0, hence the subtraction.
    QVERIFY(outcome.out.contains("  run " + QByteArray::number(chosen) + ": " + countedRates.at(chosen - 1).toLatin1() +
                                 " fps, stored"));
    // The message comes once for each encode, warm-up runs included. A warm-up run does write a
    // result on its way, which the series has to replace afterwards.
    QCOMPARE(outcome.out.count("Result file has been saved in executable directory."), runs + warmUps);
    // Comparing with the expected flag checks both directions: the warning must appear above the
    // limit and must be absent at or below it.
    QCOMPARE(outcome.err.contains("Warning: the frame rates spread by " + variation.toLatin1()), spread);

    // Result.txt keeps its one line, the chosen run's; the report on disk is that run's too.
    const QByteArray resultFile = ResultFile(cli);
    QVERIFY2(resultFile.startsWith(result.toLatin1()), resultFile.constData());
    QVERIFY(resultFile.endsWith("\r\n"));
    QCOMPARE(resultFile.count("\r\n"), 1);
    // The closing line of the output and the file's content are the same text, apart from the line
    // end.
    QCOMPARE(OutputLines(outcome.out).last() + "\r\n", resultFile);
    const QString chosenRate = countedRates.at(chosen - 1);
    const QByteArray encodedLine = ReportEncodedLine(cli);
    // The comma before the figure and the unit after it make sure the whole number is matched, not
    // the tail of a longer one.
    QVERIFY2(encodedLine.contains(", " + chosenRate.toLatin1() + " fps"), encodedLine.constData());
    // The report must still pass tachyra-verify after the series has chosen among its runs, so the
    // chosen report has to be back on disk unaltered.
    const ProgramOutcome verify = cli.run("tachyra-verify", {QString::fromStdString(cli.reportPath())});
    QVERIFY2(verify.exitCode == 0, verify.out.constData());

    // JSON: every run's frame rate and code, the statistics.
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("program").toString(), QString("Tachyra"));
    QVERIFY(!json.value("version").toString().isEmpty());
    // The result line is the rate, " - " and the machine's label. With the expected beginning cut
    // off in front and CR LF behind, what remains is the label alone.
    QCOMPARE(json.value("machine").toString().toLatin1(), resultFile.mid(result.size()).chopped(2));
    QCOMPARE(json.value("warmUpRunsRequested").toInt(), warmUps);
    const QJsonArray jsonWarmUps = json.value("warmUpRuns").toArray();
    QCOMPARE(jsonWarmUps.size(), warmUps);
    for (int i = 0; i < warmUps; ++i)
        QCOMPARE(jsonWarmUps.at(i).toObject().value("fps").toDouble(), allRates.at(i).toDouble());
    const QJsonArray jsonRuns = json.value("runs").toArray();
    QCOMPARE(jsonRuns.size(), runs);
    for (int i = 0; i < runs; ++i) {
        // The entries of the array are in the order in which the runs were made, so the index
        // gives both the run number and the rate to expect.
        const QJsonObject run = jsonRuns.at(i).toObject();
        QCOMPARE(run.value("run").toInt(), i + 1);
        QCOMPARE(run.value("fps").toDouble(), countedRates.at(i).toDouble());
        QVERIFY(run.value("verificationCode").toString().size() > 100);
        QVERIFY(run.value("resultLine").toString().endsWith(json.value("machine").toString()));
        // Linux has the kernel's counters and the encoder's processor time.
        for (const char* figure : {"stealPercent", "otherProcessesPercent", "encoderCpuSeconds"})
            QVERIFY2(run.value(figure).toDouble(-1) >= 0, figure);
    }
    const QJsonObject statistics = json.value("statistics").toObject();
    QCOMPARE(statistics.value("runs").toInt(), runs);
    // QString::number writes a double with up to six significant digits and no trailing zeros, so
    // 20.5 becomes "20.5", the same form as in the summary.
    QCOMPARE(QString::number(statistics.value("minFps").toDouble()) + " fps", minimum);
    QCOMPARE(QString::number(statistics.value("maxFps").toDouble()) + " fps", maximum);
    // With an even number of runs this is the lower of the two middle ones. For 30, 10, 20.06 and
    // 40 the middle values are 20.06 and 30, and 20.06 belongs to run 3.
    QCOMPARE(statistics.value("medianRun").toInt(), chosen);
    QCOMPARE(statistics.value("resultLine").toString().toLatin1() + "\r\n", resultFile);
    // The document's mean is rounded here to the two decimals of the summary: 25.015 becomes
    // 25.02. The blank after the number stops a shorter figure from matching the beginning of a
    // longer one.
    QVERIFY(mean.startsWith(QString::number(std::round(statistics.value("meanFps").toDouble() * 100) / 100) + " "));
    // With one run the key must be there with the value null. A key left out would read as
    // undefined, which does not count as null.
    QCOMPARE(statistics.value("standardDeviationFps").isNull(), runs == 1);
    QCOMPARE(statistics.value("coefficientOfVariationPercent").isNull(), runs == 1);
    QVERIFY(json.value("failedRun").isNull());
    QCOMPARE(json.value("interrupted").toBool(), false);
    QStringList warnings;
    // Each warning has a short kind for programs and a text for people, and the text must be the
    // one shown on standard error. The kinds are collected for the CSV check further down.
    for (const QJsonValue& warning : json.value("warnings").toArray()) {
        warnings << warning.toObject().value("kind").toString();
        QVERIFY2(outcome.err.contains(warning.toObject().value("text").toString().toUtf8()), outcome.err.constData());
    }
    // Only the spread kind is compared, since the state of the test machine may bring warnings of
    // other kinds.
    QCOMPARE(warnings.contains("spread"), spread);

    // CSV: a header and one row per run, the result line quoted where it holds a comma.
    const QList<QStringList> csv = ReadCsv(QByteArray::fromStdString(ReadBytes(cli.folder.file("series.csv"))));
    // ReadCsv adds no row for the closing CR LF, so the count is the heading plus the runs.
    QCOMPARE(csv.size(), runs + 1);
    QCOMPARE(csv.at(0).mid(0, 4), (QStringList{"run", "fps", "result_line", "verification_code"}));
    // The table has 13 columns: four checked by name at the front, five that are not named here,
    // and these four from index 9 on. The numeric indices used below depend on that order.
    QCOMPARE(csv.at(0).mid(9),
             (QStringList{"steal_percent", "other_processes_percent", "encoder_cpu_seconds", "series_warnings"}));
    for (int i = 0; i < runs; ++i) {
        const QJsonObject run = jsonRuns.at(i).toObject();
        // A comma left unquoted in the result line would split it into two fields and make the row
        // longer than the heading.
        QCOMPARE(csv.at(i + 1).size(), csv.at(0).size());
        QCOMPARE(csv.at(i + 1).at(0), QString::number(i + 1));
        QCOMPARE(csv.at(i + 1).at(1).toDouble(), countedRates.at(i).toDouble());
        QCOMPARE(csv.at(i + 1).at(2), run.value("resultLine").toString());
        QCOMPARE(csv.at(i + 1).at(3), run.value("verificationCode").toString());
        QCOMPARE(csv.at(i + 1).at(9).toDouble(), run.value("stealPercent").toDouble());
        QCOMPARE(csv.at(i + 1).at(10).toDouble(), run.value("otherProcessesPercent").toDouble());
        QCOMPARE(csv.at(i + 1).at(11).toDouble(), run.value("encoderCpuSeconds").toDouble());
        // The warnings concern the series as a whole, so each row repeats the same kinds,
        // separated by blanks.
        QCOMPARE(csv.at(i + 1).at(12), warnings.join(' '));
    }
}

// With "auto" the series ends at an odd count of at least three once the variation is below 2 %,
// and after nine runs at the latest. For 100, 104, 100 it is 2.28 %; a fourth run at 100 brings
// 1.98 %, but the count is even; the fifth brings 1.77 % and the end.
void TestCliRuns::autoRuns_data()
{
    QTest::addColumn<QString>("rates"); // the last one repeats
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("spreadStaysHigh");

    // Each list begins with the warm-up run's rate.
    QTest::newRow("close at once") << "5,10,10.1,9.9" << 3 << false;
    // Close enough after four runs, but an even count goes on to the fifth.
    QTest::newRow("stops at an odd count") << "5,100,104,100" << 5 << false;
    // 100, 106, then 100 again and again: the variation falls below 2 % with the ninth run.
    QTest::newRow("settles") << "5,100,106,100" << 9 << false;
    // Rates that alternate between 10 and 20 keep the variation far above the limit, about 36 %
    // after nine runs, so the upper bound on the count is what ends this series.
    QTest::newRow("never settles") << "5,10,20,10,20,10,20,10,20,10,20,10,20" << 9 << true;
}

// Checks how many runs "auto" decides on, from three sources that must agree: the messages in the
// log, the fake encoder's own count and the JSON document. The extra one in the first two is the
// default warm-up run.
void TestCliRuns::autoRuns()
{
    QFETCH(QString, rates);
    QFETCH(int, runs);
    QFETCH(bool, spreadStaysHigh);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--runs", "auto", "--json", "series.json"}, Rates(cli, rates));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QCOMPARE(outcome.out.count("Result file has been saved in executable directory."), runs + 1);
    // The fake encoder counts its encodes itself, so this would reveal an encode that the program
    // made but did not report.
    QCOMPARE(QByteArray::fromStdString(ReadBytes(cli.folder.file("runs-counted"))).trimmed(),
             QByteArray::number(runs + 1));
    QCOMPARE(outcome.out.contains("The spread stayed above 2 % after 9 runs."), spreadStaysHigh);
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    // toString gives an empty string for a number, so this asks for the word as it was requested,
    // not for the count that came out.
    QCOMPARE(json.value("runsRequested").toString(), QString("auto"));
    QCOMPARE(json.value("runs").toArray().size(), runs);
    QCOMPARE(json.value("statistics").toObject().value("spreadStayedAboveLimit").toBool(), spreadStaysHigh);
}

// Each row names the run that fails and how many finished before it. In the first row the third
// rate, 23, is there to show that the series does not go on to use it.
void TestCliRuns::failingRun_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("finished");
    QTest::addColumn<QByteArray>("result"); // x264/Result.txt's beginning, or "(none)"

    // An "encoded" line without a frame rate fails that run only.
    QTest::newRow("second run fails") << "21.04,no,23" << QStringList{} << 2 << 1 << QByteArray("21 fps - ");
    // No rate item marks the failure in this row and the next two; a setting of the fake encoder
    // makes its very first encode end without a usable figure.
    QTest::newRow("first run fails") << "21" << QStringList{"FAKE_X264_NO_SUMMARY=1"} << 1 << 0 << QByteArray("(none)");
    QTest::newRow("encoder crashes") << "21" << QStringList{"FAKE_X264_CRASH=1"} << 1 << 0 << QByteArray("(none)");
    // 30 of the clip's 100 frames: no frame rate of the whole clip.
    QTest::newRow("first run encodes part of the clip")
        << "21" << QStringList{"FAKE_X264_FRAMES=3"} << 1 << 0 << QByteArray("(none)");
}

// Checks what is left after a run has failed: the exit status, the summary of the runs that did
// finish, and the files on disk. With a finished run these must describe that run; without one
// there must be no result at all.
void TestCliRuns::failingRun()
{
    QFETCH(QString, rates);
    QFETCH(QStringList, environment);
    QFETCH(int, failed);
    QFETCH(int, finished);
    QFETCH(QByteArray, result);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--runs", "3", "--warmup", "0", "--json", "series.json", "--csv", "series.csv"},
                Rates(cli, rates) + environment);
    // Status 1 stands for a series that began and failed. A command line that is refused gives 2,
    // as commandLine() checks.
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("Run " + QByteArray::number(failed) + " failed"), outcome.err.constData());
    // The series stops at the failing run.
    QCOMPARE(outcome.out.count("--- Run "), failed);
    // The only row with a finished run has exactly one, so the text can hold the number. Its rate
    // of 21.04 is also what the report on disk must show.
    if (finished > 0) {
        QVERIFY(outcome.out.contains("Frame rates of 1 finished run:"));
        QCOMPARE(OutputLines(outcome.out).last() + "\r\n", ResultFile(cli));
        // The failed run's report replaced the good one on disk; the good one is back.
        QVERIFY(ReportEncodedLine(cli).contains(", 21.04 fps"));
    } else {
        QVERIFY(outcome.out.contains("No run finished."));
    }
    // The conditions are those of the finished runs; without one there are none.
    QCOMPARE(outcome.out.contains("Run conditions:"), finished > 0);
    QVERIFY2(ResultFile(cli).startsWith(result), ResultFile(cli).constData());

    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("failedRun").toInt(), failed);
    QCOMPARE(json.value("runs").toArray().size(), finished);
    // Without a finished run there is no median to point at, so the key is null and not 0.
    QCOMPARE(json.value("statistics").toObject().value("medianRun").isNull(), finished == 0);
    // The table is written for a failed series too. With no finished run it consists of the
    // heading alone.
    QCOMPARE(ReadCsv(QByteArray::fromStdString(ReadBytes(cli.folder.file("series.csv")))).size(), finished + 1);
}

// The first rate goes to the default warm-up run, as the test does not pass --warmup. "no" as the
// only rate makes that run fail, while "21.04,no" lets it succeed and fails the first counted run.
void TestCliRuns::warmUpLeavesNoResult_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QByteArray>("before"); // x264/Result.txt before the series; "" for none
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("warmUpsDone");

    QTest::newRow("warm-up run fails") << "no" << QByteArray() << QByteArray("Warm-up run 1 failed") << 0;
    // The warm-up run saved its result, then the counted run failed.
    QTest::newRow("counted run fails") << "21.04,no" << QByteArray() << QByteArray("Run 1 failed") << 1;
    // The older file is in place before the warm-up run overwrites it, so the series must keep its
    // content and put it back after the failure.
    QTest::newRow("an older result stays")
        << "21.04,no" << QByteArray("12.3 fps - older machine\r\n") << QByteArray("Run 1 failed") << 1;
}

void TestCliRuns::warmUpLeavesNoResult()
{
    QFETCH(QString, rates);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, error);
    QFETCH(int, warmUpsDone);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // An empty value means that no file is made, so the series starts in a folder without a
    // result.
    if (!before.isEmpty())
        WriteBytes(cli.folder.file("x264/Result.txt"), before.toStdString());
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--runs", "3", "--json", "series.json"}, Rates(cli, rates));
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains(error), outcome.err.constData());
    // The heading of a counted run appears once the warm-up run has succeeded, and the series ends
    // with that counted run. The number of headings is therefore the number of warm-up runs done,
    // 0 or 1.
    QCOMPARE(outcome.out.count("--- Run "), warmUpsDone);
    QVERIFY(outcome.out.contains("No run finished."));
    QVERIFY2(!outcome.out.contains("Run conditions:"), outcome.out.constData());
    // Nothing of a warm-up run stands for the series.
    QCOMPARE(ResultFile(cli), before.isEmpty() ? QByteArray("(none)") : before);
    // The successful warm-up run had a report too, and it has to be gone along with its result.
    QVERIFY(cli.reportPath().empty());
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("warmUpRuns").toArray().size(), warmUpsDone);
    // The two keys exclude each other: either the warm-up run failed or the counted one did. toInt
    // gives 0 for a key that is null, so 0 means that this kind of run did not fail.
    QCOMPARE(json.value("failedWarmUpRun").toInt(), warmUpsDone == 0 ? 1 : 0);
    QCOMPARE(json.value("failedRun").toInt(), warmUpsDone == 0 ? 0 : 1);
}

// Another file renamed over the clip after the check, or the clip written
// in place during the encode: the encoder read the checked bytes or the run
// fails, and either way nothing of the run is stored and the earlier result
// and report stay.
void TestCliRuns::clipChangedAfterTheCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("change");
    // A rename gives the name a new file while a descriptor that is already open still reads the
    // old one. Writing in place alters the very file that is open. The two therefore have to be
    // noticed in different ways.
    QTest::newRow("renamed over, one run") << QStringList{} << "renamed over";
    QTest::newRow("written in place, one run") << QStringList{} << "written";
    QTest::newRow("written in place, a series") << QStringList{"--runs", "3", "--warmup", "0"} << "written";
}

void TestCliRuns::clipChangedAfterTheCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, change);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // The clip is filled with a simple pattern, so that its first bytes, 05 12 1f 2c in
    // hexadecimal, can be recognised in what the encoder reports.
    std::string bytes(4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + 5);
    // The replacement differs in its first byte alone, 05 against 5f, and has the same length.
    // Comparing sizes would not reveal the change.
    std::string other = bytes;
    other[0] = static_cast<char>(other[0] ^ 0x5a);
    const std::string clip = cli.folder.file("x264/SVT_1080p50.mkv");
    WriteBytes(clip, bytes);
    WriteBytes(cli.folder.file("other.mkv"), other);
    // The original bytes are made the reference, so the check at the start passes and the run
    // fails because of the later change.
    cli.takeClipAsReference(bytes);
    WriteBytes(cli.folder.file("x264/Result.txt"), "12.3 fps - older machine\r\n");
    // An earlier report and an earlier result are put in place first; without them the comparisons
    // at the end could not show that a failed run leaves such files alone.
    const std::string report = cli.folder.file("an earlier report.txt");
    WriteBytes(report, "an earlier report\r\n");
    const QString clipPath = QString::fromStdString(clip);
    const QStringList environment =
        change == "written"
            ? QStringList{"FAKE_X264_WRITE_DURING=" + clipPath}
            : QStringList{"FAKE_X264_VERSION_RENAME=" + QString::fromStdString(cli.folder.file("other.mkv")),
                          "FAKE_X264_VERSION_RENAME_TO=" + clipPath};

    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, environment + QStringList{"FAKE_X264_SHOW_INPUT=1"});
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.exitCode != 0, outcome.out.constData());
    QVERIFY2(outcome.err.contains("x264/SVT_1080p50.mkv\" changed during the run"), outcome.err.constData());
    // The first 16 bytes in hexadecimal, the form in which the fake encoder shows its input. They
    // must come from the original content, not from the changed clip.
    const QByteArray checkedStart = QByteArray::fromStdString(bytes.substr(0, 16)).toHex();
    // The two streams are joined because it does not matter here which of them carries the
    // encoder's line.
    QVERIFY2((outcome.out + outcome.err).contains("fake input: 4096 bytes, first bytes " + checkedStart),
             outcome.out.constData());
    QCOMPARE(ResultFile(cli), QByteArray("12.3 fps - older machine\r\n"));
    QCOMPARE(ReadBytes(report), std::string("an earlier report\r\n"));
    // The folder must still find the earlier report, so the failed run has neither removed it nor
    // left one of its own in its place.
    QCOMPARE(cli.reportPath(), report);
}

// A link planted at x264/Result.txt before the series: what it points to is
// neither read nor written, and a series that stores no result leaves the
// link as it was.
void TestCliRuns::warmUpReadsNoPlantedLink()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // The link's target is kept in a separate temporary folder, outside the one the program works
    // in.
    TempFolder system;
    const std::string secret = system.file("secret");
    WriteBytes(secret, "a file of the system\n");
    const std::string result = cli.folder.file("x264/Result.txt");
    // Where the link cannot be made the test has nothing to examine, so it is skipped and not
    // failed.
    if (!PlantLink(secret, result))
        QSKIP("no link could be planted");

    // The warm-up run gets 21.04 and reaches the point of saving a result; the counted run gets
    // "no" and fails. The program thus has to deal with the link both when it saves and when it
    // puts the earlier state back.
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--runs", "3"}, Rates(cli, "21.04,no"));
    QCOMPARE(outcome.exitCode, 1);
    // Three checks together: the name is still a link, it leads to the same target, and the
    // target's bytes are unchanged. Writing through the link would alter the target, and replacing
    // the link by a file would fail the first check.
    QVERIFY(fs::is_symlink(result));
    QCOMPARE(fs::read_symlink(result).string(), secret);
    QCOMPARE(ReadBytes(secret), std::string("a file of the system\n"));
}

// The first run has finished and the second is encoding when SIGINT arrives. The series must end
// at once, drop the second run, and leave the result, report and JSON document of the first.
void TestCliRuns::interruptBetweenRuns()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    // Each encode takes a few seconds; Ctrl-C comes once the second one is going.
    cli.start(process, "tachyra-cli", {"--runs", "3", "--warmup=0", "--json", "series.json"},
              Rates(cli, "21.04,30,40") +
                  QStringList{"FAKE_X264_FRAMES=40", "FAKE_X264_DELAY_MS=100", EmptyClipReference(400)});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    // Waiting for the second run's encode and not for a fixed time makes the moment of the signal
    // certain. A signal during the first run would leave no finished run to check.
    QVERIFY2(ReadUntil(process, output, Encoding("--- Run 2 of 3 ---")), output.constData());
    // The signal goes to tachyra-cli's process id alone, not to its process group, so it is the
    // program that has to stop its encoder.
    QCOMPARE(QProcess::execute("kill", {"-INT", QString::number(process.processId())}), 0);
    QVERIFY2(EndWithin(process, 30000), "tachyra-cli went on after Ctrl-C");
    // ReadUntil has already taken the first part of the output from the process; what came after
    // it is appended so that the checks see the whole.
    output += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();

    // By the shell's convention a program ended by a signal reports 128 plus the signal's number,
    // and SIGINT is 2.
    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(errors.contains("Stopped during run 2; no result of it has been stored."), errors.constData());
    QVERIFY(!output.contains("--- Run 3 of 3 ---"));
    QVERIFY(output.contains("Frame rates of 1 finished run:"));
    QVERIFY(ResultFile(cli).startsWith("21 fps - "));
    // Run 2 was under way when the series stopped, so the report left on disk must be the one of
    // run 1.
    QVERIFY(ReportEncodedLine(cli).contains(", 21.04 fps"));
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("interrupted").toBool(), true);
    QCOMPARE(json.value("interruptedRun").toInt(), 2);
    QCOMPARE(json.value("runs").toArray().size(), 1);
}

void TestCliRuns::secondRunInTheFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("one run") << QStringList{};
    QTest::newRow("a series") << QStringList{"--runs", "2", "--warmup=0"};
}

// A second tachyra-cli in the folder while a series encodes there does not
// begin, and says which program holds the folder; the series goes on, with
// its encoder to itself, to its result.
void TestCliRuns::secondRunInTheFolder()
{
    QFETCH(QStringList, arguments);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess first;
    // Both programs get the same environment and so share one counter file. If the second one
    // encoded anything it would use up a rate, and the first series would show 40 in place of 30.
    const QStringList encoder = Rates(cli, "21.04,30,40") +
                                QStringList{"FAKE_X264_FRAMES=40", "FAKE_X264_DELAY_MS=50", EmptyClipReference(400)};
    cli.start(first, "tachyra-cli", {"--runs", "2", "--warmup=0"}, encoder);
    QVERIFY(first.waitForStarted(30000));
    QByteArray output;
    // The second program must start while the first is certain to be encoding. Each of its two
    // encodes makes 40 updates at 50 ms, about two seconds, which leaves time for the refusal.
    QVERIFY2(ReadUntil(first, output, Encoding("--- Run 1 of 2 ---")), output.constData());

    const ProgramOutcome second = cli.run("tachyra-cli", arguments, encoder);
    QCOMPARE(second.exitCode, 1);
    // The message must name the first program's process id, so that a user can find out what holds
    // the folder.
    const QByteArray held =
        "another run of the program is using this folder (pid " + QByteArray::number(first.processId()) + ")";
    QVERIFY2(second.err.contains(held), second.err.constData());
    // A result line contains "fps - ", so its absence shows that the second program printed no
    // result.
    QVERIFY(!second.out.contains("fps - "));

    QVERIFY2(EndWithin(first, 60000), "the first series did not finish");
    output += first.readAllStandardOutput();
    QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
    QVERIFY(output.contains("Frame rates of 2 finished runs:"));
    // Its runs took the first two rates: the second program encoded nothing.
    QVERIFY2(ResultFile(cli).startsWith("21 fps - ") || ResultFile(cli).startsWith("30 fps - "), ResultFile(cli));
    // Both rates in the log belong to the first series, which therefore made its two encodes
    // undisturbed.
    QVERIFY(output.contains("21.04") && output.contains("30"));
}

void TestCliRuns::ignoredSignalStaysIgnored_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("hang-up, as under nohup") << int(SIGHUP);
    QTest::newRow("Ctrl-C, as for a background job") << int(SIGINT);
}

// A signal that the program was started with ignored (nohup, a shell's
// background job) stays ignored: sent during the second of three runs, it
// neither stops the series nor changes its exit status.
void TestCliRuns::ignoredSignalStaysIgnored()
{
    QFETCH(int, signalNumber);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    // The modifier runs in the child process before the program is loaded, so the test itself
    // keeps its own signal handling. An ignored signal stays ignored across exec, which is how
    // nohup works too. It has to be set before the process is started.
    process.setChildProcessModifier([signalNumber] { ::signal(signalNumber, SIG_IGN); });
    cli.start(process, "tachyra-cli", {"--runs", "3", "--warmup=0"},
              Rates(cli, "21.04,30,40") +
                  QStringList{"FAKE_X264_FRAMES=20", "FAKE_X264_DELAY_MS=50", EmptyClipReference(200)});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QVERIFY2(ReadUntil(process, output, Encoding("--- Run 2 of 3 ---")), output.constData());
    // Sent directly to the program in its second encode, so a handler installed over the ignored
    // state would stop the series with one finished run.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    QVERIFY2(EndWithin(process, 60000), "tachyra-cli did not finish its series");
    output += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // SIGHUP and SIGINT end a process by default. A normal exit shows that neither that default
    // nor a handler took effect.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, errors.constData());
    QVERIFY2(!errors.contains("Stopped"), errors.constData());
    QVERIFY(output.contains("--- Run 3 of 3 ---"));
    QVERIFY(output.contains("Frame rates of 3 finished runs:"));
    // The median of 21.04, 30 and 40 is 30, the rate of the very run in which the signal arrived.
    // That run was thus completed and counted.
    QVERIFY(ResultFile(cli).startsWith("30 fps - "));
}

void TestCliRuns::interruptToTheProcessGroup_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The empty value for the single run is contained in any text, so that row checks the cause
    // alone; a series must also say that it ended at run 1.
    QTest::addColumn<QByteArray>("ending"); // what standard error says after the cause
    QTest::newRow("a single run") << QStringList{} << QByteArray();
    QTest::newRow("the first of three runs") << QStringList{"--runs", "3", "--warmup=0"}
                                             << QByteArray("Run 1 failed; the series ends here, and no run finished.");
}

// Started with SIGINT ignored in a process group of its own, as a script's
// `setsid tachyra-cli &` starts it, the program takes no Ctrl-C; the encoder
// in its group does, ends the encode early and sums up the frames so far. The
// run fails with that cause, and the files from before stay as they were.
void TestCliRuns::interruptToTheProcessGroup()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, ending);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // An ordinary run first gives the folder a genuine report and result, which are read now and
    // compared with what is there after the interrupted run.
    QCOMPARE(cli.run("tachyra-cli", {}, {"FAKE_X264_FPS=11.11"}).exitCode, 0);
    const std::string reportPath = cli.reportPath();
    QVERIFY(!reportPath.empty());
    const std::string report = ReadBytes(reportPath);
    const QByteArray result = ResultFile(cli);

    QProcess process;
    // This has to come before the start. The group of its own also keeps the signal sent below
    // away from the test program.
    StartInAGroupOfItsOwn(process);
    // Ten updates, 200 ms apart: the signal comes well before the encode's end.
    cli.start(process, "tachyra-cli", arguments, {"FAKE_X264_SIGINT_STOPS=1", "FAKE_X264_DELAY_MS=200"});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QVERIFY2(ReadUntil(process, output, Encoding()), output.constData());
    // A negative number addresses the whole process group, whose id is that of its first process.
    // The encoder receives SIGINT along with tachyra-cli, which ignores it.
    QCOMPARE(::kill(-static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY2(EndWithin(process, 60000), "tachyra-cli did not end");
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, errors.constData());
    // The frame numbers depend on when the signal arrives, so they are matched as any digits while
    // the rest of the wording is fixed. The full stops are escaped because a bare one would match
    // any character.
    static const QRegularExpression cause(
        "The run has no result: the encoder encoded [0-9]+ of the clip's 100 frames; a result is the frame rate of "
        "the whole clip\\. Nothing has been stored, and the report and result file from before are kept\\. The "
        "encoder says \"aborted at input frame [0-9]+, output frame [0-9]+\": it was interrupted");
    QVERIFY2(cause.match(QString::fromUtf8(errors)).hasMatch(), errors.constData());
    QVERIFY2(errors.contains(ending), errors.constData());
    // "Stopped" belongs to the message for a Ctrl-C that the program itself took. Here it must
    // report a failed run instead.
    QVERIFY2(!errors.contains("Stopped"), errors.constData());
    QCOMPARE(cli.reportPath(), reportPath);
    QCOMPARE(ReadBytes(reportPath), report);
    QCOMPARE(ResultFile(cli), result);
}

// Checks the block of run conditions twice, as printed and as the JSON object, and that the two
// agree where both are read. What a machine may not offer is accepted as null or "not available".
void TestCliRuns::runConditions()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--runs", "2", "--json", "series.json"}, Rates(cli, "20,21"));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());

    // After the runs, before the closing result line.
    const QList<QByteArray> lines = OutputLines(outcome.out);
    // indexOf looks for a line that is exactly this text and gives -1 if there is none. Position 0
    // is refused as well, since the output of the runs must come first.
    const qsizetype at = lines.indexOf("Run conditions:");
    QVERIFY(at > 0);
    const QList<QByteArray> names = {"Encoder priority: ",
                                     "Processor clock during the encodes: ",
                                     "Time stolen by the hypervisor: ",
                                     "Other processes: ",
                                     "Frequency governor: ",
                                     "Boost: ",
                                     "Load average before the first run: ",
                                     "Kernel release: ",
                                     "Encoder version: "};
    // The heading is at index at and the nine conditions follow it. The 2 stands for the heading
    // itself and at least one more line after the block, so the indexing below stays within the
    // list.
    QVERIFY(lines.size() >= at + names.size() + 2);
    // Each name is expected at its own offset, so the order of the conditions is checked along
    // with their presence.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(lines.at(at + 1 + i).trimmed().startsWith(names.at(i)), lines.at(at + 1 + i).constData());
    QCOMPARE(Item(outcome.out, "Encoder version:"), QByteArray("x264 0.164.3095 fake"));
    // Which priority the encoder gets depends on the rights of the user who runs the test, so any
    // of the three forms is accepted. The JSON document must then give the same text.
    const QByteArray priority = Item(outcome.out, "Encoder priority:");
    QVERIFY2(priority == "real-time" || priority == "normal" || priority.startsWith("raised nice value"),
             priority.constData());
    QVERIFY(!Item(outcome.out, "Kernel release:").isEmpty());

    const QJsonObject conditions = ReadJson(cli.folder.file("series.json")).value("conditions").toObject();
    QCOMPARE(conditions.value("encoderPriority").toString().toLatin1(), priority);
    QCOMPARE(conditions.value("encoderVersion").toString(), QString("x264 0.164.3095 fake"));
    QVERIFY(conditions.value("logicalProcessors").toInt() >= 1);
    QVERIFY(IsNumberOrNull(conditions.value("loadAverageBefore")));
    // The switch may be unknown on a machine, which is written as null. An absent key is neither a
    // truth value nor null and fails the check.
    QVERIFY(conditions.value("boost").isBool() || conditions.value("boost").isNull());
    QVERIFY(conditions.value("governor").isString() || conditions.value("governor").isNull());
    QVERIFY(conditions.value("kernelRelease").isString());
    // Either an object with the readings or null, depending on whether the machine shows its
    // clock. The printed line must agree with the null case.
    const QJsonValue clock = conditions.value("clockMHz");
    if (clock.isObject()) {
        QVERIFY(clock.toObject().value("min").toDouble() > 0);
        QVERIFY(clock.toObject().value("min").toDouble() <= clock.toObject().value("mean").toDouble());
        QVERIFY(clock.toObject().value("mean").toDouble() <= clock.toObject().value("max").toDouble());
        // At least one reading in each encode, however short.
        QVERIFY(clock.toObject().value("readings").toInt() >= 2);
    } else {
        QVERIFY(clock.isNull());
        QVERIFY(Item(outcome.out, "Processor clock during the encodes:").startsWith("not available"));
    }
}

// A plain single run prints its result line alone. A series, or a single run with an export, puts
// one summary line before it. For the series the leading 5 is the warm-up run's rate and appears
// nowhere.
void TestCliRuns::quiet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QByteArray>("summary"); // the line before the result line; "" for none

    QTest::newRow("one run") << QStringList{"--quiet"} << "23.87" << QByteArray();
    QTest::newRow("series") << QStringList{"--runs", "3", "-q"} << "5,20.5,22.25,21"
                            << QByteArray("3 runs: 21.25 \u00b1 0.9 fps (min 20.5 fps, median 21 fps, max 22.25 fps, "
                                          "coefficient of variation 4.24 %); stored: run 3, 21 fps");
    // The export makes a series out of the single run. The last rate of a list repeats, so 23.87
    // holds however many encodes are made.
    QTest::newRow("series of one") << QStringList{"--quiet", "--json", "series.json"} << "23.87"
                                   << QByteArray("1 run: 23.87 fps; stored: run 1, 23.9 fps");
}

void TestCliRuns::quiet()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rates);
    QFETCH(QByteArray, summary);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, rates));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    // Nothing of the encoder's log, only what the result is.
    QList<QByteArray> expected;
    if (!summary.isEmpty())
        expected << summary;
    // The result line is taken from the file, without its CR LF, as it ends with the label of the
    // machine the test runs on. Comparing the whole list means that any additional line fails the
    // test.
    expected << ResultFile(cli).chopped(2);
    QCOMPARE(OutputLines(outcome.out), expected);
}

void TestCliRuns::terminalKinds_data()
{
    QTest::addColumn<QString>("term"); // "-" for none
    QTest::addColumn<bool>("escapes");

    QTest::newRow("xterm") << "xterm" << true;
    QTest::newRow("dumb") << "dumb" << false;
    QTest::newRow("no TERM") << "-" << false;
}

void TestCliRuns::terminalKinds()
{
    QFETCH(QString, term);
    QFETCH(bool, escapes);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // script(1) gives the program a terminal of its own and copies what it shows.
    QProcess process;
    // script is started here directly and not through the folder's run function, so the
    // environment is put together by hand.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings for the fake encoder that the test inherited are removed, so it encodes its default
    // 100 frames. keys() returns a list of its own, which allows removing entries during the loop.
    for (const QString& name : env.keys())
        if (name.startsWith("FAKE_X264_"))
            env.remove(name);
    // Leaving the variable out is a different case from giving it a value that the program does
    // not know.
    if (term == "-")
        env.remove("TERM");
    else
        env.insert("TERM", term);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(cli.folder.path()));
    // Of the options, q leaves out script's own messages, e passes on the exit status of the
    // command and c names the command. The exit status checked below is therefore tachyra-cli's.
    // The recording goes to /dev/null.
    process.start("script", {"-qec", "./tachyra-cli --runs 2 --warmup 0", "/dev/null"});
    if (!process.waitForStarted(30000))
        QSKIP("script(1) is not installed");
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray shown = process.readAllStandardOutput();
    // The progress line was rewritten in place either way.
    QVERIFY2(shown.contains("\r[90.0%] 90/100 frames"), shown.constData());
    // The carriage return works on any terminal, but the escape character may appear only where
    // TERM names a terminal that understands it.
    QCOMPARE(shown.contains('\033'), escapes);
}

// Each row is a command line that must be refused, with a part of the message. Counts are taken
// strictly: no sign, no trailing letters, and nothing outside the accepted range, where 0 and 1001
// runs and 11 warm-up runs already lie outside.
void TestCliRuns::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("no run count") << QStringList{"--runs"} << QByteArray("needs a value");
    QTest::newRow("zero runs") << QStringList{"--runs", "0"} << QByteArray("'0' is no number of runs");
    QTest::newRow("negative") << QStringList{"--runs", "-2"} << QByteArray("'-2' is no number of runs");
    QTest::newRow("too many") << QStringList{"--runs", "1001"} << QByteArray("'1001' is no number of runs");
    QTest::newRow("not a number") << QStringList{"--runs=3x"} << QByteArray("'3x' is no number of runs");
    QTest::newRow("sign") << QStringList{"--runs", "+3"} << QByteArray("'+3' is no number of runs");
    QTest::newRow("twice") << QStringList{"--runs", "2", "--runs", "3"} << QByteArray("given twice");
    QTest::newRow("json without file") << QStringList{"--json"} << QByteArray("needs a value");
    // The next option is not swallowed as the file name; otherwise a file called "--csv" would be
    // written and the table lost.
    QTest::newRow("json followed by an option")
        << QStringList{"--json", "--csv", "a.csv"} << QByteArray("'--json' needs a file name");
    QTest::newRow("empty file name") << QStringList{"--csv="} << QByteArray("'--csv' needs a file name");
    QTest::newRow("one file for both") << QStringList{"--json", "a", "--csv", "a"} << QByteArray("the same file");
    // The exports are looked at before the first run: two files, each one that can be written.
    QTest::newRow("one file by two names") << QStringList{"--json", "a.json", "--csv", "x264/../a.json"}
                                           << QByteArray("'--json' and '--csv' name the same file");
    QTest::newRow("both to standard output")
        << QStringList{"--json", "-", "--csv", "-"} << QByteArray("cannot both go to standard output");
    QTest::newRow("no such folder") << QStringList{"--json", "missing/series.json"}
                                    << QByteArray("'--json' cannot write 'missing/series.json': No such file");
    QTest::newRow("a folder") << QStringList{"--runs", "2", "--csv", "x264"}
                              << QByteArray("'--csv' cannot write 'x264': Is a directory");
    // A device itself is written to as it is (tests/TestExportTargets).
    QTest::newRow("below a device") << QStringList{"--json", "/dev/null/series.json"}
                                    << QByteArray("'--json' cannot write '/dev/null/series.json': Not a directory");
    // A file that is there, in a folder where no file can be made: replacing it is what cannot be done.
    QTest::newRow("a file that cannot be replaced")
        << QStringList{"--json", "/proc/version"}
        << QByteArray("'--json' cannot write '/proc/version': the file is there, but it cannot be replaced: an export "
                      "takes its place as a new file made beside it, and no file can be made in \"/proc\" (No such "
                      "file or directory)");
    QTest::newRow("unknown option") << QStringList{"--runs", "2", "--verbose"}
                                    << QByteArray("unknown option '--verbose'");
    QTest::newRow("too many warm-up runs")
        << QStringList{"--runs", "3", "--warmup", "11"} << QByteArray("'11' is no number of warm-up runs");
    QTest::newRow("negative warm-up") << QStringList{"--warmup=-1"} << QByteArray("'-1' is no number of warm-up runs");
    QTest::newRow("warm-up twice") << QStringList{"--warmup", "1", "--warmup", "2"} << QByteArray("given twice");
    QTest::newRow("warm-up without count") << QStringList{"--quiet", "--warmup"} << QByteArray("needs a value");
    // What the error quotes of the command line reaches the terminal escaped.
    QTest::newRow("an escape sequence in an option")
        << QStringList{"--ver\x1b[2Jbose"} << QByteArray("unknown option '--ver\\x1B[2Jbose'");
    QTest::newRow("an escape sequence in a count")
        << QStringList{"--runs", "\x1b]0;title\x07"} << QByteArray("'\\x1B]0;title\\x07' is no number of runs");
    QTest::newRow("an escape sequence in a warm-up count")
        << QStringList{"--warmup=\x1b[31m"} << QByteArray("'\\x1B[31m' is no number of warm-up runs");
    // The two bytes c2 9b are the UTF-8 form of U+009B, which some terminals treat like ESC
    // followed by a bracket. The literal is split in two because the digit 2 would otherwise be
    // read as part of the hexadecimal escape.
    QTest::newRow("C1 CSI in an argument") << QStringList{QString::fromUtf8("clip\xc2\x9b"
                                                                            "2J.mkv")}
                                           << QByteArray("unexpected argument 'clip\\xC2\\x9B2J.mkv'");
    // The three bytes e2 80 ae are U+202E, which makes the text after it display from right to
    // left, so that a file name can look like a different one.
    QTest::newRow("a direction override in an argument") << QStringList{QString::fromUtf8("\xe2\x80\xaevkm.pilc")}
                                                         << QByteArray("unexpected argument '\\xE2\\x80\\xAEvkm.pilc'");
    QTest::newRow("an escape sequence in the server")
        << QStringList{"--submit", "--server", "ftp://\x1b[2J"} << QByteArray("'ftp://\\x1B[2J' is no address");
}

// Status 2 marks a refused command line. The refusal must come before anything is run or written,
// which the empty standard output and the absent files show.
void TestCliRuns::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, "20"));
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.startsWith("tachyra-cli: ") && outcome.err.contains(error), outcome.err.constData());
    // Looks for the raw forms of the control characters used in the rows: ESC, the C1 control
    // U+009B and the direction override U+202E. Each has to arrive in its escaped spelling.
    QVERIFY2(!outcome.err.contains('\033') && !outcome.err.contains("\xc2\x9b") && !outcome.err.contains("\xe2\x80\xae"),
             outcome.err.constData());
    // Nothing ran.
    QVERIFY(outcome.out.isEmpty());
    // The fake encoder creates this file when it counts an encode, so its absence shows that no
    // encode was begun.
    QVERIFY(!fs::exists(cli.folder.file("runs-counted")));
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
    QVERIFY(cli.reportPath().empty());
}

void TestCliRuns::argumentErrorBeforeTheLoadWarning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("warned");

    QTest::newRow("a good command line warns") << QStringList{"--runs", "1", "--warmup", "0"} << 0 << true;
    // Refused once the machine's label is known, still before any warning.
    QTest::newRow("an export over the result file")
        << QStringList{"--runs", "1", "--json", "x264/Result.txt"} << 2 << false;
    // The target is one of the program's own files, which an export would replace.
    QTest::newRow("an export over the program") << QStringList{"--runs", "1", "--csv", "tachyra-cli"} << 2 << false;
}

// A command line that is refused says so alone: the warning about a busy
// machine comes only for a series that goes on to run. The load average is
// a file of its own in a mount namespace of the program's.
void TestCliRuns::argumentErrorBeforeTheLoadWarning()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, warned);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string loadAverage = cli.folder.file("loadavg");
    // A load this high calls for the warning whatever the real load of the test machine is, so the
    // first row does not depend on it.
    WriteBytes(loadAverage, "999.00 999.00 999.00 1/100 1000\n");
    // The program is started through this command. For sh -c the first argument after the script
    // becomes $0, here the prepared file, and the program with its arguments becomes "$@". The
    // bind mount is seen in the new namespace alone, and exec hands the program's exit status
    // through unchanged.
    cli.wrapper = {"unshare",
                   "-m",
                   "sh",
                   "-c",
                   "mount --bind \"$0\" /proc/loadavg && exec \"$@\"",
                   QString::fromStdString(loadAverage)};
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, "20"));
    // Making a mount namespace needs rights that a test user may not have. A message from unshare
    // or mount itself means that the program was not started, so the test is skipped.
    if (outcome.err.startsWith("unshare:") || outcome.err.startsWith("mount:"))
        QSKIP(qPrintable("no mount namespace of the test's own: " + outcome.err));
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.err.contains("Warning: the load average is 999"), warned);
    // The refusal must be the first thing on standard error, with no warning ahead of it.
    if (exitCode == 2)
        QVERIFY2(outcome.err.startsWith("tachyra-cli: "), outcome.err.constData());
}

void TestCliRuns::exportToStandardOutput_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("json") << "--json" << false;
    QTest::newRow("json, quiet") << "--json" << true;
    QTest::newRow("csv") << "--csv" << false;
    QTest::newRow("csv, quiet") << "--csv" << true;
}

// "-" is standard output, and the document has it to itself: the log, the
// headings, the summary and the closing result line go to standard error,
// and no file named "-" is written.
void TestCliRuns::exportToStandardOutput()
{
    QFETCH(QString, option);
    QFETCH(bool, quiet);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QStringList arguments{"--runs", "2", "--warmup", "0", option, "-"};
    if (quiet)
        arguments.prepend("--quiet");
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, "20,22"));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    // A dash taken literally would leave a file of that name in the working folder.
    QVERIFY(!fs::exists(cli.folder.file("-")));

    const QList<QByteArray> errorLines = OutputLines(outcome.err);
    QVERIFY(!errorLines.isEmpty());
    QCOMPARE(errorLines.last() + "\r\n", ResultFile(cli));
    // Quiet changes how much goes to standard error, not where it goes: the short summary takes
    // the place of the long one.
    QVERIFY2(outcome.err.contains(quiet ? "2 runs: " : "Frame rates of 2 finished runs:"), outcome.err.constData());
    QCOMPARE(outcome.err.contains("x264 [info]: profile"), !quiet);
    QCOMPARE(outcome.err.contains("--- Run 2 of 2 ---"), !quiet);

    if (option == "--json") {
        QJsonParseError error;
        // The whole of standard output is parsed. Qt reports an error for any text after the
        // document, so a stray log line would be noticed here.
        const QJsonDocument json = QJsonDocument::fromJson(outcome.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && json.isObject(), outcome.out.constData());
        QCOMPARE(json.object().value("runs").toArray().size(), 2);
        // The program a user would pipe it into reads it too.
        const QString python = QStandardPaths::findExecutable("python3");
        if (!python.isEmpty()) {
            QProcess reader;
            reader.start(python, {"-c", "import json, sys; print(len(json.load(sys.stdin)['runs']))"});
            QVERIFY(reader.waitForStarted());
            reader.write(outcome.out);
            // json.load reads to the end of its input, so without closing the channel the reader
            // would wait and the test would run into its time limit.
            reader.closeWriteChannel();
            QVERIFY(reader.waitForFinished(30000));
            QCOMPARE(reader.readAllStandardOutput(), QByteArray("2\n"));
        }
    } else {
        const QList<QStringList> rows = ReadCsv(outcome.out);
        QCOMPARE(rows.size(), 3); // the heading and the two runs
        // A line that is not part of the table would show up as a row with a different number of
        // fields.
        for (const QStringList& row : rows)
            QCOMPARE(row.size(), rows.first().size());
        QVERIFY(outcome.out.endsWith("\r\n"));
        QVERIFY(outcome.out.contains(",20"));
    }
}

void TestCliRuns::exportLinkPlantedDuringTheRuns_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");
    QTest::newRow("json onto the encoder") << "--json"
                                           << "x264/x264";
    QTest::newRow("csv onto a program") << "--csv"
                                        << "tachyra-verify";
}

// The export's path is looked at before the first run; a link put there
// while the runs go on, to one of the program's own files, is looked at
// again when the export is written: the file stays as it was, and the
// export is refused with the same words as at the start.
void TestCliRuns::exportLinkPlantedDuringTheRuns()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string program = cli.folder.file(target.toStdString());
    // The file's bytes are kept from before the series; the check that they are not empty makes
    // the comparison at the end meaningful.
    const std::string before = ReadBytes(program);
    QVERIFY(!before.empty());
    const QString exportName = option == "--json" ? "series.json" : "series.csv";
    QProcess process;
    cli.start(process, "tachyra-cli", {"--runs", "2", "--warmup=0", option, exportName},
              Rates(cli, "21.04,30") +
                  QStringList{"FAKE_X264_FRAMES=40", "FAKE_X264_DELAY_MS=50", EmptyClipReference(400)});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    // Once the first encode is under way the program has finished its look at the export path, so
    // the link comes after that check and before the export is written.
    QVERIFY2(ReadUntil(process, output, Encoding("--- Run 1 of 2 ---")), output.constData());
    const std::string exportPath = cli.folder.file(exportName.toStdString());
    // This form throws if the link cannot be made, for example because the name is already taken.
    // It thus also requires that the program has not created the export file this early.
    fs::create_symlink(program, exportPath);
    QVERIFY2(EndWithin(process, 60000), "the series did not finish");
    output += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();

    QVERIFY2(output.contains("Frame rates of 2 finished runs:"), output.constData());
    // The series itself succeeds and its summary is printed, but an export that could not be
    // written still makes the exit status 1. It is not 2, as the command line was in order when
    // the program started.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(ReadBytes(program) == before);
    // The link must still be there as a link, so the export has not replaced it by a file either.
    QVERIFY(fs::is_symlink(exportPath));
    const QByteArray refused =
        "'" + option.toUtf8() + "' names '" + exportName.toUtf8() + "', a file of the program's own";
    QVERIFY2(errors.contains(refused), errors.constData());
}

void TestCliRuns::help()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--help"});
    QCOMPARE(outcome.exitCode, 0);
    // The two blanks in front match an entry in the list of options, not a mention of the option
    // within a sentence.
    for (const QByteArray option :
         {"--runs N", "--runs auto", "--warmup N", "-q, --quiet", "--json FILE", "--csv FILE", "-h, --help"})
        QVERIFY2(outcome.out.contains("  " + option), option.constData());
}

// Supplies main with an application object that needs no display. The generated file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliRuns)
#include "TestCliRuns.moc"
