// The headless front end: its command line, what it prints while the run goes
// on, its exit status, Ctrl-C, and one run of the real stock encoder.
#include "bench/FoldPiece.h"
#include "report/Report.h"
#include "results/ResultFiles.h"
#include "ui/LogView.h"

// The front end's own sources are not part of the core library; the one
// piece checked on its own here is built into this test.
#include "cli/TerminalLog.h"

#include "support/CliProgramFolder.h"
#include "support/OtherUser.h"
#include "support/ProcFs.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// What a terminal shows after these bytes: CR goes back to the start of the
// line, ESC [ K clears to its end, LF ends it.
QList<QByteArray> Screen(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    QByteArray line;
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            cursor = 0;
        } else if (c == '\n') {
            lines << line;
            line.clear();
            cursor = 0;
        } else if (c == '\033' && bytes.mid(i, 3) == "\033[K") {
            line.truncate(cursor);
            i += 2;
        } else {
            if (cursor < line.size())
                line[cursor] = c;
            else
                line.append(c);
            ++cursor;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// A terminal without escape sequences shows blanks where another one clears.
QList<QByteArray> RightTrimmed(QList<QByteArray> lines)
{
    for (QByteArray& line : lines)
        while (line.endsWith(' '))
            line.chop(1);
    return lines;
}

QByteArray Captured(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(got));
    return bytes;
}

const QByteArray P1 = "[10.0%] 10/100 frames, 3.21 fps, 12000.00 kb/s, eta 0:00:28  ";
const QByteArray P2 = "[20.0%] 20/100 frames, 6.42 fps, 11800.00 kb/s, eta 0:00:12  ";
const QByteArray P3 = "[30.0%] 30/100 frames, 9.63 fps, 11700.00 kb/s, eta 0:00:07  ";

// The line that follows a finished run on standard error when its encoder did
// not get real-time priority.
const QRegularExpression PriorityNotice(
    QStringLiteral("^The encoder did not get real-time priority \\(it got: (normal|raised nice value)\\); real-time "
                   "priority needs root or the CAP_SYS_NICE capability\\.\n$"));

// Standard error without that line, where this test's runs cannot get real time.
QByteArray WithoutPriorityNotice(const QByteArray& errors)
{
    if (MayGiveRealTimePriority())
        return errors;
    QList<QByteArray> lines = errors.split('\n');
    lines.removeIf([](const QByteArray& line) { return line.startsWith("The encoder did not get real-time priority"); });
    return lines.join('\n');
}

// Starts tachyra-cli on a fake encoder that hangs and waits until it shows
// the encode's progress; the encoder's process id, 0 when it did not get there.
int StartHangingRun(const CliProgramFolder& cli, QProcess& process)
{
    cli.start(process, "tachyra-cli", {}, {"FAKE_X264_HANG=1"});
    if (!process.waitForStarted(30000))
        return 0;
    // The profile line is printed once the first progress update is there.
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (!output.contains("x264 [info]: profile") && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    if (!output.contains("x264 [info]: profile"))
        return 0;
    for (const ChildProcess& child : ChildProcesses(static_cast<int>(process.processId()))) {
        std::error_code error;
        if (child.state != 'Z' &&
            fs::read_symlink("/proc/" + std::to_string(child.pid) + "/exe", error).filename() == "x264")
            return child.pid;
    }
    return 0;
}

// An encoder that a failing check left behind would hang for minutes.
struct EncoderCleanup {
    int pid = 0;
    ~EncoderCleanup()
    {
        if (pid > 0 && !ProcessEnded(pid))
            ::kill(pid, SIGKILL);
    }
};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void terminalLog_data();
    void terminalLog();
    void terminalLogMessageInBetween();

    void help();
    void badArguments_data();
    void badArguments();
    void finishedRun();
    void runWithoutResult();
    void clipMissing();
    void clipNotTheReference_data();
    void clipNotTheReference();
    void testReferenceOnlyInTheTestBuild_data();
    void testReferenceOnlyInTheTestBuild();
    void runReplacesPlantedLinks();
    void clipThatIsNoFileEndsTheRun();
    void outputAsBefore_data();
    void outputAsBefore();
    void priorityNotice_data();
    void priorityNotice();
    void interrupt_data();
    void interrupt();
    void killedFrontEndTakesTheEncoderWithIt();
    void stockEncoder();
    void stockEncoderInterruptedByItsProcessGroup();
};

void TestCli::terminalLog_data()
{
    QTest::addColumn<QList<QByteArray>>("before"); // in the log when the encode starts
    QTest::addColumn<QList<QByteArray>>("pieces"); // folded afterwards
    QTest::addColumn<QList<QByteArray>>("lines");  // what stays on the terminal or in the pipe

    QTest::newRow("label and version lines") << QList<QByteArray>{"label", " ", "x264 0.164"} << QList<QByteArray>{}
                                             << QList<QByteArray>{"label", " ", "x264 0.164"};
    QTest::newRow("progress in place, last state kept")
        << QList<QByteArray>{"label"}
        << QList<QByteArray>{"\nx264 [info]: profile", P1, P2, P3, "   ", "x264 [info]: frame I"}
        << QList<QByteArray>{"label", "x264 [info]: profile", P3, "   ", "x264 [info]: frame I"};
    QTest::newRow("indexing line replaced")
        << QList<QByteArray>{"label"}
        << QList<QByteArray>{"[info]: indexing input file [14.9%] ", "[info]: indexing input file [72.4%] ", "    ",
                             "ffms [info]: 1920x1080p"}
        << QList<QByteArray>{"label", "    ", "ffms [info]: 1920x1080p"};
    QTest::newRow("summary and blank line")
        << QList<QByteArray>{"label"} << QList<QByteArray>{"x264 [info]: kb/s:1", "\n", "\nencoded 3 frames, 9 fps"}
        << QList<QByteArray>{"label", "x264 [info]: kb/s:1", "", "encoded 3 frames, 9 fps", " "};
    QTest::newRow("progress replaced by the summary")
        << QList<QByteArray>{"label"} << QList<QByteArray>{"x", P1, "encoded 3 frames, 9 fps"}
        << QList<QByteArray>{"label", "x", P1, "encoded 3 frames, 9 fps"};
    QTest::newRow("wide line in display lines")
        << QList<QByteArray>{"label"} << QList<QByteArray>{QByteArray(89, 'a') + " " + "tail"}
        << QList<QByteArray>{"label", QByteArray(89, 'a') + " ", "tail"};
}

void TestCli::terminalLog()
{
    QFETCH(QList<QByteArray>, before);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, lines);

    for (const cli::OutputKind kind : {cli::OutputKind::Terminal, cli::OutputKind::Dumb, cli::OutputKind::File}) {
        std::FILE* out = std::tmpfile();
        QVERIFY(out);
        LogView memo;
        cli::TerminalLog log(memo, out, kind);
        memo.setChangeListener([&](int first) { log.changed(first); });
        memo.add("printed before the encode: never");
        memo.clear();
        for (const QByteArray& line : before)
            memo.add(line.toStdString());
        log.follow();
        for (const QByteArray& piece : pieces)
            FoldPiece(memo, piece.toStdString());
        log.finish();
        const QByteArray bytes = Captured(out);
        std::fclose(out);

        if (kind == cli::OutputKind::Terminal) {
            QCOMPARE(Screen(bytes), lines);
        } else if (kind == cli::OutputKind::Dumb) {
            // No escape sequence: blanks cover what a shorter line leaves.
            QVERIFY(!bytes.contains('\033'));
            QCOMPARE(RightTrimmed(Screen(bytes)), RightTrimmed(lines));
        } else {
            // A pipe gets final lines only, nothing to rewrite.
            QVERIFY(!bytes.contains('\r'));
            QVERIFY(!bytes.contains('\033'));
            QCOMPARE(OutputLines(bytes), lines);
        }
    }
}

void TestCli::terminalLogMessageInBetween()
{
    // A message box's text goes to the terminal while a progress line is open.
    std::FILE* out = std::tmpfile();
    QVERIFY(out);
    LogView memo;
    cli::TerminalLog log(memo, out, cli::OutputKind::Terminal);
    memo.setChangeListener([&](int first) { log.changed(first); });
    memo.add("label");
    log.follow();
    FoldPiece(memo, P1.toStdString());
    log.breakLine();
    std::fputs("a message\n", out);
    FoldPiece(memo, P2.toStdString());
    log.finish();
    const QByteArray bytes = Captured(out);
    std::fclose(out);
    QCOMPARE(Screen(bytes), (QList<QByteArray>{"label", P1, "a message", P2}));
}

void TestCli::help()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    cli.start(process, "tachyra-cli", {"--help"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("Usage: tachyra-cli"));
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
}

void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--fast"};
    QTest::newRow("argument") << QStringList{"clip.mkv"};
    QTest::newRow("help and more") << QStringList{"--help", "x"};
}

void TestCli::badArguments()
{
    QFETCH(QStringList, arguments);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    cli.start(process, "tachyra-cli", arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().startsWith("tachyra-cli: "));
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestCli::finishedRun()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    cli.start(process, "tachyra-cli", {});
    QVERIFY(process.waitForFinished(120000));
    const QByteArray errors = WithoutPriorityNotice(process.readAllStandardError());
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(process.exitCode(), 0);

    const QList<QByteArray> lines = OutputLines(process.readAllStandardOutput());
    const QByteArray result = QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/Result.txt")));
    QVERIFY(result.startsWith("23.9 fps - "));
    const QByteArray label = result.mid(11).chopped(2);
    // The label and the version first, the result line on its own at the end.
    QVERIFY(lines.size() > 20);
    QCOMPARE(lines.at(0), label);
    QCOMPARE(lines.at(2), QByteArray("x264 0.164.3095 fake"));
    QCOMPARE(lines.last(), result.chopped(2));
    QVERIFY(lines.contains("encoded 100 frames, 23.87 fps, 11164.26 kb/s"));
    QVERIFY(lines.contains("Result file has been saved in executable directory."));
    // Of the ten progress updates only the last one reaches the pipe.
    QList<QByteArray> progress;
    for (const QByteArray& line : lines)
        if (IsProgressLine(line.toStdString()))
            progress << line;
    QCOMPARE(progress, (QList<QByteArray>{"[90.0%] 90/100 frames, 15.00 fps, 11370.00 kb/s, eta 0:00:00  "}));
}

void TestCli::runWithoutResult()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    cli.start(process, "tachyra-cli", {}, {"FAKE_X264_NO_SUMMARY=1"});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("The run has no result: the encoder's output has no \"encoded\" line, so the encode did not "
                        "finish. Check the test clip \"x264/SVT_1080p50.mkv\" and the encoder \"x264/x264\"; the "
                        "encoder's own messages are in the log above.\n"));
    // Nothing of a result: no closing lines, no report, no result line.
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY(!out.contains("Verification Code: "));
    QVERIFY(!out.contains("Result file has been saved"));
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
    QCOMPARE(cli.reportPath(), std::string());
}

void TestCli::clipMissing()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    fs::remove(cli.folder.file("x264/SVT_1080p50.mkv"));
    // The encode would take a minute; the run ends before it begins.
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, {"FAKE_X264_DELAY_MS=60000"}, 30000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(outcome.err, "The run cannot begin: the test clip \"" +
                              QByteArray::fromStdString(cli.folder.file("x264/SVT_1080p50.mkv")) +
                              "\" is not there; it lies in the x264 folder of the folder the program is started "
                              "from. Make the reference clip with tools/make-clip.sh \"" +
                              QByteArray::fromStdString(cli.folder.file("x264/SVT_1080p50.mkv")) +
                              "\" in Tachyra's source folder; it takes about a minute and gives the same bytes on "
                              "every machine.\n");
    QCOMPARE(cli.reportPath(), std::string());
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
}

// tachyra-cli refuses a clip that is not the reference before the encoder
// starts (its version query included), and leaves the earlier result alone.
void TestCli::clipNotTheReference_data()
{
    QTest::addColumn<QByteArray>("clip");
    QTest::addColumn<QByteArray>("problem");
    QTest::newRow("one byte shorter") << QByteArray("shorter") << QByteArray(": it has 3,999 bytes, ");
    QTest::newRow("one byte changed") << QByteArray("changed") << QByteArray(": its SHA-256 is ");
    QTest::newRow("a link to another file") << QByteArray("link") << QByteArray("/other.mkv\") is not the ");
    QTest::newRow("missing") << QByteArray("missing") << QByteArray("\" is not there; ");
}

void TestCli::clipNotTheReference()
{
    QFETCH(QByteArray, clip);
    QFETCH(QByteArray, problem);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    std::string bytes(4000, 'c');
    cli.takeClipAsReference(bytes);
    const std::string path = cli.folder.file("x264/SVT_1080p50.mkv");
    if (clip == "shorter")
        bytes.pop_back();
    else
        bytes[clip == "changed" ? 2000 : 0] = 'd';
    WriteBytes(path, bytes);
    if (clip == "link") {
        fs::remove(path);
        WriteBytes(cli.folder.file("other.mkv"), bytes);
        fs::create_symlink(cli.folder.file("other.mkv"), path);
    } else if (clip == "missing") {
        fs::remove(path);
    }
    WriteBytes(cli.folder.file("x264/Result.txt"), "an earlier result\r\n");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, {"FAKE_X264_DELAY_MS=60000"}, 30000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(outcome.err.startsWith("The run cannot begin: the test clip \"" + QByteArray::fromStdString(path)),
             outcome.err.constData());
    QVERIFY2(outcome.err.contains(problem), outcome.err.constData());
    QVERIFY2(outcome.err.contains("Make the reference clip with tools/make-clip.sh"), outcome.err.constData());
    QCOMPARE(ReadBytes(cli.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QCOMPARE(cli.reportPath(), std::string());
}

void TestCli::testReferenceOnlyInTheTestBuild_data()
{
    QTest::addColumn<bool>("asShipped");
    QTest::newRow("the tests' build takes it") << false;
    QTest::newRow("built as the packages ship it, it is ignored") << true;
}

// TACHYRA_TEST_CLIP_REFERENCE names the folder's empty clip as the reference.
// The tests' tachyra-cli runs on it; the one built as the packages have it
// says that it ignores the setting, checks the clip against the reference
// clip, and refuses it: no report, no result.
void TestCli::testReferenceOnlyInTheTestBuild()
{
    QFETCH(bool, asShipped);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    if (asShipped)
        fs::copy_file(TACHYRA_CLI_AS_SHIPPED, cli.folder.file("tachyra-cli"), fs::copy_options::overwrite_existing);
    WriteBytes(cli.folder.file("x264/Result.txt"), "an earlier result\r\n");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, {EmptyClipReference(100)}, 30000);
    QVERIFY(outcome.ended);
    if (!asShipped) {
        QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
        QVERIFY(!cli.reportPath().empty());
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QByteArray());
    const QList<QByteArray> lines = OutputLines(outcome.err);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QByteArray("TACHYRA_TEST_CLIP_REFERENCE is set and ignored: only a build with its tests "
                                     "takes it. The clip is checked against the reference clip."));
    QVERIFY2(lines.at(1).startsWith("The run cannot begin: the test clip \"" +
                                    QByteArray::fromStdString(cli.folder.file("x264/SVT_1080p50.mkv")) +
                                    "\" is not the reference clip: it has 0 bytes, the reference clip 38,544,081."),
             lines.at(1).constData());
    QCOMPARE(cli.reportPath(), std::string());
    QCOMPARE(ReadBytes(cli.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
}

void TestCli::runReplacesPlantedLinks()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // A first run tells the report's name.
    QCOMPARE(cli.run("tachyra-cli", {}).exitCode, 0);
    const std::string report = cli.reportPath();
    QVERIFY(!report.empty());
    const std::string result = cli.folder.file("x264/Result.txt");
    const std::string firstResult = ReadBytes(result);

    // Links of another user's in place of both files. (A folder that another
    // user may write to is refused before any run: tests/TestFolderTrust.)
    if (::geteuid() != 0)
        QSKIP("planting another user's links needs root");
    TempFolder system;
    WriteBytes(system.file("one"), "a file of the system\n");
    WriteBytes(system.file("two"), "another file of the system\n");
    fs::remove(report);
    fs::remove(result);
    QVERIFY(PlantLink(system.file("one"), report));
    QVERIFY(PlantLink(system.file("two"), result));

    QCOMPARE(cli.run("tachyra-cli", {}).exitCode, 0);

    QCOMPARE(ReadBytes(system.file("one")), std::string("a file of the system\n"));
    QCOMPARE(ReadBytes(system.file("two")), std::string("another file of the system\n"));
    QVERIFY(!IsLink(report) && !IsLink(result));
    QCOMPARE(ReadBytes(result), firstResult);
    QVERIFY(ReadBytes(report).find("Verification Code: ") != std::string::npos);
}

// A FIFO at the clip's name would keep the encoder waiting for ever.
void TestCli::clipThatIsNoFileEndsTheRun()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string clip = cli.folder.file("x264/SVT_1080p50.mkv");
    fs::remove(clip);
    QCOMPARE(::mkfifo(clip.c_str(), 0600), 0);
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, {}, 30000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("The run cannot begin: the test clip \"") &&
                 outcome.err.contains("\" is not the reference clip: it is not a regular file"),
             outcome.err.constData());
}

void TestCli::outputAsBefore_data()
{
    QTest::addColumn<QString>("name"); // of the files under tests/data/cli-output
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("finished run") << "finished-run" << QStringList{} << 0;
    QTest::newRow("no summary line") << "no-summary" << QStringList{"FAKE_X264_NO_SUMMARY=1"} << 1;
    QTest::newRow("encoder crash") << "encoder-crash" << QStringList{"FAKE_X264_CRASH=1"} << 1;
    QTest::newRow("no version output") << "no-version" << QStringList{"FAKE_X264_VERSION_FAIL=1"} << 0;
}

// Standard output, standard error, the exit status and the report, byte for
// byte as the program wrote them before its code was laid out anew (the runs
// without a result since they store nothing of one: no .report file, no
// report). The files hold @LABEL@ for the machine's label, @REPORT@ for the
// report's file name, @CODE@ for the verification code, @VERIFICATION@ for
// the verification line and @REPORTPATH@ for the line of the report's full
// path, both as the log view wraps them.
void TestCli::outputAsBefore()
{
    QFETCH(QString, name);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, environment);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, exitCode);

    const std::string expectedReport = TACHYRA_TEST_DATA "/cli-output/" + name.toStdString() + ".report";
    const bool reportExpected = fs::exists(expectedReport);
    QCOMPARE(!cli.reportPath().empty(), reportExpected);
    const QByteArray report = reportExpected ? QByteArray::fromStdString(ReadBytes(cli.reportPath())) : QByteArray();
    // The log's first line is the machine's label.
    const QByteArray label = outcome.out.left(outcome.out.indexOf('\n'));
    QVERIFY(!label.isEmpty());
    const QByteArray code = QByteArray::fromStdString(FindVerificationLine(report.toStdString()).code);
    LogView verification;
    verification.add(std::string(VerificationLinePrefix) + code.toStdString());
    QByteArrayList wrapped;
    for (int i = 0; i < verification.count(); ++i)
        wrapped << QByteArray::fromStdString(verification.line(i));
    // The closing line with the report's full path, as the log view wraps it.
    LogView reportPath;
    reportPath.add("Report file: " + fs::canonical(cli.folder.path()).string() + "/" +
                   ReportFileName(label.toStdString()));
    QByteArrayList pathLines;
    for (int i = 0; i < reportPath.count(); ++i)
        pathLines << QByteArray::fromStdString(reportPath.line(i));
    const auto expected = [&](const QString& suffix) {
        const std::string path = TACHYRA_TEST_DATA "/cli-output/" + (name + suffix).toStdString();
        return QByteArray::fromStdString(ReadBytes(path))
            .replace("@VERIFICATION@", wrapped.join('\n'))
            .replace("@REPORTPATH@", pathLines.join('\n'))
            .replace("@CODE@", code)
            .replace("@REPORT@", QByteArray::fromStdString(ReportFileName(label.toStdString())))
            .replace("@LABEL@", label);
    };
    QCOMPARE(outcome.out, expected(".out"));
    QCOMPARE(WithoutPriorityNotice(outcome.err), expected(".err"));
    if (reportExpected)
        QCOMPARE(report, expected(".report"));
}

void TestCli::priorityNotice_data()
{
    QTest::addColumn<bool>("withoutRealTimeRights");
    QTest::newRow("as started") << false;
    QTest::newRow("without CAP_SYS_NICE") << true;
}

// Below the closing lines, on standard error and not in the report, a run says
// when its encoder did not get real-time priority.
void TestCli::priorityNotice()
{
    QFETCH(bool, withoutRealTimeRights);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    bool realTime = MayGiveRealTimePriority();
    if (withoutRealTimeRights) {
        const std::vector<std::string> wrapper = WithoutRealTimeRights();
        if (wrapper.empty())
            QSKIP("setpriv is not installed");
        for (const std::string& word : wrapper)
            cli.wrapper << QString::fromStdString(word);
        rlimit limit{};
        if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0)
            QSKIP("the real-time limit gives real time without CAP_SYS_NICE");
        realTime = false;
    }
    const ProgramOutcome outcome = cli.run("tachyra-cli", {});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 0);

    if (realTime)
        QCOMPARE(outcome.err, QByteArray());
    else
        QVERIFY2(PriorityNotice.match(QString::fromLatin1(outcome.err)).hasMatch(), outcome.err.constData());
    // Standard output and the report are those of any finished run.
    const QList<QByteArray> lines = OutputLines(outcome.out);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last() + "\r\n", QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/Result.txt"))));
    QVERIFY(!outcome.out.contains("real-time"));
    QVERIFY(ReadBytes(cli.reportPath()).find("real-time") == std::string::npos);
}

void TestCli::interrupt_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C") << "INT" << 130;
    QTest::newRow("terminate") << "TERM" << 143;
    QTest::newRow("the terminal closed") << "HUP" << 129;
}

void TestCli::interrupt()
{
    QFETCH(QString, signal);
    QFETCH(int, exitCode);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // A user's own encode in another folder, by the same name: none of the run's.
    TempFolder elsewhere;
    fs::copy_file(FakeEncoderPath(), elsewhere.file("x264"));
    QProcess users;
    users.setWorkingDirectory(QString::fromStdString(elsewhere.path()));
    users.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment usersEnvironment = QProcessEnvironment::systemEnvironment();
    usersEnvironment.insert("FAKE_X264_HANG", "1");
    usersEnvironment.insert("FAKE_X264_IGNORE_INPUT", "1");
    users.setProcessEnvironment(usersEnvironment);
    users.start(QString::fromStdString(elsewhere.file("x264")), {"clip.mkv"});
    QVERIFY(users.waitForStarted(30000));
    const EncoderCleanup usersEncoder{static_cast<int>(users.processId())};

    QProcess process;
    const EncoderCleanup encoder{StartHangingRun(cli, process)};
    QVERIFY(encoder.pid > 0);
    QCOMPARE(QProcess::execute("kill", {"-" + signal, QString::number(process.processId())}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ProcessEnded(encoder.pid), 1000);
    // The wait for the encoder may have seen the front end's end already.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "tachyra-cli went on after the signal");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(process.readAllStandardError().contains("no result has been stored"));
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
    for (const auto& entry : fs::directory_iterator(cli.folder.path()))
        QVERIFY2(entry.path().extension() != ".txt", "a report was saved");
    QVERIFY2(users.state() == QProcess::Running && !users.waitForFinished(300), "the user's own x264 was stopped");
    users.kill();
    users.waitForFinished();
}

void TestCli::killedFrontEndTakesTheEncoderWithIt()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    const EncoderCleanup encoder{StartHangingRun(cli, process)};
    QVERIFY(encoder.pid > 0);
    // No handler runs for this one: the system itself has to end the encoder.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(ProcessEnded(encoder.pid), 1000);
}

void TestCli::stockEncoder()
{
    if (!StockEncoderInstalled())
        QSKIP("the stock x264 encoder and ffmpeg are not both installed");

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // The real adapter in front of the stock encoder, and a clip of three small frames.
    cli.useStockEncoder();
    QCOMPARE(cli.makeClip(3, "320x180"), 0);

    QProcess process;
    cli.start(process, "tachyra-cli", {});
    QVERIFY(process.waitForFinished(120000));
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, errors.constData());

    const QList<QByteArray> lines = OutputLines(process.readAllStandardOutput());
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.size() > 2 && lines.at(2).startsWith("x264 "), lines.join("\n").constData());
    static const QRegularExpression resultLine(QStringLiteral("^\\d+(\\.\\d)? fps - .+\\)$"));
    QVERIFY2(resultLine.match(QString::fromLatin1(lines.last())).hasMatch(), lines.last().constData());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/Result.txt"))), lines.last() + "\r\n");
}

// The stock encoder takes SIGINT as the end of its input: a script's
// `setsid tachyra-cli &` ignores SIGINT in the program, but a SIGINT to its
// process group reaches the encoder, which stops early and sums up the
// frames it encoded. The run fails with that cause and stores nothing.
void TestCli::stockEncoderInterruptedByItsProcessGroup()
{
    if (!StockEncoderInstalled())
        QSKIP("the stock x264 encoder and ffmpeg are not both installed");

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    cli.useStockEncoder();
    // Small frames, but enough of them that the encode outlasts the signal's way.
    QCOMPARE(cli.makeClip(500, "320x180"), 0);
    WriteBytes(cli.folder.file("x264/Result.txt"), "an earlier result\r\n");

    QProcess process;
    StartInAGroupOfItsOwn(process);
    cli.start(process, "tachyra-cli", {});
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QVERIFY2(ReadUntil(process, output, Encoding(), 120000), output.constData());
    QCOMPARE(::kill(-static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(120000));
    output += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    if (process.exitCode() == 0 && output.contains("encoded 500 frames"))
        QSKIP("the encoder had encoded the whole clip before the signal reached it");
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(output.contains("aborted at input frame "), output.constData());
    static const QRegularExpression cause(
        "^The run has no result: the encoder encoded [0-9]+ of the clip's 500 frames; a result is the frame rate of "
        "the whole clip\\. Nothing has been stored, and the report and result file from before are kept\\. The "
        "encoder says \"aborted at input frame [0-9]+, output frame [0-9]+\": it was interrupted");
    QVERIFY2(cause.match(QString::fromUtf8(errors)).hasMatch(), errors.constData());
    QCOMPARE(cli.reportPath(), std::string());
    QCOMPARE(ReadBytes(cli.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "TestCli.moc"
