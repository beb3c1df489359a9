#include "platform/files/FileDigest.h"
#include "platform/process/Process.h"

#include "support/ProcFs.h"
#include "support/ProcessCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/StdStrings.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

Q_DECLARE_METATYPE(tachyra::ChildPriority)
Q_DECLARE_METATYPE(tachyra::ChildEnd::Way)

namespace {

// Sets environment variables for one test and takes them away afterwards.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// A run whose end nobody asked for leaves its child to a thread of its own,
// which reaps it when it ends: on a busy machine a child of an earlier test
// may still be there when the next one starts. A test that counts the
// children one run leaves waits for those first.
bool EarlierChildrenReaped()
{
    return QTest::qWaitFor([] { return ChildProcesses().empty(); }, 10000);
}

} // namespace

class TestProcess : public QObject {
    Q_OBJECT

private slots:
    void priorityText_data();
    void priorityText();
    void deliversTheOutputExactly_data();
    void deliversTheOutputExactly();
    void standardOutputIntoAFile();
    void failedVersionQueryLeavesTheFileEmpty();
    void outputFileThatCannotBeMade();
    void missingProgram_data();
    void missingProgram();
    void relativePathCountsFromTheCurrentDirectory();
    void argumentsReachTheProgramUnchanged();
    void standardInputIsTheNullDevice();
    void onlyTheStandardDescriptorsReachTheChild();
    void passedFileIsTheOneOpened_data();
    void passedFileIsTheOneOpened();
    void repeatedRunsLeakNothing();
    void childThatOutlivesItsOutputDoesNotHoldTheCall();
    void childOfAnEndedWorkerThreadLivesOnWithTheProgram();
    void crashingChildEndsTheOutput();
    void throwingReaderStillClosesAndReaps();
    void priorityIsWhatTheChildGot();
    void endIsWhatTheSystemTold_data();
    void endIsWhatTheSystemTold();
};

void TestProcess::priorityText_data()
{
    QTest::addColumn<ChildPriority>("priority");
    QTest::addColumn<QString>("text");
    QTest::newRow("real-time") << ChildPriority::RealTime << "real-time";
    QTest::newRow("nice") << ChildPriority::RaisedNice << "raised nice value";
    QTest::newRow("normal") << ChildPriority::Normal << "normal";
    QTest::newRow("unknown") << ChildPriority::Unknown << "unknown";
}

void TestProcess::priorityText()
{
    QFETCH(ChildPriority, priority);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ChildPriorityText(priority)), text);
}

void TestProcess::deliversTheOutputExactly_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("expectedFile");
    const QString fixture = TACHYRA_TEST_DATA "/x264/encode-stdout-stderr.bin";
    QTest::newRow("real encoder output") << QStringList{"FAKE_X264_REPLAY=" + fixture} << fixture;
    QTest::newRow("one byte per write") << QStringList{"FAKE_X264_REPLAY=" + fixture, "FAKE_X264_SPLIT=1"} << fixture;
    const QString missing = TACHYRA_TEST_DATA "/x264/missing-input-stdout-stderr.bin";
    QTest::newRow("missing input") << QStringList{} << missing;
}

void TestProcess::deliversTheOutputExactly()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, expectedFile);
    ScopedEnvironment scoped(StdStrings(environment));
    TempFolder folder;
    CurrentDirectory inFolder(folder.path());

    Capture capture = Run({FakeEncoderPath(), "--demuxer-threads", "8", "-o", "/dev/null", "nonexistent.mkv"});

    QVERIFY(capture.started);
    QCOMPARE(Bytes(capture.bytes), Bytes(ReadBytes(expectedFile.toStdString())));
    QVERIFY(capture.largestRead <= 256);
}

void TestProcess::standardOutputIntoAFile()
{
    TempFolder folder;
    const std::string file = folder.file("x264version.txt");
    WriteBytes(file, std::string(5000, 'o')); // longer than the version text: must be cut

    Capture capture = Run({FakeEncoderPath(), "--version"}, file);

    QVERIFY(capture.started);
    QCOMPARE(Bytes(capture.bytes), QByteArray());
    const std::string version = ReadBytes(file);
    QVERIFY(version.starts_with("x264 0.164.3095 fake\n"));
    QVERIFY(version.find('o' + std::string(10, 'o')) == std::string::npos);
}

void TestProcess::failedVersionQueryLeavesTheFileEmpty()
{
    ScopedEnvironment scoped({"FAKE_X264_VERSION_FAIL=1"});
    TempFolder folder;
    const std::string file = folder.file("x264version.txt");

    Capture capture = Run({FakeEncoderPath(), "--version"}, file);

    QVERIFY(capture.started);
    QVERIFY(capture.bytes.find("[error]") != std::string::npos);
    QVERIFY(fs::exists(file));
    QCOMPARE(fs::file_size(file), std::uintmax_t(0));
}

void TestProcess::outputFileThatCannotBeMade()
{
    TempFolder folder;
    const std::string file = folder.file("no-such-folder/x264version.txt");

    Capture capture = Run({FakeEncoderPath(), "--version"}, file);

    // As with a shell's redirection: the command is not run, the reason is the output.
    QVERIFY(capture.started);
    QVERIFY(capture.bytes.find("cannot create") != std::string::npos);
    QVERIFY(capture.bytes.find("x264 0.164") == std::string::npos);
}

void TestProcess::missingProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("relative path") << "x264/x264";
    QTest::newRow("absolute path") << "/nonexistent/x264";
    QTest::newRow("bare name not on the path") << "tachyra-no-such-program";
    QTest::newRow("a folder") << ".";
    QTest::newRow("a file that is not executable") << "data.txt";
}

void TestProcess::missingProgram()
{
    QFETCH(QString, program);
    TempFolder folder;
    WriteBytes(folder.file("data.txt"), "not a program\n");
    CurrentDirectory inFolder(folder.path());
    std::string argument0 = program.toStdString();
    if (argument0 == "data.txt")
        argument0 = "./data.txt";
    else if (argument0 == ".")
        argument0 = folder.path();
    QVERIFY(EarlierChildrenReaped());
    const int descriptors = OpenDescriptorCount();

    bool called = false;
    ChildPriority priority = ChildPriority::RealTime;
    const bool started = RunCaptured(
        ProcessRun{{argument0, "--version"}, {}}, [&](std::string_view) { called = true; }, &priority);

    QVERIFY(!started);
    QVERIFY(!called);
    QCOMPARE(priority, ChildPriority::Unknown);
    QCOMPARE(OpenDescriptorCount(), descriptors);
    QCOMPARE(int(ChildProcesses().size()), 0);
}

void TestProcess::relativePathCountsFromTheCurrentDirectory()
{
    TempFolder folder;
    MakeProgramFolder(folder.path());
    CurrentDirectory inFolder(folder.path());

    Capture capture = Run({"x264/x264", "--version"});

    QVERIFY(capture.started);
    QVERIFY(capture.bytes.starts_with("x264 0.164.3095 fake\n"));
}

void TestProcess::argumentsReachTheProgramUnchanged()
{
    // Looked up on PATH, and no shell in between: nothing is expanded or split.
    Capture capture = Run({"printf", "%s|", "$HOME", "a b;c", "*", "`id`", ""});

    QVERIFY(capture.started);
    QCOMPARE(Bytes(capture.bytes), QByteArray("$HOME|a b;c|*|`id`||"));
}

void TestProcess::standardInputIsTheNullDevice()
{
    // cat would wait for input forever on a terminal or an open pipe.
    Capture capture = Run({"cat"});

    QVERIFY(capture.started);
    QCOMPARE(Bytes(capture.bytes), QByteArray());
}

void TestProcess::onlyTheStandardDescriptorsReachTheChild()
{
    TempFolder folder;
    WriteBytes(folder.file("open.txt"), "x");
    // fopen without "e" leaves the descriptor inheritable: the runner must still close it.
    std::FILE* inheritable = std::fopen(folder.file("open.txt").c_str(), "r");
    QVERIFY(inheritable);

    Capture capture = Run({"ls", "/proc/self/fd"});
    std::fclose(inheritable);

    QVERIFY(capture.started);
    // 3 is the folder ls itself opened to list it.
    QCOMPARE(Bytes(capture.bytes), QByteArray("0\n1\n2\n3\n"));
}

// The passed file reaches the child as descriptor 3, alone besides the
// standard three, and it is the file that was opened: another renamed into
// its place since is not what the child reads.
void TestProcess::passedFileIsTheOneOpened_data()
{
    QTest::addColumn<bool>("atThree"); // the parent has it as descriptor 3 itself
    QTest::newRow("any descriptor") << false;
    // Where dup2 onto itself would keep its close-on-exec flag.
    QTest::newRow("descriptor 3 already") << true;
}

void TestProcess::passedFileIsTheOneOpened()
{
    QFETCH(bool, atThree);
    TempFolder folder;
    WriteBytes(folder.file("clip.mkv"), "checked bytes");
    WriteBytes(folder.file("other.mkv"), "swapped bytes");
    const HeldFile clip(folder.file("clip.mkv"));
    QVERIFY(clip.held());
    std::FILE* inheritable = std::fopen(folder.file("other.mkv").c_str(), "r");
    QVERIFY(inheritable);
    fs::rename(folder.file("other.mkv"), folder.file("clip.mkv"));

    ProcessRun run{{"sh", "-c", "cat " + PassedFileArgument(folder.file("clip.mkv")) + "; echo; ls /proc/self/fd"}, {}};
    run.passedDescriptor = clip.descriptor();
    // What this process had at 3 waits elsewhere meanwhile.
    atThree = atThree && clip.descriptor() != 3;
    const int threeFlags = ::fcntl(3, F_GETFD);
    const int displaced = atThree && threeFlags >= 0 ? ::fcntl(3, F_DUPFD_CLOEXEC, 10) : -1;
    if (atThree) {
        QCOMPARE(::dup3(clip.descriptor(), 3, O_CLOEXEC), 3);
        run.passedDescriptor = 3;
    }
    std::string bytes;
    ChildEnd end;
    const bool started = RunCaptured(
        run, [&](std::string_view read) { bytes.append(read); }, nullptr, &end);
    if (atThree) {
        if (displaced >= 0) {
            ::dup3(displaced, 3, (threeFlags & FD_CLOEXEC) ? O_CLOEXEC : 0);
            ::close(displaced);
        } else {
            ::close(3);
        }
    }
    QVERIFY(started);
    std::fclose(inheritable);

    QCOMPARE(end.way, ChildEnd::Way::Exited);
    QCOMPARE(end.number, 0LL);
    // 4 is the folder ls itself opened to list it.
    QCOMPARE(Bytes(bytes), QByteArray("checked bytes\n0\n1\n2\n3\n4\n"));
    // A run without one passes none.
    run.passedDescriptor = -1;
    run.argv = {"ls", "/proc/self/fd"};
    bytes.clear();
    QVERIFY(RunCaptured(run, [&](std::string_view read) { bytes.append(read); }));
    QCOMPARE(Bytes(bytes), QByteArray("0\n1\n2\n3\n"));
}

void TestProcess::repeatedRunsLeakNothing()
{
    ScopedEnvironment scoped({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_LINES=50"});
    const int descriptors = OpenDescriptorCount();
    for (int run = 0; run < 5; ++run) {
        Capture capture = Run({FakeEncoderPath(), "clip.mkv"});
        QVERIFY(capture.started);
        QVERIFY(capture.bytes.find("encoded 100 frames, 23.87 fps") != std::string::npos);
    }
    QCOMPARE(OpenDescriptorCount(), descriptors);
    QTRY_COMPARE_WITH_TIMEOUT(int(ChildProcesses().size()), 0, 5000);
}

void TestProcess::childThatOutlivesItsOutputDoesNotHoldTheCall()
{
    const auto start = std::chrono::steady_clock::now();
    Capture capture = Run({"sh", "-c", "echo closing; exec >&- 2>&-; sleep 3"});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    QVERIFY(capture.started);
    QCOMPARE(Bytes(capture.bytes), QByteArray("closing\n"));
    // The end of the output ends the call, not the end of the child.
    QVERIFY2(seconds < 2.5, qPrintable(QString::number(seconds)));
    // It is reaped once it ends, so no zombie stays behind.
    QTRY_COMPARE_WITH_TIMEOUT(int(ChildProcesses().size()), 0, 10000);
}

void TestProcess::childOfAnEndedWorkerThreadLivesOnWithTheProgram()
{
    // Children die with the program that started them; the thread that
    // started one may end long before that, as a run task's worker does.
    Capture capture;
    std::thread worker([&capture] { capture = Run({"sh", "-c", "echo $$; exec >&- 2>&-; exec sleep 30"}); });
    worker.join();
    QVERIFY(capture.started);
    const int pid = std::stoi(capture.bytes);
    QTest::qWait(300);
    const bool livedOn = !ProcessEnded(pid);
    ::kill(pid, SIGKILL);
    QVERIFY2(livedOn, "the child ended with the thread that started it");
    QTRY_COMPARE_WITH_TIMEOUT(int(ChildProcesses().size()), 0, 5000);
}

void TestProcess::crashingChildEndsTheOutput()
{
    ScopedEnvironment scoped({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_CRASH=1"});
    Capture capture = Run({FakeEncoderPath(), "clip.mkv"});

    QVERIFY(capture.started);
    QVERIFY(capture.bytes.find("frames") != std::string::npos);
    QVERIFY(capture.bytes.find("encoded") == std::string::npos);
    QTRY_COMPARE_WITH_TIMEOUT(int(ChildProcesses().size()), 0, 5000);
}

void TestProcess::throwingReaderStillClosesAndReaps()
{
    ScopedEnvironment scoped({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_LINES=2000"});
    const int descriptors = OpenDescriptorCount();

    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             RunCaptured(ProcessRun{{FakeEncoderPath(), "clip.mkv"}, {}},
                                         [](std::string_view) { throw std::runtime_error("reader gave up"); }));

    QCOMPARE(OpenDescriptorCount(), descriptors);
    // With the read end closed the writer gets a broken pipe and ends.
    QTRY_COMPARE_WITH_TIMEOUT(int(ChildProcesses().size()), 0, 10000);
}

void TestProcess::priorityIsWhatTheChildGot()
{
    const std::vector<std::string> own = StatFields(ReadStat("/proc/thread-self/stat"));
    QVERIFY(own.size() > 41);

    // The child reports its own scheduling: policy (field 41) and nice value (field 19).
    Capture capture = Run({"cat", "/proc/self/stat"});
    QVERIFY(capture.started);
    const std::vector<std::string> child = StatFields(capture.bytes);
    QVERIFY(child.size() > 41);
    const int policy = std::stoi(child[41]);
    const int nice = std::stoi(child[19]);
    switch (capture.priority) {
    case ChildPriority::RealTime:
        QCOMPARE(policy, 2); // SCHED_RR
        break;
    case ChildPriority::RaisedNice:
        QCOMPARE(policy, 0);
        QVERIFY(nice < std::stoi(own[19]));
        break;
    case ChildPriority::Normal:
        QCOMPARE(policy, 0);
        QCOMPARE(nice, std::stoi(own[19]));
        break;
    case ChildPriority::Unknown:
        QFAIL("the child's priority was not read back");
    }

    // This program keeps the priority it had.
    const std::vector<std::string> after = StatFields(ReadStat("/proc/thread-self/stat"));
    QCOMPARE(after[41], own[41]);
    QCOMPARE(after[19], own[19]);
}

void TestProcess::endIsWhatTheSystemTold_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<bool>("started");
    QTest::addColumn<ChildEnd::Way>("way");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("detail");
    QTest::newRow("exit status 0") << QStringList{"sh", "-c", "exit 0"} << true << ChildEnd::Way::Exited << 0 << "";
    QTest::newRow("exit status 3") << QStringList{"sh", "-c", "exit 3"} << true << ChildEnd::Way::Exited << 3 << "";
    QTest::newRow("killed") << QStringList{"sh", "-c", "echo going; kill -KILL $$"} << true << ChildEnd::Way::Signalled
                            << int(SIGKILL) << "SIGKILL";
    QTest::newRow("crashed") << QStringList{"sh", "-c", "kill -SEGV $$"} << true << ChildEnd::Way::Signalled
                             << int(SIGSEGV) << "SIGSEGV";
    QTest::newRow("no such program") << QStringList{"/nonexistent/x264"} << false << ChildEnd::Way::NotStarted << 0
                                     << "No such file or directory";
    QTest::newRow("may not be run") << QStringList{"/etc/passwd"} << false << ChildEnd::Way::NotStarted << 0
                                    << "Permission denied";
}

void TestProcess::endIsWhatTheSystemTold()
{
    QFETCH(QStringList, argv);
    QFETCH(bool, started);
    QFETCH(ChildEnd::Way, way);
    QFETCH(int, number);
    QFETCH(QString, detail);
    QVERIFY(EarlierChildrenReaped());

    const Capture capture = RunToEnd(StdStrings(argv));

    QCOMPARE(capture.started, started);
    QCOMPARE(capture.end.way, way);
    QCOMPARE(capture.end.number, static_cast<long long>(number));
    QCOMPARE(QString::fromStdString(capture.end.detail), detail);
    QCOMPARE(int(ChildProcesses().size()), 0);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "TestProcess.moc"
