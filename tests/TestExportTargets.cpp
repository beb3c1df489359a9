// Where tachyra-cli's --json and --csv write: through a link the user named
// (which stays a link), into a FIFO or a device the user named (never
// replaced by a file), and never over one of the program's own files, which
// is refused before the first run with exit status 2.
#include "support/CliProgramFolder.h"

#include <QtTest>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

QStringList OneRun(const CliProgramFolder& cli)
{
    return {"FAKE_X264_FPS_LIST=20", "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs-counted"))};
}

const QStringList Series{"--quiet", "--runs", "1", "--warmup", "0"};

} // namespace

class TestExportTargets : public QObject {
    Q_OBJECT

private slots:
    void throughALink_data();
    void throughALink();
    void intoAFifo();
    void intoAFifoWithoutAReader();
    void intoTheStandardOutputLink();
    void intoADeviceThatTakesNothing();
    void ownFilesRefused_data();
    void ownFilesRefused();
};

// The link stays, and the file it ends at gets the document.
void TestExportTargets::throughALink_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("to a file") << true;
    QTest::newRow("to a file not made yet") << false;
}

void TestExportTargets::throughALink()
{
    QFETCH(bool, targetThere);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    TempFolder elsewhere;
    const std::string target = elsewhere.file("series.json");
    if (targetThere)
        WriteBytes(target, "old\n");
    fs::create_symlink(target, cli.folder.file("link.json"));

    const ProgramOutcome outcome = cli.run("tachyra-cli", Series + QStringList{"--json", "link.json"}, OneRun(cli));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(fs::is_symlink(cli.folder.file("link.json")));
    QCOMPARE(fs::read_symlink(cli.folder.file("link.json")).string(), target);
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(ReadBytes(target)));
    QVERIFY(json.isObject());
    QCOMPARE(json.object().value("runs").toArray().size(), 1);
}

// A FIFO with a reader gets the document, and is still a FIFO afterwards.
void TestExportTargets::intoAFifo()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string fifo = cli.folder.file("fifo.csv");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    QProcess reader;
    reader.start("cat", {QString::fromStdString(fifo)});
    QVERIFY(reader.waitForStarted());

    const ProgramOutcome outcome = cli.run("tachyra-cli", Series + QStringList{"--csv", "fifo.csv"}, OneRun(cli), 60000);
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(reader.waitForFinished(10000));
    const QByteArray csv = reader.readAllStandardOutput();
    QVERIFY2(csv.startsWith("run,fps,") && csv.contains("\r\n1,20,"), csv.constData());
    struct stat info {};
    QCOMPARE(::lstat(fifo.c_str(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

// A FIFO that no program reads: nothing waits for a reader that may never
// come; the export fails at once and says why, the run's result is stored,
// and the FIFO stays.
void TestExportTargets::intoAFifoWithoutAReader()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string fifo = cli.folder.file("fifo.json");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);

    const ProgramOutcome outcome =
        cli.run("tachyra-cli", Series + QStringList{"--json", "fifo.json"}, OneRun(cli), 60000);
    QVERIFY2(outcome.ended, "tachyra-cli waited for a reader of the FIFO");
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("No program reads from this FIFO"), outcome.err.constData());
    QVERIFY(fs::exists(cli.folder.file("x264/Result.txt")));
    struct stat info {};
    QCOMPARE(::lstat(fifo.c_str(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

// /dev/stdout is a link to /proc/self/fd/1: a link of the test's own made
// the same way stands in for it (the system's must not be put at risk). The
// document goes to standard output; the link is not replaced by a file.
void TestExportTargets::intoTheStandardOutputLink()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string link = cli.folder.file("stdout");
    fs::create_symlink("/proc/self/fd/1", link);

    const ProgramOutcome outcome = cli.run("tachyra-cli", Series + QStringList{"--json", "stdout"}, OneRun(cli));
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(fs::is_symlink(link));
    QCOMPARE(fs::read_symlink(link).string(), std::string("/proc/self/fd/1"));
    QVERIFY2(outcome.out.contains("\"runs\": ["), outcome.out.constData());
}

// A device the user named is written to; when it takes nothing, the export
// fails with the system's reason and the exit status says so.
void TestExportTargets::intoADeviceThatTakesNothing()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", Series + QStringList{"--json", "/dev/full"}, OneRun(cli));
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("Cannot write file \"/dev/full\". No space left on device"), outcome.err.constData());
    QVERIFY(fs::is_character_file("/dev/full"));
    // The run itself stored its result.
    QVERIFY(fs::exists(cli.folder.file("x264/Result.txt")));
}

// Each of these would lose a file of the program's own, or the program.
void TestExportTargets::ownFilesRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("path"); // "@REPORT@": this machine's report
    QTest::addColumn<QString>("link"); // when not empty: a link of this name to `path` is named instead
    // Made in the program folder before the run, as a file that comes with the program.
    QTest::addColumn<bool>("made");
    QTest::newRow("the report") << "--json"
                                << "@REPORT@"
                                << "" << false;
    QTest::newRow("the result file") << "--csv"
                                     << "x264/Result.txt"
                                     << "" << false;
    QTest::newRow("the results table") << "--json"
                                       << "x264/Results.txt"
                                       << "" << false;
    QTest::newRow("the encoder") << "--json"
                                 << "x264/x264"
                                 << "" << false;
    QTest::newRow("the clip") << "--csv"
                              << "x264/SVT_1080p50.mkv"
                              << "" << false;
    QTest::newRow("the information text") << "--json"
                                          << "x264/Readme.txt"
                                          << "" << false;
    QTest::newRow("a new file in the x264 folder") << "--json"
                                                   << "x264/series.json"
                                                   << "" << false;
    QTest::newRow("the program") << "--json"
                                 << "tachyra-cli"
                                 << "" << false;
    QTest::newRow("the report checker") << "--csv"
                                        << "tachyra-verify"
                                        << "" << false;
    QTest::newRow("the result file through a link") << "--json"
                                                    << "x264/Result.txt"
                                                    << "result-link" << false;
    QTest::newRow("the report through a link") << "--csv"
                                               << "@REPORT@"
                                               << "report-link" << false;
    QTest::newRow("the result file by another name") << "--json"
                                                     << "x264/Result.txt"
                                                     << "@HARD@" << false;
    QTest::newRow("the program by its full path") << "--json"
                                                  << "@ABSOLUTE@tachyra-cli"
                                                  << "" << false;
    QTest::newRow("the server program") << "--json"
                                        << "tachyra-server"
                                        << "" << true;
    QTest::newRow("the menu entry") << "--json"
                                    << "tachyra.desktop"
                                    << "" << true;
    QTest::newRow("the icon") << "--csv"
                              << "tachyra.png"
                              << "" << true;
    QTest::newRow("a file of the program folder through a link elsewhere") << "--json"
                                                                           << "tachyra.png"
                                                                           << "@OUTSIDE@" << true;
    QTest::newRow("a file of the program folder by another name elsewhere") << "--csv"
                                                                            << "tachyra.desktop"
                                                                            << "@HARDOUTSIDE@" << true;
    QTest::newRow("the encoder by another name elsewhere") << "--csv"
                                                           << "x264/x264"
                                                           << "@HARDOUTSIDE@" << false;
    QTest::newRow("the run lock") << "--json"
                                  << "x264/Run.lock"
                                  << "" << false;
    QTest::newRow("a file in a series' folder") << "--json"
                                                << ".series-0123456789ab/run-1.report"
                                                << "" << true;
    QTest::newRow("a series' folder") << "--csv"
                                      << ".series-0123456789ab"
                                      << "" << false;
}

void TestExportTargets::ownFilesRefused()
{
    QFETCH(QString, option);
    QFETCH(QString, path);
    QFETCH(QString, link);
    QFETCH(bool, made);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    TempFolder elsewhere;
    if (made) {
        fs::create_directories(fs::path(cli.folder.file(path.toStdString())).parent_path());
        WriteBytes(cli.folder.file(path.toStdString()), "a file that comes with the program\n");
    }
    // A report and a result file from an earlier run.
    const ProgramOutcome first = cli.run("tachyra-cli", {});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const std::string report = cli.reportPath();
    QVERIFY(!report.empty());
    path.replace("@REPORT@", QString::fromStdString(fs::path(report).filename().string()))
        .replace("@ABSOLUTE@", QString::fromStdString(cli.folder.path() + "/"));
    QString named = path;
    if (link == "@HARD@") {
        named = "result-again.txt";
        fs::create_hard_link(cli.folder.file(path.toStdString()), cli.folder.file(named.toStdString()));
    } else if (link == "@OUTSIDE@") {
        named = QString::fromStdString(elsewhere.file("link"));
        fs::create_symlink(cli.folder.file(path.toStdString()), named.toStdString());
    } else if (link == "@HARDOUTSIDE@") {
        named = QString::fromStdString(elsewhere.file("same-file"));
        fs::create_hard_link(cli.folder.file(path.toStdString()), named.toStdString());
    } else if (!link.isEmpty()) {
        named = link;
        fs::create_symlink(cli.folder.file(path.toStdString()), cli.folder.file(link.toStdString()));
    }
    const std::string file = fs::path(path.toStdString()).is_absolute() ? path.toStdString()
                                                                        : cli.folder.file(path.toStdString());
    const std::string before = ReadBytes(file);
    struct stat was {};
    const bool existed = ::lstat(file.c_str(), &was) == 0;

    const ProgramOutcome outcome = cli.run("tachyra-cli", Series + QStringList{option, named}, OneRun(cli));
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.contains("tachyra-cli: '" + option.toLatin1() + "' names '"), outcome.err.constData());
    QVERIFY2(outcome.err.contains("a file of the program's own"), outcome.err.constData());
    // Refused before the first run: nothing ran, nothing changed.
    QVERIFY(!fs::exists(cli.folder.file("runs-counted")));
    QVERIFY(!outcome.out.contains("fps"));
    struct stat is {};
    QCOMPARE(::lstat(file.c_str(), &is) == 0, existed);
    if (existed) {
        QCOMPARE(is.st_ino, was.st_ino);
        QCOMPARE(ReadBytes(file), before);
    }
}

QTEST_GUILESS_MAIN(TestExportTargets)
#include "TestExportTargets.moc"
