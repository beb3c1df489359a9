// The benchmark run from Start to its result, against the fake encoder in a
// program folder of the test's own: the log view, the report, the
// verification code, the result file and OwnFps; Abort; and every way a run
// can fail on the way.
#include "bench/BenchmarkRun.h"
#include "bench/BenchmarkSession.h"
#include "common/Error.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "common/Sha256.h"
#include "platform/files/FileSystem.h"
#include "report/VerificationCode.h"
#include "results/ResultFiles.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include "support/LogLines.h"
#include "support/ProcFs.h"
#include "support/ScopedEnvironment.h"
#include "support/StdStrings.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// The texts of the message boxes shown, in order. The handler set in initTestCase() fills it;
// init() and the constructor of RunSetup empty it, so a test sees what its own run reported.
std::vector<std::string> Messages;

// The slash matters: it cannot stand in a file name, so the report of this label is called "Test
// CPU @ 3.60GHz ( 4C - 8T ).txt", while the report's text and the result line keep the slash.
const QByteArray DefaultLabel = "Test CPU @ 3.60GHz ( 4C / 8T )";
// Has to equal what the fake encoder reports when FAKE_X264_CAPS is not set, since this text is
// part of the verification input.
const QByteArray DefaultCaps = "MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2";

// The code of a run's verification input, made by the code routine (whose
// known answers are in TestVerificationCode).
std::string ExpectedCode(const std::string& data) { return MakeVerificationCode(data, VerificationKey); }

// The code of the fake encoder's default run on DefaultLabel with the built-in key.
constexpr std::string_view BuiltInKey = "TachyraKey-2026!";
// Holds for BuiltInKey alone. A build with another VerificationKey gives another code, so
// finishedRunShowsItsLines compares with this one only when the two keys are equal.
constexpr std::string_view KnownCodeOfTheFakeRun =
    "2BE7617280812D505D622D4D2D403B433D5455872D352D41502D3C2D45612D362D5A5A653F2D6060523F536E80812D6060605240"
    "2D606052413B3F2D4E63652D535A4E402D4F5A563F2D4E63653F48853F43412D3D3B3E43413B403D46422D736E78724817727B70"
    "7C7172712D3E3D3D2D737F6E7A7280392D3F403B45442D737D80392D3E3E3E43413B3F432D786F3C80";

// Splits the file the way the log view is compared. A lone line feed stays inside its line:
// finishedRun() looks for a line that starts with "\nencoded ".
QList<QByteArray> FileLines(const std::string& path)
{
    return SplitAtBreaks(QByteArray::fromStdString(ReadBytes(path)));
}

// The encoder of the run under way: this test's child that is no zombie (the
// last one, should there be more); 0 when there is none.
int EncoderProcess()
{
    // The callers must check for 0 before they signal the result, because kill() with process id 0
    // signals the caller's whole process group, this test included. Zombies are passed over since
    // they have ended and merely wait to be collected.
    int encoder = 0;
    for (const ChildProcess& child : ChildProcesses())
        if (child.state != 'Z')
            encoder = child.pid;
    return encoder;
}

// A program folder with the fake encoder and an empty clip, the current
// directory and the temporary folder inside it, and the run's controls kept
// in memory as the headless front end keeps them.
class RunSetup {
public:
    // Sets globals as well as members: the program folder, TMPDIR, SystemLabel, LogicalCount and
    // OwnFps. An earlier test may have changed them, so each run begins from the same values
    // whatever ran before.
    explicit RunSetup(const QByteArray& label = DefaultLabel)
    {
        MakeProgramFolder(folder.path());
        WriteBytes(folder.file("x264/SVT_1080p50.mkv"), "");
        fs::create_directory(scratchRoot());
        OverrideProgramFolder(folder.path());
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so
        // whether it was set is kept separately for the destructor.
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        previousTmp_ = qgetenv("TMPDIR");
        // The run makes its scratch folder in here. That lets the tests see when the version query
        // has begun and count what is left over at the end.
        qputenv("TMPDIR", QByteArray::fromStdString(scratchRoot()));
        SystemLabel = label.toStdString();
        LogicalCount = 8;
        OwnFps = 0;
        // These count how often the hooks are called. A test may put its own function in their
        // place, as failureBeforeTheEncode() does, and the count then stays at 0.
        session.encodeStarted = [this] { ++encodesStarted; };
        session.encodeEnded = [this] { ++encodesEnded; };
        Messages.clear();
    }
    ~RunSetup()
    {
        // A failed QVERIFY returns from the test at once, perhaps with a run under way. That run
        // has to end before the members it uses are destroyed, and killing the encoder is what
        // ends one that hangs.
        if (task.running()) {
            task.stop();
            KillProcess("x264");
            task.waitFor();
        }
        OverrideProgramFolder("");
        if (hadTmp_)
            qputenv("TMPDIR", previousTmp_);
        else
            qunsetenv("TMPDIR");
    }

    std::string scratchRoot() const { return folder.file("scratch"); }
    // Replaces the first slash and no other, so a label with two slashes needs its name spelled
    // out, as finishedRun_data() does. The label must have a slash: without one indexOf() gives
    // -1, and std::string::replace() throws std::out_of_range.
    std::string reportPath(const QByteArray& label = DefaultLabel) const
    {
        return folder.file(std::string(label.toStdString()).replace(label.indexOf('/'), 1, "-") + ".txt");
    }

    // The same handler serves both captions of the button: called while a run is under way, it
    // aborts that run, which is how abort() uses it.
    void start() { Button1Click(controls); }

    // Handles events until the run task has ended; a run that hangs is
    // stopped after a minute, and the test fails.
    bool waitForEnd()
    {
        // A steady clock, so that setting the system time during a test neither cuts the minute
        // short nor stretches it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (task.running()) {
            // The run's changes to the log and the buttons are made on this thread. Merely
            // sleeping here would leave a run waiting for them until the deadline.
            ui.processEvents();
            if (std::chrono::steady_clock::now() > deadline) {
                task.stop();
                KillProcess("x264");
                task.waitFor();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Handles what was posted between the last round of the loop and the end of the task, so
        // the checks that follow see the final state.
        ui.processEvents();
        return true;
    }

    // Handles events until `condition` holds, at most a minute.
    bool serveUntil(const std::function<bool()>& condition)
    {
        // The condition is looked at before events are handled, so no further event is served once
        // it holds; abort() needs this to catch the run at a chosen point. After a timeout the run
        // is still going, and the destructor ends it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            ui.processEvents();
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    int scratchEntries() const
    {
        // Counts the entries directly inside the folder, without going down into them. A
        // default-constructed directory_iterator is the end of the range.
        return static_cast<int>(std::distance(fs::directory_iterator(scratchRoot()), fs::directory_iterator()));
    }

    // The order of these members matters. currentDirectory takes its path from folder, session is
    // built on ui, and the references below are taken from session. Destruction goes the other
    // way, so the session goes before the ui it uses, and the folder outlasts both.
    TempFolder folder;
    CurrentDirectory currentDirectory{folder.path()};
    HeadlessUiThread ui;
    BenchmarkSession session{ui};
    // This reference and those below point into session, so they are good for as long as this
    // object lives, and tests can check them after a run has ended.
    LogView& memo = session.memo1();
    RowList& listBox = session.listBox1();
    ButtonModel& button1 = session.button1();
    ButtonModel& button2 = session.button2();
    PageModel& page = session.pageControl1();
    BenchmarkControls& controls = session.controls();
    BackgroundTask& task = session.jvThread1();
    int encodesStarted = 0;
    int encodesEnded = 0;

private:
    bool hadTmp_ = false;
    QByteArray previousTmp_;
};

const QList<QByteArray> FakeVersionLines = {
    "x264 0.164.3095 fake",
    "(libswscale 6.7.100)",
    "(libavformat 59.27.100)",
    "(ffmpegsource 3.0.1.0)",
    "built as the fake encoder of Tachyra's tests",
    "x264 configuration: --chroma-format=all",
    "libx264 configuration: --chroma-format=all",
    "x264 license: GPL version 2 or later",
    "libswscale/libavformat/ffmpegsource license: GPL version 2 or later",
};

// The lines of a finished run whose report is `reportName` in `folder`. The
// test program does not lie in that folder, so the line of where the report
// went names the folder (tachyra-cli's test has the executable beside it);
// the report's full path comes last.
QList<QByteArray> ClosingLines(const QByteArray& reportName, const std::string& folder)
{
    // The expected lines hold the path with its symbolic links resolved. A temporary folder
    // reached through a link would otherwise give another text for the same place.
    const QByteArray canonical = QByteArray::fromStdString(fs::canonical(folder).string());
    return {" ",
            QByteArray(90, '='),
            " ",
            "Result file has been saved in " + canonical + ".",
            "\"" + reportName + "\" please send to:",
            QByteArray(SubmissionAddress.data(), SubmissionAddress.size()),
            "Report file: " + canonical + "/" + reportName};
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, and QtTest calls init()
// before each row. Most tests follow one pattern: build a RunSetup, put marker values where a
// result would go, start, handle events to the end, then check what changed and what did not.
class TestBenchmarkRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fpsTextToOwnFps_data();
    void fpsTextToOwnFps();
    void fpsTextThatIsNoNumber();

    void finishedRunShowsItsLines();
    void finishedRun_data();
    void finishedRun();
    void abort_data();
    void abort();
    void runWithoutResult_data();
    void runWithoutResult();
    void encoderKilledFromOutside();
    void encoderInterruptedStopsEarly();
    void resultCannotBeStored_data();
    void resultCannotBeStored();
    void clipNotTheReference_data();
    void clipNotTheReference();
    void clipReplacedOrChangedAfterTheCheck_data();
    void clipReplacedOrChangedAfterTheCheck();
    void failureBeforeTheEncode_data();
    void failureBeforeTheEncode();
    void clickWhileTheResultIsBuilt_data();
    void clickWhileTheResultIsBuilt();
    void finishedRunShowsItsStepsInOrder();
    void failureWhileTheResultIsStored_data();
    void failureWhileTheResultIsStored();
};

void TestBenchmarkRun::initTestCase()
{
    // The handler captures nothing, so it can stay installed for all tests of the class.
    SetMessageBoxHandler([](MessageKind, const std::string&, const std::string& text) { Messages.push_back(text); });
    // The fake encoder's switches come from the environment; none may leak in.
    UnsetFakeEncoderSwitches();
}

void TestBenchmarkRun::init() { Messages.clear(); }

void TestBenchmarkRun::fpsTextToOwnFps_data()
{
    QTest::addColumn<QByteArray>("fpsText");
    QTest::addColumn<double>("ownFps");

    // A second decimal of 5 goes up, so 12.25 gives 12.3, while 12.24 stays at 12.2.
    QTest::newRow("12.25") << QByteArray("12.25") << 12.3;
    QTest::newRow("12.24") << QByteArray("12.24") << 12.2;
    QTest::newRow("12.35") << QByteArray("12.35") << 12.4;
    QTest::newRow("12.34") << QByteArray("12.34") << 12.3;
    // The round-up carries into the whole number: 12.95 becomes 13.0, as 9.99 becomes 10.0 below.
    QTest::newRow("12.95") << QByteArray("12.95") << 13.0;
    QTest::newRow("0.04") << QByteArray("0.04") << 0.0;
    // This row and the next enclose the point where the result changes. It lies slightly below the
    // midpoint 12.05: 12.049 still gives 12.0, and 12.0491 already gives 12.1. A plain rounding to
    // the nearest tenth would give 12.0 for both.
    QTest::newRow("12.049") << QByteArray("12.049") << 12.0;
    QTest::newRow("12.0491") << QByteArray("12.0491") << 12.1;
    QTest::newRow("9.99") << QByteArray("9.99") << 10.0;
    // A rate cut out of the encoder's line can carry the blank that follows it, so a trailing
    // blank must not make it invalid.
    QTest::newRow("blank after the rate") << QByteArray("23.87 ") << 23.9;
    QTest::newRow("whole number") << QByteArray("150 ") << 150.0;
}

void TestBenchmarkRun::fpsTextToOwnFps()
{
    QFETCH(QByteArray, fpsText);
    QFETCH(double, ownFps);
    // Exactly the double that rounding to one place gives, not just close to it.
    QCOMPARE(FpsTextToOwnFps(fpsText.toStdString()), ownFps);
}

void TestBenchmarkRun::fpsTextThatIsNoNumber()
{
    try {
        // Has to throw; the line after it is reached only when the text was accepted. The quotes
        // in the expected message enclose the rejected text, which here is empty.
        FpsTextToOwnFps("");
        QFAIL("an empty fps text was taken as a number");
    } catch (const Error& e) {
        QCOMPARE(std::string(e.what()), std::string("'' is not a valid floating point value"));
    }
}

void TestBenchmarkRun::finishedRunShowsItsLines()
{
    RunSetup run;
    run.start();
    // Looked at before waitForEnd() handles events, so the start itself must already have changed
    // the caption and disabled the other button.
    QCOMPARE(run.button1.caption(), std::string("Abort"));
    QVERIFY(!run.button2.enabled());
    QVERIFY(run.waitForEnd());
    // Compares the list and not just its size, so that an unexpected box shows its text in the
    // test's output.
    QCOMPARE(Messages, std::vector<std::string>{});

    // The line feed in front belongs to the line. It is shown in the log, written to the report
    // and counted in the verification input, so dropping it would change the code.
    const QByteArray encoded = "\nencoded 100 frames, 23.87 fps, 11164.26 kb/s";
    // The input is the label, a blank and the capabilities, then the version line, then the
    // encoded line, with a semicolon between the three parts.
    const std::string code = ExpectedCode(DefaultLabel.toStdString() + " " + DefaultCaps.toStdString() + ";" +
                                          "x264 0.164.3095 fake;" + encoded.toStdString());
    // With the built-in key the code is held against a fixed text. Without this, an error in the
    // code routine would go unnoticed, since the expected code comes from the same routine.
    if (VerificationKey == BuiltInKey)
        QCOMPARE(code, std::string(KnownCodeOfTheFakeRun));
    QList<QByteArray> expected = {DefaultLabel, " "};
    expected << FakeVersionLines;
    // The rows of 36 and 79 blanks are lines of their own and are compared byte for byte, as are
    // the line feeds in front of some encoder lines.
    expected << QByteArray(36, ' ') << "ffms [info]: 1920x1080p 1:1 @ 50/1 fps (vfr)"
             << "\nx264 [info]: using SAR=1/1"
             << "\nx264 [info]: using cpu capabilities: " + DefaultCaps
             << "\nx264 [info]: profile High, level 4.2, 4:2:0, 8-bit" << QByteArray(79, ' ')
             << "x264 [info]: frame I:1     Avg QP:28.61  size: 99111"
             << "\nx264 [info]: frame P:33    Avg QP:25.13  size: 47418"
             << "\nx264 [info]: frame B:66    Avg QP:29.86  size: 17078"
             << "\nx264 [info]: kb/s:11164.26"
             << "\n"
             << encoded << " "
             << " " << QByteArray("Verification Code: ") + QByteArray::fromStdString(code);
    // Copied before the closing lines are added, because the report ends with the verification
    // code and those lines appear in the log alone.
    const QList<QByteArray> reportLines = expected;
    expected << ClosingLines("Test CPU @ 3.60GHz ( 4C - 8T ).txt", run.folder.path());
    QCOMPARE(HardLines(run.memo), expected);

    // The report is the log view up to the code, each line ended by CR LF.
    QByteArray report;
    // Line feeds inside the lines stay as they are, so the summary stands in the file as CR LF, LF
    // and then "encoded 100 frames".
    for (const QByteArray& line : reportLines)
        report += line + "\r\n";
    QCOMPARE(QByteArray::fromStdString(ReadBytes(run.reportPath())), report);

    // What the run hands back to the front ends.
    const RunOutcome& outcome = run.controls.outcome;
    QVERIFY(outcome.finished);
    QCOMPARE(QByteArray::fromStdString(outcome.report), report);
    QCOMPARE(outcome.code, code);
    // The outcome keeps the rate as the encoder gave it, 23.87; the result line below has it
    // rounded to 23.9.
    QCOMPARE(outcome.fps, 23.87);
    QCOMPARE(outcome.resultLine, "23.9 fps - " + DefaultLabel.toStdString());
    QCOMPARE(outcome.scan.versionLine, std::string("x264 0.164.3095 fake"));
    QCOMPARE(QByteArray::fromStdString(outcome.scan.encodedLine), encoded);
    QCOMPARE(QByteArray::fromStdString(outcome.scan.capabilities), DefaultCaps);
    // Which priority the encoder got is left open; the check is that the run found it out.
    QVERIFY(outcome.encoderPriority != ChildPriority::Unknown);
}

void TestBenchmarkRun::finishedRun_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QList<QByteArray>>("environment");
    QTest::addColumn<QByteArray>("capabilities"); // as the run takes them
    QTest::addColumn<QByteArray>("reportName");
    QTest::addColumn<QByteArray>("resultLine");
    QTest::addColumn<double>("ownFps");

    QTest::newRow("fake encoder") << DefaultLabel << QList<QByteArray>{} << DefaultCaps
                                  << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt")
                                  << QByteArray("23.9 fps - " + DefaultLabel) << 23.9;
    // A whole result is written without decimals: 12.95 rounds to 13.0, and the line says "13
    // fps".
    QTest::newRow("12.95 fps is 13") << DefaultLabel << QList<QByteArray>{"FAKE_X264_FPS=12.95"} << DefaultCaps
                                     << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt")
                                     << QByteArray("13 fps - " + DefaultLabel) << 13.0;
    QTest::newRow("9.99 fps is 10") << DefaultLabel << QList<QByteArray>{"FAKE_X264_FPS=9.99"} << DefaultCaps
                                    << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt")
                                    << QByteArray("10 fps - " + DefaultLabel) << 10.0;
    // Both slashes turn into "-" in the file name, so "A10/A8" becomes "A10-A8" and "4C / 4T"
    // becomes "4C - 4T". The result line keeps the label as it is.
    const QByteArray slashes = "AMD A10/A8 APU @ 3.80GHz ( 4C / 4T )";
    QTest::newRow("label with two slashes")
        << slashes << QList<QByteArray>{} << DefaultCaps << QByteArray("AMD A10-A8 APU @ 3.80GHz ( 4C - 4T ).txt")
        << QByteArray("23.9 fps - " + slashes) << 23.9;
    // The run takes the capabilities up to where the view breaks the line. The expected text
    // therefore stops after "AVX2 " with its blank, and AVX512 and what follows are not part of
    // the verification input.
    QTest::newRow("capability list wider than the view")
        << DefaultLabel
        << QList<QByteArray>{"FAKE_X264_CAPS=MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 AVX512 AVX512VNNI "
                             "AVX512BF16 AMX-TILE AMX-INT8 EXTRA-ONE EXTRA-TWO"}
        << QByteArray("MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 ")
        << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt") << QByteArray("23.9 fps - " + DefaultLabel) << 23.9;
    // The other line ends must make no difference: capabilities, report name and result are those
    // of the first row.
    QTest::newRow("encoder ending its lines with CR LF")
        << DefaultLabel << QList<QByteArray>{"FAKE_X264_CRLF=1"} << DefaultCaps
        << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt") << QByteArray("23.9 fps - " + DefaultLabel) << 23.9;
}

void TestBenchmarkRun::finishedRun()
{
    QFETCH(QByteArray, label);
    QFETCH(QList<QByteArray>, environment);
    QFETCH(QByteArray, capabilities);
    QFETCH(QByteArray, reportName);
    QFETCH(QByteArray, resultLine);
    QFETCH(double, ownFps);

    // Set before the start because the encoder takes its switches from the environment. Declared
    // before the run, it is also undone after it, so an encoder still going in the destructor of
    // RunSetup keeps its switches.
    ScopedEnvironment env(StdStrings(environment));
    RunSetup run(label);
    // A finished run must replace this row; the list is expected to hold the new result line and
    // nothing else.
    run.listBox.add("an earlier row");
    run.start();
    QVERIFY(run.waitForEnd());
    QCOMPARE(Messages, std::vector<std::string>{});

    // The report: the log view up to its code, which a receiver can work out
    // again from the report's own lines.
    const QList<QByteArray> report = FileLines(run.folder.file(reportName.toStdString()));
    // Makes sure that the lines taken by index below are there. The label, a blank line and the
    // nine version lines alone are 11.
    QVERIFY(report.size() > 12);
    QCOMPARE(report.first(), label);
    QVERIFY(report.last().startsWith("Verification Code: "));
    QByteArray encoded;
    // The last line with this word wins. The version lines speak of an "encoder", which does not
    // match "encoded".
    for (const QByteArray& line : report)
        if (line.contains("encoded"))
            encoded = line;
    QVERIFY(encoded.startsWith("\nencoded "));
    // Label, version line and summary agree with the report's own lines. The capabilities come
    // from the row, as the run may have taken fewer than the encoder listed.
    const std::string input = label.toStdString() + " " + capabilities.toStdString() + ";" +
                              report.at(2).toStdString() + ";" + encoded.toStdString();
    QCOMPARE(report.last(), QByteArray("Verification Code: ") + QByteArray::fromStdString(ExpectedCode(input)));
    QVERIFY(QByteArray::fromStdString(run.memo.text())
                .startsWith(QByteArray::fromStdString(ReadBytes(run.folder.file(reportName.toStdString())))));
    // What the log shows beyond the report must be the closing lines and nothing more. Skipping
    // report.size() lines works because both texts are split at the same breaks.
    QCOMPARE(HardLines(run.memo).mid(report.size()), QList<QByteArray>() << ClosingLines(reportName, run.folder.path()));

    QCOMPARE(QByteArray::fromStdString(ReadBytes(run.folder.file("x264/Result.txt"))), resultLine + "\r\n");
    QCOMPARE(OwnFps, ownFps);
    QCOMPARE(run.listBox.rows(), std::vector<std::string>{resultLine.toStdString()});
    QVERIFY(run.controls.outcome.finished);
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QCOMPARE(run.button2.caption(), std::string("Compare"));
    QVERIFY(run.button2.enabled());
    QCOMPARE(run.page.index(), 0);
    QCOMPARE(run.encodesStarted, 1);
    QCOMPARE(run.encodesEnded, 1);
    // The folder made for the version query must be gone once the run has ended.
    QCOMPARE(run.scratchEntries(), 0);
}

void TestBenchmarkRun::abort_data()
{
    QTest::addColumn<bool>("duringEncode");
    QTest::addColumn<bool>("tableThere");
    QTest::newRow("during the version query") << false << false;
    QTest::newRow("during the encode") << true << false;
    QTest::newRow("during the encode, with a results table") << true << true;
}

void TestBenchmarkRun::abort()
{
    QFETCH(bool, duringEncode);
    QFETCH(bool, tableThere);
    // The version output comes a byte at a time, so the query takes a while;
    // the encode hangs until it is killed.
    ScopedEnvironment env({"FAKE_X264_HANG=1", duringEncode ? "FAKE_X264_SPLIT=0" : "FAKE_X264_SPLIT=1"});
    RunSetup run;
    // These values from before, together with the row and the OwnFps below, must all survive an
    // aborted run.
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    if (tableThere)
        WriteBytes(run.folder.file("x264/Results.txt"), "10.5 fps - Other CPU @ 3GHz ( 4C / 4T )\r\n");
    run.listBox.add("an earlier row");
    OwnFps = 7.5;
    run.start();
    if (duringEncode) {
        // A progress line at the end of the log shows that the encode is under way. The count is
        // tested first, as an empty log would have its last line at index -1.
        QVERIFY(run.serveUntil([&] {
            return run.memo.count() > 0 && run.memo.line(run.memo.count() - 1).find("frames") != std::string::npos;
        }));
    } else {
        // The query runs once its scratch folder is there; from then on no
        // event is handled, so the run cannot get past the query before Abort.
        QVERIFY(run.serveUntil([&] { return run.scratchEntries() > 0; }));
    }
    // The task is checked straight after this call, without handling events in between, so the
    // click must not return before the run has really ended.
    Button1Click(run.controls); // Abort
    QVERIFY(!run.task.running());

    QCOMPARE(Messages, std::vector<std::string>{});
    // An abort during the version query must keep the encode from starting at all.
    QCOMPARE(run.encodesStarted, duringEncode ? 1 : 0);
    // The log ends with these two lines in place of the label and the encoder's output that it
    // showed during the run.
    QCOMPARE(HardLines(run.memo), (QList<QByteArray>{"Information text", "second line"}));
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QCOMPARE(run.button2.caption(), std::string("Compare"));
    // Compare opens also without a table, and then says why there is none.
    QVERIFY(run.button2.enabled());
    QVERIFY(!run.controls.outcome.finished);
    QCOMPARE(OwnFps, 7.5);
    QCOMPARE(run.listBox.rows(), std::vector<std::string>{"an earlier row"});
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QVERIFY(!fs::exists(run.reportPath()));
    QCOMPARE(run.scratchEntries(), 0);
}

void TestBenchmarkRun::runWithoutResult_data()
{
    QTest::addColumn<QList<QByteArray>>("environment");
    QTest::addColumn<QByteArray>("encoder"); // "there", "missing" or "not executable"
    QTest::addColumn<QByteArray>("what");    // what the message says happened ("FOLDER": the program folder)
    QTest::addColumn<QByteArray>("check");   // what it says to check

    // These texts are shared by several rows. Each is the reason or the advice without the
    // surrounding words, which runWithoutResult() puts around them.
    const QByteArray noSummary = "the encoder's output has no \"encoded\" line, so the encode did not finish";
    const QByteArray checkBoth = "Check the test clip \"x264/SVT_1080p50.mkv\" and the encoder \"x264/x264\"; the "
                                 "encoder's own messages are in the log above.";
    const QByteArray checkTheFile = "Check that the file is there and that it may be run: it lies in the x264 folder "
                                    "of the folder the program is started from.";
    const QByteArray notStarted = "the encoder \"FOLDER/x264/x264\" could not be started";
    QTest::newRow("no summary line") << QList<QByteArray>{"FAKE_X264_NO_SUMMARY=1"} << QByteArray("there") << noSummary
                                     << checkBoth;
    // When the encoder did not end normally, the message names the signal instead of saying only
    // that the summary line is missing, and the advice changes with it.
    QTest::newRow("encoder crashes")
        << QList<QByteArray>{"FAKE_X264_CRASH=1"} << QByteArray("there")
        << QByteArray("the encoder was ended by signal 11 (SIGSEGV) before the \"encoded\" line that ends an encode")
        << QByteArray("Something outside the program stopped it, or it crashed; its own messages are in the log "
                      "above.");
    // Both switches are needed: one leaves out the summary, the other gives the status that the
    // message then names.
    QTest::newRow("encoder fails with an exit status")
        << QList<QByteArray>{"FAKE_X264_NO_SUMMARY=1", "FAKE_X264_EXIT_STATUS=3"} << QByteArray("there")
        << QByteArray("the encoder ended with exit status 3 before the \"encoded\" line that ends an encode")
        << checkBoth;
    QTest::newRow("encoder missing") << QList<QByteArray>{} << QByteArray("missing")
                                     << notStarted + " (No such file or directory)" << checkTheFile;
    QTest::newRow("encoder not executable")
        << QList<QByteArray>{} << QByteArray("not executable") << notStarted + " (Permission denied)" << checkTheFile;
    // The blank inside the quotes is expected: the text is taken from the summary line together
    // with the blank after it.
    QTest::newRow("rate that is no number")
        << QList<QByteArray>{"FAKE_X264_FPS=n/a"} << QByteArray("there")
        << QByteArray("the frame rate of the encoder's \"encoded\" line cannot be read ('n/a ' is not a valid "
                      "floating point value)")
        << checkBoth;
    QTest::newRow("rate of 0") << QList<QByteArray>{"FAKE_X264_FPS=0.00"} << QByteArray("there")
                               << QByteArray("the encoder's frame rate of 0 fps gives a result of 0 fps, and a "
                                             "result is above 0")
                               << checkBoth;
    // The rate itself is above 0, but at one decimal it becomes 0.0. The limit therefore applies
    // to the rounded result and not to the encoder's figure.
    QTest::newRow("rate that rounds to 0") << QList<QByteArray>{"FAKE_X264_FPS=0.04"} << QByteArray("there")
                                           << QByteArray("the encoder's frame rate of 0.04 fps gives a result of 0 "
                                                         "fps, and a result is above 0")
                                           << checkBoth;
    QTest::newRow("negative rate") << QList<QByteArray>{"FAKE_X264_FPS=-12.5"} << QByteArray("there")
                                   << QByteArray("the encoder's frame rate of -12.5 fps gives a result of -12.5 fps, "
                                                 "and a result is above 0")
                                   << checkBoth;
    // The tests' reference clip has the fake encoder's default 100 frames.
    const QByteArray wholeClip = "; a result is the frame rate of the whole clip. Nothing has been stored, and the "
                                 "report and result file from before are kept";
    // The switch counts in tens of frames: 3 makes 30 and 11 makes 110, one below and one above
    // the 100 frames of the clip. The wording differs between the two cases.
    QTest::newRow("part of the clip encoded")
        << QList<QByteArray>{"FAKE_X264_FRAMES=3"} << QByteArray("there")
        << "the encoder encoded 30 of the clip's 100 frames" + wholeClip << checkBoth;
    QTest::newRow("more frames than the clip has")
        << QList<QByteArray>{"FAKE_X264_FRAMES=11"} << QByteArray("there")
        << "the encoder encoded 110 frames, not the clip's 100" + wholeClip << checkBoth;
    // Its result line would say 1.79769313486232E308, which is beyond every double.
    QTest::newRow("largest double")
        << QList<QByteArray>{"FAKE_X264_FPS=1.7976931348623157E308"} << QByteArray("there")
        << QByteArray("the encoder's frame rate of 1.79769313486232E308 fps is too large for a result line that Compare can "
                      "read back")
        << checkBoth;
}

// A run whose encode gives no result stores nothing of one: no verification
// line, no report, no closing lines, no result; the message says why and what
// to look at.
void TestBenchmarkRun::runWithoutResult()
{
    QFETCH(QList<QByteArray>, environment);
    QFETCH(QByteArray, encoder);
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, check);

    ScopedEnvironment env(StdStrings(environment));
    RunSetup run;
    // The row cannot know the temporary folder, so the path is put in here, with links resolved as
    // the message has it.
    what.replace("FOLDER", QByteArray::fromStdString(fs::canonical(run.folder.path()).string()));
    // The second case takes away the execute permission for everybody. Starting the file then
    // fails with "Permission denied" even for root, who needs at least one execute bit too.
    if (encoder == "missing")
        fs::remove(run.folder.file("x264/x264"));
    else if (encoder == "not executable")
        fs::permissions(run.folder.file("x264/x264"), fs::perms::owner_read | fs::perms::owner_write);
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    run.listBox.add("an earlier row");
    OwnFps = 7.5;
    run.start();
    QVERIFY(run.waitForEnd());

    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray message = QByteArray::fromStdString(Messages.front());
    // Beginning and end are checked on their own, so the message may say more between the reason
    // and the advice.
    QVERIFY2(message.startsWith("The run has no result: " + what + ". "), message.constData());
    QVERIFY2(message.endsWith(". " + check), message.constData());
    // Holds for the missing encoder too: the version query does not end such a run, and the hook
    // is called before the attempt to start the encode.
    QCOMPARE(run.encodesStarted, 1);
    const QList<QByteArray> lines = HardLines(run.memo);
    QVERIFY(!lines.isEmpty());
    // A run without a result does not clear the log, since the advice points the user to the
    // encoder's messages there.
    QCOMPARE(lines.first(), DefaultLabel);
    for (const QByteArray& line : lines) {
        QVERIFY2(!line.startsWith("Verification Code: "), line.constData());
        QVERIFY2(!line.contains("Result file has been saved"), line.constData());
    }
    QVERIFY(!fs::exists(run.reportPath()));
    // The marker value from above: a failed run must not even set OwnFps to 0.
    QCOMPARE(OwnFps, 7.5);
    QCOMPARE(run.listBox.rows(), std::vector<std::string>{"an earlier row"});
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QVERIFY(!run.controls.outcome.finished);
    QVERIFY(run.controls.outcome.code.empty());
    QVERIFY(run.controls.outcome.report.empty());
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QVERIFY(run.button2.enabled());
    QCOMPARE(run.scratchEntries(), 0);
}

// Killed by someone else in the middle of the encode: the message names the
// signal and stores nothing.
void TestBenchmarkRun::encoderKilledFromOutside()
{
    // Without the hang the encode could end before the signal is sent, and the run would have a
    // result.
    ScopedEnvironment env({"FAKE_X264_HANG=1"});
    RunSetup run;
    run.start();
    QVERIFY(run.serveUntil([&] {
        return run.memo.count() > 0 && run.memo.line(run.memo.count() - 1).find("frames") != std::string::npos;
    }));
    const int encoder = EncoderProcess();
    // Rules out the 0 for no encoder, which kill() would take as this whole process group.
    QVERIFY(encoder > 0);
    // SIGKILL cannot be caught, so the encoder has no chance to write a summary line.
    QCOMPARE(::kill(encoder, SIGKILL), 0);
    QVERIFY(run.waitForEnd());

    QCOMPARE(Messages.size(), std::size_t{1});
    QCOMPARE(Messages.front(), std::string("The run has no result: the encoder was ended by signal 9 (SIGKILL) before "
                                           "the \"encoded\" line that ends an encode. Something outside the program "
                                           "stopped it, or it crashed; its own messages are in the log above."));
    QVERIFY(!fs::exists(run.reportPath()));
    QVERIFY(!run.controls.outcome.finished);
}

// SIGINT makes the encoder end the encode where it is, as if the clip ended
// there, and write its summary of the frames so far: the run stores nothing,
// says why, and keeps the files from before.
void TestBenchmarkRun::encoderInterruptedStopsEarly()
{
    // The delay stretches the encode, so the signal arrives while frames are still to come;
    // otherwise all 100 could be done by then.
    ScopedEnvironment env({"FAKE_X264_SIGINT_STOPS=1", "FAKE_X264_DELAY_MS=50"});
    RunSetup run;
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    // An earlier report is put there as well, since the message promises that both files are kept.
    WriteBytes(run.reportPath(), "an earlier report\r\n");
    run.start();
    QVERIFY(run.serveUntil([&] {
        return run.memo.count() > 0 && run.memo.line(run.memo.count() - 1).find("frames, ") != std::string::npos;
    }));
    const int encoder = EncoderProcess();
    QVERIFY(encoder > 0);
    QCOMPARE(::kill(encoder, SIGINT), 0);
    QVERIFY(run.waitForEnd());

    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray message = QByteArray::fromStdString(Messages.front());
    // The frame counts depend on when the signal arrives, so they are matched as numbers. The
    // pattern is tied to the start of the message but not to its end, and more text may follow.
    static const QRegularExpression said(
        "^The run has no result: the encoder encoded [0-9]+ of the clip's 100 frames; a result is the frame rate of "
        "the whole clip\\. Nothing has been stored, and the report and result file from before are kept\\. The "
        "encoder says \"aborted at input frame [0-9]+, output frame [0-9]+\": it was interrupted and stopped early, "
        "as SIGINT to it or to the process group the program runs in makes it do");
    QVERIFY2(said.match(QString::fromUtf8(message)).hasMatch(), message.constData());
    QVERIFY(!run.controls.outcome.finished);
    QVERIFY(run.controls.outcome.report.empty());
    QCOMPARE(ReadBytes(run.reportPath()), std::string("an earlier report\r\n"));
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    for (const QByteArray& line : HardLines(run.memo))
        QVERIFY2(!line.startsWith("Verification Code: "), line.constData());
}

void TestBenchmarkRun::resultCannotBeStored_data()
{
    QTest::addColumn<QByteArray>("blocked"); // what is in the way, relative to the program folder
    QTest::addColumn<QByteArray>("message"); // its start; "@FOLDER@" stands for the program folder

    // The message must name the full path, so the row carries a placeholder for the folder, which
    // is known only once the test runs.
    QTest::newRow("clip missing") << QByteArray("x264/SVT_1080p50.mkv")
                                  << QByteArray("The run cannot begin: the test clip \"@FOLDER@/x264/SVT_1080p50.mkv\" "
                                                "is not there; it lies in the x264 folder of the folder the program "
                                                "is started from. Make the reference clip with tools/make-clip.sh");
    // What else the message says is left open in this row; the check is that a folder under the
    // clip's name stops the run before it begins.
    QTest::newRow("clip is a folder") << QByteArray("x264/SVT_1080p50.mkv")
                                      << QByteArray("The run cannot begin: the test clip");
    QTest::newRow("report is a folder") << QByteArray("Test CPU @ 3.60GHz ( 4C - 8T ).txt")
                                        << QByteArray("Cannot create file \"@FOLDER@/Test CPU @ 3.60GHz ( 4C - 8T ).txt\". "
                                                      "Is a directory.");
    QTest::newRow("result file is a folder") << QByteArray("x264/Result.txt")
                                             << QByteArray("Cannot create file \"@FOLDER@/x264/Result.txt\". Is a "
                                                           "directory.");
}

// What would keep a run from storing its result is found before the encode,
// not after it.
void TestBenchmarkRun::resultCannotBeStored()
{
    QFETCH(QByteArray, blocked);
    QFETCH(QByteArray, message);
    // The name of the row steers the test below: any row but "clip missing" gets a folder in the
    // file's place. Renaming that row means changing the comparison too.
    const std::string tag = QTest::currentDataTag();

    RunSetup run;
    const std::string path = run.folder.file(blocked.toStdString());
    // fs::remove() only returns false when there is nothing to remove, so this also suits the
    // report and the result file, which do not exist yet.
    fs::remove(path);
    if (tag != "clip missing")
        fs::create_directory(path);
    OwnFps = 7.5;
    run.start();
    QVERIFY(run.waitForEnd());

    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray text = QByteArray::fromStdString(Messages.front());
    const QByteArray expected = QByteArray(message).replace("@FOLDER@", QByteArray::fromStdString(run.folder.path()));
    // Only the start is compared. The replacement works on a copy, and unlike the messages after
    // an encode this one has the folder's path as it was given, without resolving links.
    QVERIFY2(text.startsWith(expected), text.constData());
    // Straight away: neither the version query nor the encode ran.
    QCOMPARE(run.encodesStarted, 0);
    QCOMPARE(run.memo.count(), 0);
    QCOMPARE(OwnFps, 7.5);
    QVERIFY(!run.controls.outcome.finished);
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QCOMPARE(run.scratchEntries(), 0);
    // Nothing was left behind by the look at the folders.
    for (const auto& entry : fs::recursive_directory_iterator(run.folder.path()))
        QVERIFY2(entry.path().string().find(".probe-") == std::string::npos, entry.path().c_str());
}

// A clip that is not the reference is refused before the encoder starts, and
// the earlier result stays as it was.
void TestBenchmarkRun::clipNotTheReference_data()
{
    QTest::addColumn<QByteArray>("clip");    // how x264/SVT_1080p50.mkv differs from the reference
    QTest::addColumn<QByteArray>("problem"); // what the message says; "@FOLDER@" for the program folder
    // The one row that must succeed. It shows that the refusals in the other rows come from the
    // difference made there and not from the way the test sets up its clip.
    QTest::newRow("the reference runs") << QByteArray("reference") << QByteArray();
    QTest::newRow("one byte shorter") << QByteArray("shorter")
                                      << QByteArray("is not the reference clip: it has "
                                                    "1,999 bytes, the test reference of TACHYRA_TEST_CLIP_REFERENCE "
                                                    "2,000.");
    // The length is still right, so the change shows in the digest alone.
    QTest::newRow("one byte changed") << QByteArray("changed") << QByteArray(": its SHA-256 is ");
    QTest::newRow("a link to another file")
        << QByteArray("link")
        << QByteArray("(a link to \"@FOLDER@/other.mkv\") is not the reference clip: its SHA-256 is ");
    QTest::newRow("a folder") << QByteArray("folder") << QByteArray("is not the reference clip: it is a folder.");
    QTest::newRow("a pipe") << QByteArray("pipe") << QByteArray("is not the reference clip: it is not a regular file.");
    QTest::newRow("a first start makes it")
        << QByteArray("locked") << QByteArray("another start of the program is making the test clip");
    QTest::newRow("the built-in reference")
        << QByteArray("built-in") << QByteArray("it has 2,000 bytes, the reference clip 38,544,081.");
    // Not waited on: a FIFO would hold the run for ever, deaf to signals.
    QTest::newRow("a FIFO at the lock")
        << QByteArray("FIFO lock")
        << QByteArray("the lock \"@FOLDER@/x264/SVT_1080p50.mkv.lock\" of the first start is a FIFO, not the file "
                      "that the program makes there. Remove it and start again.");
    QTest::newRow("a folder at the lock")
        << QByteArray("folder lock") << QByteArray("SVT_1080p50.mkv.lock\" of the first start is a folder, not");
    // The reference, but another user could put other bytes there after the check.
    QTest::newRow("another user's clip") << QByteArray("other user's")
                                         << QByteArray("the test clip \"@FOLDER@/x264/SVT_1080p50.mkv\" is not safe to use: "
                                                       "\"@FOLDER@/x264/SVT_1080p50.mkv\" belongs to user 65534");
    QTest::newRow("a clip others may write")
        << QByteArray("others may write")
        << QByteArray("is not safe to use: \"@FOLDER@/x264/SVT_1080p50.mkv\" may be changed by other users "
                      "(mode 0666)");
    QTest::newRow("a link to another user's copy")
        << QByteArray("link to other user's") << QByteArray("belongs to user 65534");
}

void TestBenchmarkRun::clipNotTheReference()
{
    QFETCH(QByteArray, clip);
    QFETCH(QByteArray, problem);
    RunSetup run;
    std::string bytes(2000, '\0');
    // The cast keeps the low 8 bits, so the bytes begin 3, 10, 17, and at i = 37 the value 262
    // becomes 6. The pattern repeats after 256 bytes, and within that stretch no value comes
    // twice.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    // Has the form length, colon, SHA-256 in hex. It is worked out before the branches below
    // change any byte, so it describes the untouched clip.
    const std::string reference = std::to_string(bytes.size()) + ":" + Sha256Hex(bytes);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=" + (clip == "built-in" ? std::string() : reference)});
    const std::string path = run.folder.file("x264/SVT_1080p50.mkv");
    WriteBytes(path, bytes);
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    int lock = -1;
    if (clip == "shorter") {
        WriteBytes(path, bytes.substr(0, bytes.size() - 1));
    } else if (clip == "changed") {
        // Flips the lowest bit of one byte: 1000 * 7 + 3 is 7003, which is stored as 91 and
        // becomes 90.
        bytes[1000] ^= 1;
        WriteBytes(path, bytes);
    } else if (clip == "link") {
        // The link leads to a file of the right length with a first byte of 2 in place of 3. The
        // message must name that target, not just the link.
        bytes[0] ^= 1;
        WriteBytes(run.folder.file("other.mkv"), bytes);
        fs::remove(path);
        fs::create_symlink(run.folder.file("other.mkv"), path);
    } else if (clip == "folder" || clip == "pipe") {
        // Neither can be read like a file, and opening a FIFO for reading would block without a
        // writer, so the kind of file has to be found out first.
        fs::remove(path);
        if (clip == "folder")
            fs::create_directory(path);
        else
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (clip == "locked") {
        // A flock() lock belongs to the open file description, so it stands against another open
        // of the same file even within this process, and no second process is needed. LOCK_NB
        // makes a lock already held fail the test at once, and O_CLOEXEC keeps the encoder from
        // inheriting the descriptor.
        lock = ::open(run.folder.file("x264/SVT_1080p50.mkv.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    } else if (clip == "FIFO lock") {
        QCOMPARE(::mkfifo(run.folder.file("x264/SVT_1080p50.mkv.lock").c_str(), 0600), 0);
    } else if (clip == "folder lock") {
        fs::create_directory(run.folder.file("x264/SVT_1080p50.mkv.lock"));
    } else if (clip == "other user's") {
        // Giving a file to another user needs the privilege to do so, usually that of root.
        // Without it this row and the one with the linked copy fail here, not in the run.
        QCOMPARE(::chown(path.c_str(), 65534, 65534), 0);
    } else if (clip == "others may write") {
        // Uses chmod() because the mode given when a file is created is cut down by the umask.
        QCOMPARE(::chmod(path.c_str(), 0666), 0);
    } else if (clip == "link to other user's") {
        // Only the folder is given to the other user; the renamed clip keeps its owner. The
        // refusal thus has to come from looking at the folder that holds the link's target, whose
        // owner could put another file there.
        const std::string shared = run.folder.file("shared");
        fs::create_directory(shared);
        fs::rename(path, shared + "/SVT_1080p50.mkv");
        QCOMPARE(::chown(shared.c_str(), 65534, 65534), 0);
        fs::create_symlink(shared + "/SVT_1080p50.mkv", path);
    }
    OwnFps = 7.5;
    run.start();
    QVERIFY(run.waitForEnd());
    // Closing the descriptor gives up the lock, so this must come after the run has ended.
    if (lock >= 0)
        ::close(lock);
    if (clip == "reference") {
        QVERIFY(Messages.empty());
        QVERIFY(run.controls.outcome.finished);
        QCOMPARE(run.encodesStarted, 1);
        // What the check read is remembered beside the clip for the next run.
        QVERIFY(ReadBytes(run.folder.file("x264/SVT_1080p50.mkv.checked")).find(Sha256Hex(bytes)) != std::string::npos);
        return;
    }

    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray text = QByteArray::fromStdString(Messages.front());
    const QByteArray expected = QByteArray(problem).replace("@FOLDER@", QByteArray::fromStdString(run.folder.path()));
    QVERIFY2(text.startsWith("The run cannot begin: "), text.constData());
    QVERIFY2(text.contains(expected), text.constData());
    // The advice to make the clip anew is expected where its content or kind is wrong. It is left
    // out for the rows about the lock and about other users, whose names are caught by "locked",
    // the ending "lock" and the word "other".
    if (clip != "locked" && !clip.endsWith("lock") && !clip.contains("other"))
        QVERIFY2(text.contains("Make the reference clip with tools/make-clip.sh \"" +
                               QByteArray::fromStdString(run.folder.path()) + "/x264/SVT_1080p50.mkv\""),
                 text.constData());
    // Straight away: neither the version query nor the encode ran, and the
    // earlier result is untouched.
    QCOMPARE(run.encodesStarted, 0);
    QCOMPARE(run.memo.count(), 0);
    QCOMPARE(OwnFps, 7.5);
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QVERIFY(!run.controls.outcome.finished);
}

// The encoder reads the bytes that the check read. A file of the same size
// renamed into the clip's place after the check (here by the version query)
// is not what it encodes, and a clip written to while the encoder runs leaves
// the run without a result; either way the earlier files stay as they were.
void TestBenchmarkRun::clipReplacedOrChangedAfterTheCheck_data()
{
    QTest::addColumn<QByteArray>("change"); // "none", "renamed over" or "written"
    QTest::newRow("nothing changes") << QByteArray("none");
    QTest::newRow("another file renamed over it after the check") << QByteArray("renamed over");
    QTest::newRow("written in place during the encode") << QByteArray("written");
}

void TestBenchmarkRun::clipReplacedOrChangedAfterTheCheck()
{
    QFETCH(QByteArray, change);
    RunSetup run;
    std::string bytes(2000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    std::string other = bytes;
    // Changes the first 16 bytes, which are the ones the encoder shows, and keeps the length: the
    // first byte goes from 0x03 to 0x59.
    for (std::size_t i = 0; i < 16; ++i)
        other[i] = static_cast<char>(other[i] ^ 0x5a);
    const std::string clip = run.folder.file("x264/SVT_1080p50.mkv");
    WriteBytes(clip, bytes);
    WriteBytes(run.folder.file("other.mkv"), other);
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    WriteBytes(run.reportPath(), "an earlier report\r\n");
    // The second switch makes the encoder print the size and first bytes of its input, by which
    // the test can tell the two files apart.
    std::vector<std::string> environment{
        "TACHYRA_TEST_CLIP_REFERENCE=" + std::to_string(bytes.size()) + ":" + Sha256Hex(bytes), "FAKE_X264_SHOW_INPUT=1"};
    // Both changes are made by the fake encoder itself, so they come at a fixed point of the run
    // and need no timing in the test.
    if (change == "renamed over")
        environment.insert(environment.end(), {"FAKE_X264_VERSION_RENAME=" + run.folder.file("other.mkv"),
                                               "FAKE_X264_VERSION_RENAME_TO=" + clip});
    else if (change == "written")
        environment.push_back("FAKE_X264_WRITE_DURING=" + clip);
    ScopedEnvironment env(environment);
    OwnFps = 7.5;
    run.start();
    QVERIFY(run.waitForEnd());
    // Expected in all three rows: neither change is noticed so early that it stops the encode from
    // starting.
    QCOMPARE(run.encodesStarted, 1);

    // What the encoder read: the checked bytes, also when another file has
    // taken the clip's name since.
    QByteArray firstBytes = QByteArray::fromStdString(bytes.substr(0, 16)).toHex();
    // The start of the pattern in hex, "030a1118" and so on. In the row with the rename, the file
    // now under the clip's name would show "5950" first.
    QVERIFY2(QByteArray::fromStdString(run.memo.text()).contains("fake input: 2000 bytes, first bytes " + firstBytes),
             run.memo.text().c_str());
    if (change == "none") {
        QCOMPARE(Messages, std::vector<std::string>{});
        QVERIFY(run.controls.outcome.finished);
        QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), "23.9 fps - " + DefaultLabel.toStdString() + "\r\n");
        return;
    }
    // One message and no result, although the encoder itself ran to its end: the clip is looked at
    // again after the encode.
    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray text = QByteArray::fromStdString(Messages.front());
    QVERIFY2(text.startsWith("The run has no result: the test clip \"" +
                             QByteArray::fromStdString(fs::canonical(run.folder.path()).string()) +
                             "/x264/SVT_1080p50.mkv\" changed during the run"),
             text.constData());
    QVERIFY(!run.controls.outcome.finished);
    QVERIFY(run.controls.outcome.report.empty());
    QCOMPARE(OwnFps, 7.5);
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QCOMPARE(ReadBytes(run.reportPath()), std::string("an earlier report\r\n"));
    for (const QByteArray& line : HardLines(run.memo))
        QVERIFY2(!line.startsWith("Verification Code: "), line.constData());
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
}

void TestBenchmarkRun::failureBeforeTheEncode_data()
{
    QTest::addColumn<bool>("noScratchFolder"); // else the encode's start fails
    QTest::addColumn<QByteArray>("message");

    // The message names the file, the folder tried and the value of TMPDIR, so a wrong setting can
    // be recognised from the box alone.
    QTest::newRow("no scratch folder can be made")
        << true
        << QByteArray("Cannot open file \"x264version.txt\". No private folder could be made for it in the "
                      "temporary folder \"/proc/self\" (TMPDIR=/proc/self): No such file or directory.");
    QTest::newRow("encode cannot begin") << false << QByteArray("the encode could not begin.");
}

void TestBenchmarkRun::failureBeforeTheEncode()
{
    QFETCH(bool, noScratchFolder);
    QFETCH(QByteArray, message);

    RunSetup run;
    {
        // No folder can be made in /proc.
        ScopedEnvironment env(noScratchFolder ? std::vector<std::string>{"TMPDIR=/proc/self"}
                                              : std::vector<std::string>{});
        // The hook's exception stands for an encode that cannot be started. Its text has no full
        // stop, while the row expects one, as the box adds it.
        if (!noScratchFolder)
            run.session.encodeStarted = [] { throw Error("the encode could not begin"); };
        // The run has to end inside this scope. At its end TMPDIR is set back to the scratch
        // folder, which the second start below needs.
        run.start();
        QVERIFY(run.waitForEnd());
    }
    QCOMPARE(Messages, std::vector<std::string>{message.toStdString()});
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QCOMPARE(run.button2.caption(), std::string("Compare"));
    QVERIFY(run.button2.enabled());
    QVERIFY(!run.controls.outcome.finished);
    // No result file was put there beforehand, so even an empty one would mean that the failed run
    // had written something.
    QVERIFY(!fs::exists(run.folder.file("x264/Result.txt")));
    QCOMPARE(run.scratchEntries(), 0);

    // The buttons work again: the next Start runs to its result.
    Messages.clear();
    // Takes away the throwing hook, or the second run would fail in the same way.
    run.session.encodeStarted = {};
    run.start();
    QVERIFY(run.waitForEnd());
    QCOMPARE(Messages, std::vector<std::string>{});
    QVERIFY(run.controls.outcome.finished);
    QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), "23.9 fps - " + DefaultLabel.toStdString() + "\r\n");
}

void TestBenchmarkRun::clickWhileTheResultIsBuilt_data()
{
    QTest::addColumn<bool>("compare"); // else Start
    QTest::newRow("Start") << false;
    QTest::newRow("Compare") << true;
}

void TestBenchmarkRun::clickWhileTheResultIsBuilt()
{
    QFETCH(bool, compare);
    RunSetup run;
    // The list gives each encode its own rate, 23.87 and then 30.01, so the result file tells
    // which run wrote it. The counter file shows how many encodes there were.
    ScopedEnvironment env({"FAKE_X264_FPS_LIST=23.87,30.01", "FAKE_X264_COUNTER_FILE=" + run.folder.file("runs")});
    const std::string firstResult = "23.9 fps - " + DefaultLabel.toStdString() + "\r\n";

    // Clicks that come in as soon as the buttons are back, while the body
    // still builds the result.
    bool clicked = false;
    // Starts as true, so the check below also fails when the posted function never ran.
    bool compareSawRunning = true;
    std::string resultWhenCompared;
    std::string resultWhenCleared;
    run.button1.onChange([&] {
        // The listener hears of other changes to the button too. Caption "Start" with the task
        // still running is the stretch between the end of the encode and the stored result, and
        // the flag keeps the second run from clicking again.
        if (clicked || run.button1.caption() != "Start" || !run.task.running())
            return;
        clicked = true;
        if (compare) {
            // Posted and not called here, so it arrives as an event of its own, like a real click,
            // after the change of the button has been dealt with.
            run.ui.post([&] {
                WaitForRunToEnd(run.controls);
                compareSawRunning = run.task.running();
                resultWhenCompared = ReadBytes(run.folder.file("x264/Result.txt"));
            });
        } else {
            run.ui.post([&] { Button1Click(run.controls); });
        }
        // Comes in while the first click waits: ignored.
        run.ui.post([&] { Button1Click(run.controls); });
    });
    run.memo.setChangeListener([&](int) {
        // An empty log after the click means that the second run has just cleared it. What the
        // result file holds at that moment shows whether the first run was done.
        if (clicked && run.memo.count() == 0)
            resultWhenCleared = ReadBytes(run.folder.file("x264/Result.txt"));
    });

    run.start();
    // The flag is needed as well, so that the wait cannot end on a run that finished without the
    // click. waitForEnd() then handles what is still queued.
    QVERIFY(run.serveUntil([&] { return clicked && !run.task.running(); }));
    QVERIFY(run.waitForEnd());
    QCOMPARE(Messages, std::vector<std::string>{});
    if (compare) {
        QVERIFY(!compareSawRunning);
        QCOMPARE(resultWhenCompared, firstResult);
        QCOMPARE(ReadBytes(run.folder.file("runs")), std::string("1\n"));
    } else {
        // The new run cleared the log only after the first had stored its result.
        QCOMPARE(resultWhenCleared, firstResult);
        // Two encodes and not three: the second click, made while the first one waited, started
        // nothing.
        QCOMPARE(ReadBytes(run.folder.file("runs")), std::string("2\n"));
        // The rate 30.01 rounds to 30.0, which is written as "30".
        QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), "30 fps - " + DefaultLabel.toStdString() + "\r\n");
        // The label heads the log of each run, so finding it once shows that nothing of the first
        // run is left.
        QCOMPARE(HardLines(run.memo).count(DefaultLabel), 1);
    }
}

// What the user sees of a finished run comes in this order: the buttons once
// the encode has ended, before anything of the result; the closing lines once
// the report has been written, before OwnFps, ListBox1 and the result file
// change; the stored result once the result file holds it.
void TestBenchmarkRun::finishedRunShowsItsStepsInOrder()
{
    RunSetup run;
    WriteBytes(run.folder.file("x264/Result.txt"), "an earlier result\r\n");
    WriteBytes(run.reportPath(), "an earlier report\r\n");
    run.listBox.add("an earlier row");
    OwnFps = 7.5;
    const std::string resultLine = "23.9 fps - " + DefaultLabel.toStdString();
    // Looks for the start of a line. The summary has to be asked for with its leading line feed,
    // which is part of the line.
    const auto holdsLine = [&](const QByteArray& start) {
        for (const QByteArray& line : HardLines(run.memo))
            if (line.startsWith(start))
                return true;
        return false;
    };

    bool buttonsBack = false;
    // The checks in these listeners leave only the listener when they fail. QtTest records the
    // failure all the same, while the run goes on to its end.
    run.button1.onChange([&] {
        if (buttonsBack || run.button1.caption() != "Start" || !run.task.running())
            return;
        // Set before the checks, so that a later change of the button does not repeat them when
        // the files have rightly changed.
        buttonsBack = true;
        QVERIFY(holdsLine("\nencoded "));
        // The scan of the output is complete at this point, although the code made from it is not
        // shown yet.
        QVERIFY(!run.controls.outcome.scan.encodedLine.empty());
        QVERIFY(!holdsLine("Verification Code: "));
        QVERIFY(!holdsLine("Report file: "));
        QCOMPARE(ReadBytes(run.reportPath()), std::string("an earlier report\r\n"));
        QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
        QCOMPARE(OwnFps, 7.5);
        QCOMPARE(run.listBox.rows(), std::vector<std::string>{"an earlier row"});
    });
    bool closingLinesShown = false;
    run.memo.setChangeListener([&](int) {
        const int count = run.memo.count();
        // rfind() with position 0 tests for a prefix. The report's path is the last of the closing
        // lines, so at this moment they have all been shown.
        if (closingLinesShown || count == 0 || run.memo.line(count - 1).rfind("Report file: ", 0) != 0)
            return;
        closingLinesShown = true;
        QVERIFY(buttonsBack);
        const std::string report = ReadBytes(run.reportPath());
        QVERIFY(QByteArray::fromStdString(report).contains("\r\nVerification Code: "));
        // The log, taken as text, must begin with exactly the bytes of the file, including its
        // line ends.
        QCOMPARE(run.memo.text().substr(0, report.size()), report);
        QCOMPARE(run.controls.outcome.report, report);
        QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), std::string("an earlier result\r\n"));
        QCOMPARE(OwnFps, 7.5);
        QCOMPARE(run.listBox.rows(), std::vector<std::string>{"an earlier row"});
        // The outcome counts as finished once the result file is written, not when the report is.
        QVERIFY(!run.controls.outcome.finished);
    });
    bool stored = false;
    run.session.resultStored = [&] {
        stored = true;
        QVERIFY(closingLinesShown);
        QCOMPARE(ReadBytes(run.folder.file("x264/Result.txt")), resultLine + "\r\n");
        QCOMPARE(OwnFps, 23.9);
        QCOMPARE(run.listBox.rows(), std::vector<std::string>{resultLine});
        QVERIFY(run.controls.outcome.finished);
    };

    run.start();
    QVERIFY(run.waitForEnd());
    QCOMPARE(Messages, std::vector<std::string>{});
    // This one check covers the whole chain: the stored step requires the closing lines to have
    // been shown, and they require the buttons to have been back.
    QVERIFY(stored);
}

void TestBenchmarkRun::failureWhileTheResultIsStored_data()
{
    QTest::addColumn<bool>("reportFails"); // else the result file
    QTest::newRow("the report cannot be written") << true;
    QTest::newRow("the result file cannot be written") << false;
}

// A file that cannot be written once the run has checked it: the run stops
// there, and keeps what it had shown by then.
void TestBenchmarkRun::failureWhileTheResultIsStored()
{
    QFETCH(bool, reportFails);
    RunSetup run;
    const std::string resultFile = run.folder.file("x264/Result.txt");
    WriteBytes(resultFile, "an earlier result\r\n");
    run.listBox.add("an earlier row");
    OwnFps = 7.5;
    const std::string resultLine = "23.9 fps - " + DefaultLabel.toStdString();
    // Neither path is a folder when the run starts, so its check before the encode passes and the
    // failure comes only when the file is written.
    const std::string blocked = reportFails ? run.reportPath() : resultFile;

    // A folder takes the file's place: when the buttons are back for the
    // report, when the closing lines are shown for the result file.
    bool madeFolder = false;
    // Acts once, at the first call. The report does not exist yet, and removing a missing file is
    // no error. Opening a folder for writing then fails with "Is a directory".
    const auto block = [&] {
        if (madeFolder)
            return;
        madeFolder = true;
        fs::remove(blocked);
        fs::create_directory(blocked);
    };
    if (reportFails) {
        // The buttons come back before the report is written, so the folder is in place just in
        // time.
        run.button1.onChange([&] {
            if (run.button1.caption() == "Start" && run.task.running())
                block();
        });
    } else {
        // The closing lines are shown after the report and before the result file is written, so
        // this blocks the second file and leaves the first one whole.
        run.memo.setChangeListener([&](int) {
            const int count = run.memo.count();
            if (count > 0 && run.memo.line(count - 1).rfind("Report file: ", 0) == 0)
                block();
        });
    }
    bool stored = false;
    run.session.resultStored = [&] { stored = true; };
    run.start();
    QVERIFY(run.waitForEnd());
    // Without this, a run that never reached the chosen moment could be mistaken for one that
    // failed for another reason.
    QVERIFY(madeFolder);

    QCOMPARE(Messages.size(), std::size_t{1});
    const QByteArray message = QByteArray::fromStdString(Messages.front());
    QVERIFY2(message.contains(QByteArray::fromStdString(fs::path(blocked).filename().string()) + "\". Is a directory"),
             message.constData());
    QVERIFY(!stored);
    QVERIFY(!run.controls.outcome.finished);
    const QList<QByteArray> lines = HardLines(run.memo);
    QVERIFY(!lines.isEmpty());
    // The last line tells how far the run got: to the code when the report failed, through the
    // closing lines when the result file did.
    QVERIFY(lines.last().startsWith(reportFails ? "Verification Code: " : "Report file: "));
    QCOMPARE(run.controls.outcome.code.empty(), false);
    QCOMPARE(run.button1.caption(), std::string("Start"));
    QVERIFY(run.button1.enabled());
    QVERIFY(run.button2.enabled());
    if (reportFails) {
        // The outcome gets its report only after the file is written, so a report that failed
        // leaves it empty, while the code worked out before stays.
        QVERIFY(run.controls.outcome.report.empty());
        QCOMPARE(OwnFps, 7.5);
        QCOMPARE(run.listBox.rows(), std::vector<std::string>{"an earlier row"});
        QCOMPARE(ReadBytes(resultFile), std::string("an earlier result\r\n"));
        return;
    }
    // The report stands, and OwnFps and ListBox1 hold the new result.
    const std::string report = ReadBytes(run.reportPath());
    QCOMPARE(run.controls.outcome.report, report);
    QCOMPARE(run.memo.text().substr(0, report.size()), report);
    // OwnFps and the list are changed before the result file is written and are not taken back
    // when that fails. The flag in the outcome is what tells a stored result from this one.
    QCOMPARE(OwnFps, 23.9);
    QCOMPARE(run.listBox.rows(), std::vector<std::string>{resultLine});
}

QTEST_GUILESS_MAIN(TestBenchmarkRun)
#include "TestBenchmarkRun.moc"
