// One run at a time in a program folder: a run or a series holds the
// folder's run lock (x264/Run.lock) from its start to its end; a run that
// meets the lock of another program's run does not begin and names that
// program; a file at the lock's place that is no regular file is refused at
// once; a stop asked for while another program's run holds the folder leaves
// that run's encoder alone. The other program is played by a lock this test
// holds itself, which conflicts with the program's own as another process's would.
#include "bench/BenchmarkSession.h"
#include "bench/RunLock.h"
#include "bench/SeriesRunner.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

const std::string Label = "Test CPU @ 3.60GHz ( 4C / 8T )";
const std::string ReportName = "Test CPU @ 3.60GHz ( 4C - 8T ).txt";
const std::string LockFile(RunLockPath);

std::vector<std::string> Messages;

// A program folder with the fake encoder and an empty clip as the current
// directory, an earlier run's files in their places, and a session on a UI
// thread of the test's own.
class FolderSetup {
public:
    FolderSetup()
    {
        MakeProgramFolder(folder.path());
        WriteBytes(folder.file("x264/SVT_1080p50.mkv"), "");
        WriteBytes(folder.file(ReportName), "the earlier report");
        WriteBytes(folder.file("x264/Result.txt"), "the earlier result");
        OverrideProgramFolder(folder.path());
        SystemLabel = Label;
        LogicalCount = 8;
        OwnFps = 0;
        Messages.clear();
        session.encodeStarted = [this] { ++encodes; };
    }
    ~FolderSetup() { OverrideProgramFolder(""); }

    TempFolder folder;

private:
    CurrentDirectory currentDirectory_{folder.path()};

public:
    HeadlessUiThread ui;
    BenchmarkSession session{ui};
    int encodes = 0;
};

// Another program's hold on the folder, as this test's own lock.
ExclusiveFileLock::State LockStateNow() { return ExclusiveFileLock(LockFile).state(); }

class CheckingEvents : public SeriesEvents {
public:
    void cannotStart(const std::string& error) override { errors.push_back(error); }
    void runStarting(bool, int) override { seen.push_back(LockStateNow()); }
    void runFinished(bool, const RunRecord&, const RunOutcome&) override { seen.push_back(LockStateNow()); }

    std::vector<std::string> errors;
    std::vector<ExclusiveFileLock::State> seen;
};

} // namespace

class TestRunLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runWhileAnotherHoldsTheFolder();
    void seriesWhileAnotherHoldsTheFolder();
    void seriesHoldsTheFolderThroughout();
    void lockThatIsNoFile_data();
    void lockThatIsNoFile();
    void stopLeavesAnotherRunsEncoder();
};

void TestRunLock::initTestCase()
{
    SetMessageBoxHandler([](MessageKind, const std::string&, const std::string& text) { Messages.push_back(text); });
    // The fake encoder's switches come from the environment; none may leak in.
    UnsetFakeEncoderSwitches();
}

// The run does not begin: the message (the window's error box) names the
// program that holds the folder, the buttons are back, nothing is encoded
// and the earlier files stay. Once the other run has ended, a run goes through.
void TestRunLock::runWhileAnotherHoldsTheFolder()
{
    FolderSetup setup;
    {
        ExclusiveFileLock other(LockFile);
        QCOMPARE(other.state(), ExclusiveFileLock::State::Held);
        QVERIFY(!setup.session.run());
        QCOMPARE(Messages.size(), std::size_t(1));
        const std::string expected =
            "another run of the program is using this folder (pid " + std::to_string(::getpid()) + ")";
        QVERIFY2(Messages.front().find(expected) != std::string::npos, Messages.front().c_str());
        QCOMPARE(setup.encodes, 0);
        QCOMPARE(setup.session.button1().caption(), std::string("Start"));
        QVERIFY(setup.session.button1().enabled());
        QVERIFY(setup.session.button2().enabled());
        QVERIFY(!setup.session.outcome().finished);
        QCOMPARE(ReadBytes(setup.folder.file("x264/Result.txt")), std::string("the earlier result"));
        QCOMPARE(ReadBytes(setup.folder.file(ReportName)), std::string("the earlier report"));
    }
    Messages.clear();
    QVERIFY(setup.session.run());
    QCOMPARE(Messages, std::vector<std::string>{});
    QCOMPARE(setup.encodes, 1);
    // And the run let go of the folder at its end.
    QCOMPARE(LockStateNow(), ExclusiveFileLock::State::Held);
}

// A series does not begin either, and makes no folder for its runs.
void TestRunLock::seriesWhileAnotherHoldsTheFolder()
{
    FolderSetup setup;
    ExclusiveFileLock other(LockFile);
    CheckingEvents events;
    const SeriesResult result =
        RunSeriesOfRuns(setup.session, SeriesPlan{.runs = 2, .warmUps = 1}, SystemConditions{}, events);
    QVERIFY(!result.started);
    QCOMPARE(events.errors.size(), std::size_t(1));
    QVERIFY2(events.errors.front().find("another run of the program is using this folder (pid ") != std::string::npos,
             events.errors.front().c_str());
    QCOMPARE(setup.encodes, 0);
    for (const std::string& name : FileNames(setup.folder.path()))
        QVERIFY2(name.rfind(".series-", 0) != 0, name.c_str());
}

// From the first run's start to the last run's end, and between the runs,
// no other program could take the folder.
void TestRunLock::seriesHoldsTheFolderThroughout()
{
    FolderSetup setup;
    CheckingEvents events;
    const SeriesResult result =
        RunSeriesOfRuns(setup.session, SeriesPlan{.runs = 2, .warmUps = 1}, SystemConditions{}, events);
    QVERIFY(result.stored);
    QCOMPARE(events.seen.size(), std::size_t(6));
    for (const ExclusiveFileLock::State state : events.seen)
        QCOMPARE(state, ExclusiveFileLock::State::HeldElsewhere);
    QCOMPARE(LockStateNow(), ExclusiveFileLock::State::Held);
}

// Something at the lock's place that is no regular file: refused at once
// (a FIFO is never waited on), saying why, and left as it is.
void TestRunLock::lockThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << "fifo"
                            << "it is not a regular file";
    QTest::newRow("a link") << "link"
                            << "it is a link";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
}

void TestRunLock::lockThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    FolderSetup setup;
    const std::string lock = setup.folder.file(LockFile);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(lock.c_str(), 0600), 0);
    else if (kind == "link")
        fs::create_symlink(setup.folder.file("elsewhere"), lock);
    else
        fs::create_directory(lock);

    QVERIFY(!setup.session.run());
    QCOMPARE(Messages.size(), std::size_t(1));
    QVERIFY2(Messages.front().find("the run lock \"" + fs::canonical(setup.folder.path()).string() + "/" + LockFile +
                                   "\" cannot be used: " + reason.toStdString()) != std::string::npos,
             Messages.front().c_str());
    QCOMPARE(setup.encodes, 0);
    QVERIFY(!fs::exists(setup.folder.file("elsewhere")));
    struct stat info {};
    QCOMPARE(::lstat(lock.c_str(), &info), 0);
    QVERIFY(kind == "fifo" ? S_ISFIFO(info.st_mode) : kind == "link" ? S_ISLNK(info.st_mode) : S_ISDIR(info.st_mode));
}

// Ctrl-C in a program whose run has not begun (it is still probing the
// machine, say) while another program's run encodes: the other encoder goes
// on. Without a run in the folder, a stop still ends an encoder that an
// earlier start left behind.
void TestRunLock::stopLeavesAnotherRunsEncoder()
{
    FolderSetup setup;
    QProcess encoder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAKE_X264_HANG", "1");
    encoder.setProcessEnvironment(environment);
    encoder.setWorkingDirectory(QString::fromStdString(setup.folder.path()));
    encoder.start(QString::fromStdString(setup.folder.file(std::string(EncoderPath))),
                  {"--demuxer-threads", "8", "-o", "/dev/null", QString::fromStdString(std::string(ClipPath))});
    QVERIFY(encoder.waitForStarted());
    {
        ExclusiveFileLock other(LockFile);
        setup.session.requestStop();
        QVERIFY2(!encoder.waitForFinished(1000), "the other run's encoder was stopped");
    }
    setup.session.requestStop();
    QVERIFY2(encoder.waitForFinished(20000), "the encoder left behind was not stopped");
}

QTEST_GUILESS_MAIN(TestRunLock)
#include "TestRunLock.moc"
