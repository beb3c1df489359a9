// Repeated runs of tachyra-cli with the fake encoder, whose frame rate changes
// from run to run: the statistics, the run whose result is stored, "auto",
// a failing run, Ctrl-C in the middle, the printed run conditions, the JSON
// and CSV documents read back, and the command line.
#include "support/CliProgramFolder.h"

#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

// The fake's frame rates, one item per run, counted in a file of the folder.
QStringList Rates(const CliProgramFolder& cli, const QString& list)
{
    return {"FAKE_X264_FPS_LIST=" + list,
            "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs-counted"))};
}

QList<QByteArray> Lines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The value of the summary line that begins with `name`.
QByteArray Item(const QByteArray& out, const QByteArray& name)
{
    for (const QByteArray& line : Lines(out))
        if (line.trimmed().startsWith(name))
            return line.trimmed().mid(name.size()).trimmed();
    return "(no line '" + name + "')";
}

QByteArray ResultFile(const CliProgramFolder& cli)
{
    const std::string path = cli.folder.file("x264/Result.txt");
    return fs::exists(path) ? QByteArray::fromStdString(ReadBytes(path)) : QByteArray("(none)");
}

// The "encoded" line of the report on disk.
QByteArray ReportEncodedLine(const CliProgramFolder& cli)
{
    const std::string path = cli.reportPath();
    if (path.empty())
        return "(no report)";
    for (const QByteArray& line : QByteArray::fromStdString(ReadBytes(path)).split('\r'))
        if (line.contains("encoded"))
            return line.trimmed();
    return "(no encoded line)";
}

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
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (quoted) {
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
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += QLatin1Char(c);
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

bool IsNumberOrNull(const QJsonValue& value) { return value.isDouble() || value.isNull(); }

} // namespace

class TestCliRuns : public QObject {
    Q_OBJECT

private slots:
    void fixedRuns_data();
    void fixedRuns();
    void autoRuns_data();
    void autoRuns();
    void failingRun_data();
    void failingRun();
    void interruptBetweenRuns();
    void runConditions();
    void commandLine_data();
    void commandLine();
    void help();
};

void TestCliRuns::fixedRuns_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("median");
    QTest::addColumn<QString>("deviation");
    QTest::addColumn<QString>("variation");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("result");  // how x264/Result.txt begins

    QTest::newRow("three runs, median last") << "20.5,22.25,21" << 3 << "21.25 fps" << "21 fps" << "0.9 fps"
                                             << "4.24 %" << 3 << "21 fps - ";
    QTest::newRow("three runs, median first") << "22.04,20,24" << 3 << "22.01 fps" << "22.04 fps" << "2 fps"
                                              << "9.09 %" << 1 << "22 fps - ";
    // Even count: the median is between the middle two, the lower one is stored.
    QTest::newRow("four runs") << "30,10,20.06,40" << 4 << "25.02 fps" << "25.03 fps" << "12.9 fps" << "51.58 %"
                               << 3 << "20.1 fps - ";
    QTest::newRow("one run") << "23.87" << 1 << "23.87 fps" << "23.87 fps" << "not available with one run"
                             << "not available" << 1 << "23.9 fps - ";
}

void TestCliRuns::fixedRuns()
{
    QFETCH(QString, rates);
    QFETCH(int, runs);
    QFETCH(QString, mean);
    QFETCH(QString, median);
    QFETCH(QString, deviation);
    QFETCH(QString, variation);
    QFETCH(int, chosen);
    QFETCH(QString, result);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const QStringList arguments{"--runs", QString::number(runs), "--json", "series.json", "--csv=series.csv"};
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, rates));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());

    QCOMPARE(Item(outcome.out, "Mean:"), mean.toLatin1());
    QCOMPARE(Item(outcome.out, "Median:"), median.toLatin1());
    QCOMPARE(Item(outcome.out, "Standard deviation (sample, n - 1):"), deviation.toLatin1());
    QCOMPARE(Item(outcome.out, "Coefficient of variation:"), variation.toLatin1());
    QCOMPARE(Item(outcome.out, "Stored result: run"), QByteArray::number(chosen));
    QCOMPARE(outcome.out.count("Result file has been saved in executable directory."), runs);

    // Result.txt keeps its one line, the chosen run's; the report on disk is that run's too.
    const QByteArray resultFile = ResultFile(cli);
    QVERIFY2(resultFile.startsWith(result.toLatin1()), resultFile.constData());
    QVERIFY(resultFile.endsWith("\r\n"));
    QCOMPARE(resultFile.count("\r\n"), 1);
    QCOMPARE(Lines(outcome.out).last() + "\r\n", resultFile);
    const QString chosenRate = rates.split(',').at(chosen - 1);
    const QByteArray encodedLine = ReportEncodedLine(cli);
    QVERIFY2(encodedLine.contains(", " + chosenRate.toLatin1() + " fps"), encodedLine.constData());
    const ProgramOutcome verify = cli.run("tachyra-verify", {QString::fromStdString(cli.reportPath())});
    QVERIFY2(verify.exitCode == 0, verify.out.constData());

    // JSON: every run's frame rate and code, the statistics.
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("program").toString(), QString("Tachyra"));
    QVERIFY(!json.value("version").toString().isEmpty());
    QCOMPARE(json.value("machine").toString().toLatin1(), resultFile.mid(result.size()).chopped(2));
    const QJsonArray jsonRuns = json.value("runs").toArray();
    QCOMPARE(jsonRuns.size(), runs);
    for (int i = 0; i < runs; ++i) {
        const QJsonObject run = jsonRuns.at(i).toObject();
        QCOMPARE(run.value("run").toInt(), i + 1);
        QCOMPARE(run.value("fps").toDouble(), rates.split(',').at(i).toDouble());
        QVERIFY(run.value("verificationCode").toString().size() > 100);
        QVERIFY(run.value("resultLine").toString().endsWith(json.value("machine").toString()));
    }
    const QJsonObject statistics = json.value("statistics").toObject();
    QCOMPARE(statistics.value("runs").toInt(), runs);
    QCOMPARE(statistics.value("medianRun").toInt(), chosen);
    QCOMPARE(statistics.value("resultLine").toString().toLatin1() + "\r\n", resultFile);
    QCOMPARE(QString::number(statistics.value("meanFps").toDouble(), 'f', 2) + " fps", mean);
    QCOMPARE(statistics.value("standardDeviationFps").isNull(), runs == 1);
    QCOMPARE(statistics.value("coefficientOfVariationPercent").isNull(), runs == 1);
    QVERIFY(json.value("failedRun").isNull());
    QCOMPARE(json.value("interrupted").toBool(), false);

    // CSV: a header and one row per run, the result line quoted where it holds a comma.
    const QList<QStringList> csv = ReadCsv(QByteArray::fromStdString(ReadBytes(cli.folder.file("series.csv"))));
    QCOMPARE(csv.size(), runs + 1);
    QCOMPARE(csv.at(0).mid(0, 4), (QStringList{"run", "fps", "result_line", "verification_code"}));
    for (int i = 0; i < runs; ++i) {
        QCOMPARE(csv.at(i + 1).size(), csv.at(0).size());
        QCOMPARE(csv.at(i + 1).at(0), QString::number(i + 1));
        QCOMPARE(csv.at(i + 1).at(1).toDouble(), rates.split(',').at(i).toDouble());
        QCOMPARE(csv.at(i + 1).at(2), jsonRuns.at(i).toObject().value("resultLine").toString());
        QCOMPARE(csv.at(i + 1).at(3), jsonRuns.at(i).toObject().value("verificationCode").toString());
    }
}

void TestCliRuns::autoRuns_data()
{
    QTest::addColumn<QString>("rates");  // the last one repeats
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("spreadStaysHigh");

    QTest::newRow("close at once") << "10,10.1,9.9" << 3 << false;
    // 100, 106, then 100 again and again: the variation falls below 2 % with the ninth run.
    QTest::newRow("settles") << "100,106,100" << 9 << false;
    QTest::newRow("never settles") << "10,20,10,20,10,20,10,20,10,20,10,20" << 10 << true;
}

void TestCliRuns::autoRuns()
{
    QFETCH(QString, rates);
    QFETCH(int, runs);
    QFETCH(bool, spreadStaysHigh);

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--runs", "auto", "--json", "series.json"}, Rates(cli, rates));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QCOMPARE(outcome.out.count("Result file has been saved in executable directory."), runs);
    QCOMPARE(QByteArray::fromStdString(ReadBytes(cli.folder.file("runs-counted"))).trimmed(), QByteArray::number(runs));
    QCOMPARE(outcome.out.contains("The spread stayed above 2 % after 10 runs."), spreadStaysHigh);
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("runsRequested").toString(), QString("auto"));
    QCOMPARE(json.value("runs").toArray().size(), runs);
    QCOMPARE(json.value("statistics").toObject().value("spreadStayedAboveLimit").toBool(), spreadStaysHigh);
}

void TestCliRuns::failingRun_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("finished");
    QTest::addColumn<QByteArray>("result");  // x264/Result.txt's beginning, or "(none)"

    // An "encoded" line without a frame rate fails that run only.
    QTest::newRow("second run fails") << "21.04,no,23" << QStringList{} << 2 << 1 << QByteArray("21 fps - ");
    QTest::newRow("first run fails") << "21" << QStringList{"FAKE_X264_NO_SUMMARY=1"} << 1 << 0 << QByteArray("(none)");
    QTest::newRow("encoder crashes") << "21" << QStringList{"FAKE_X264_CRASH=1"} << 1 << 0 << QByteArray("(none)");
}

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
        cli.run("tachyra-cli", {"--runs", "3", "--json", "series.json", "--csv", "series.csv"},
                Rates(cli, rates) + environment);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("Run " + QByteArray::number(failed) + " failed"), outcome.err.constData());
    // The series stops at the failing run.
    QCOMPARE(outcome.out.count("--- Run "), failed);
    if (finished > 0) {
        QVERIFY(outcome.out.contains("Frame rates of 1 finished run:"));
        QCOMPARE(Lines(outcome.out).last() + "\r\n", ResultFile(cli));
        // The failed run's report replaced the good one on disk; the good one is back.
        QVERIFY(ReportEncodedLine(cli).contains(", 21.04 fps"));
    } else {
        QVERIFY(outcome.out.contains("No run finished."));
    }
    QVERIFY(outcome.out.contains("Run conditions:"));
    QVERIFY2(ResultFile(cli).startsWith(result), ResultFile(cli).constData());

    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("failedRun").toInt(), failed);
    QCOMPARE(json.value("runs").toArray().size(), finished);
    QCOMPARE(json.value("statistics").toObject().value("medianRun").isNull(), finished == 0);
    QCOMPARE(ReadCsv(QByteArray::fromStdString(ReadBytes(cli.folder.file("series.csv")))).size(), finished + 1);
}

void TestCliRuns::interruptBetweenRuns()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    // Each encode takes a few seconds; Ctrl-C comes once the second one is going.
    cli.start(process, "tachyra-cli", {"--runs", "3", "--json", "series.json"},
              Rates(cli, "21.04,30,40") + QStringList{"FAKE_X264_FRAMES=40", "FAKE_X264_DELAY_MS=100"});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QDeadlineTimer deadline(60000);
    const auto secondRunGoing = [&] {
        const qsizetype second = output.indexOf("--- Run 2 of 3 ---");
        return second >= 0 && output.indexOf("x264 [info]: profile", second) > 0;
    };
    while (!secondRunGoing() && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    QVERIFY2(secondRunGoing(), output.constData());
    QCOMPARE(QProcess::execute("kill", {"-INT", QString::number(process.processId())}), 0);
    const bool ended = process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "tachyra-cli went on after Ctrl-C");
    output += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();

    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(errors.contains("Stopped during run 2; no result of it has been stored."), errors.constData());
    QVERIFY(!output.contains("--- Run 3 of 3 ---"));
    QVERIFY(output.contains("Frame rates of 1 finished run:"));
    QVERIFY(ResultFile(cli).startsWith("21 fps - "));
    QVERIFY(ReportEncodedLine(cli).contains(", 21.04 fps"));
    const QJsonObject json = ReadJson(cli.folder.file("series.json"));
    QCOMPARE(json.value("interrupted").toBool(), true);
    QCOMPARE(json.value("interruptedRun").toInt(), 2);
    QCOMPARE(json.value("runs").toArray().size(), 1);
}

void TestCliRuns::runConditions()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--runs", "2", "--json", "series.json"}, Rates(cli, "20,21"));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());

    // After the runs, before the closing result line.
    const QList<QByteArray> lines = Lines(outcome.out);
    const qsizetype at = lines.indexOf("Run conditions:");
    QVERIFY(at > 0);
    const QList<QByteArray> names = {"Encoder priority: ", "Processor clock during the encodes: ",
                                     "Frequency governor: ", "Boost: ", "Load average before the first run: ",
                                     "Kernel release: ", "Encoder version: "};
    QVERIFY(lines.size() >= at + names.size() + 2);
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(lines.at(at + 1 + i).trimmed().startsWith(names.at(i)), lines.at(at + 1 + i).constData());
    QCOMPARE(Item(outcome.out, "Encoder version:"), QByteArray("x264 0.164.3095 fake"));
    const QByteArray priority = Item(outcome.out, "Encoder priority:");
    QVERIFY2(priority == "real-time" || priority == "normal" || priority.startsWith("raised nice value"),
             priority.constData());
    QVERIFY(!Item(outcome.out, "Kernel release:").isEmpty());

    const QJsonObject conditions = ReadJson(cli.folder.file("series.json")).value("conditions").toObject();
    QCOMPARE(conditions.value("encoderPriority").toString().toLatin1(), priority);
    QCOMPARE(conditions.value("encoderVersion").toString(), QString("x264 0.164.3095 fake"));
    QVERIFY(conditions.value("logicalProcessors").toInt() >= 1);
    QVERIFY(IsNumberOrNull(conditions.value("loadAverageBefore")));
    QVERIFY(conditions.value("boost").isBool() || conditions.value("boost").isNull());
    QVERIFY(conditions.value("governor").isString() || conditions.value("governor").isNull());
    QVERIFY(conditions.value("kernelRelease").isString());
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
    QTest::newRow("json followed by an option") << QStringList{"--json", "--csv", "a.csv"}
                                                << QByteArray("'--json' needs a file name");
    QTest::newRow("empty file name") << QStringList{"--csv="} << QByteArray("'--csv' needs a file name");
    QTest::newRow("one file for both") << QStringList{"--json", "a", "--csv", "a"} << QByteArray("the same file");
    QTest::newRow("no such folder") << QStringList{"--json", "missing/series.json"} << QByteArray("no folder");
    QTest::newRow("unknown option") << QStringList{"--runs", "2", "--verbose"}
                                    << QByteArray("unknown option '--verbose'");
}

void TestCliRuns::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments, Rates(cli, "20"));
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.startsWith("tachyra-cli: ") && outcome.err.contains(error), outcome.err.constData());
    // Nothing ran.
    QVERIFY(outcome.out.isEmpty());
    QVERIFY(!fs::exists(cli.folder.file("runs-counted")));
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
    QVERIFY(cli.reportPath().empty());
}

void TestCliRuns::help()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {"--help"});
    QCOMPARE(outcome.exitCode, 0);
    for (const QByteArray option : {"--runs N", "--runs auto", "--json FILE", "--csv FILE", "-h, --help"})
        QVERIFY2(outcome.out.contains("  " + option), option.constData());
}

QTEST_GUILESS_MAIN(TestCliRuns)
#include "TestCliRuns.moc"
