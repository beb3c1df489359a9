#include "platform/process/Process.h"

#include "support/OtherUser.h"
#include "support/TempFolder.h"

#include <QProcess>
#include <QtTest/QTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// A copy of the fake encoder under a name of the test's choosing, hanging
// after its first progress updates until something kills it. The names are
// the test's own, so no other program's processes are touched.
class HangingProcess {
public:
    HangingProcess(const TempFolder& folder, const std::string& fileName) : path_(folder.file(fileName))
    {
        fs::copy_file(FakeEncoderPath(), path_);
        thread_ = std::thread([this] {
            RunCaptured(ProcessRun{{path_, "clip.mkv"}, {}}, [this](std::string_view bytes) {
                std::lock_guard lock(mutex_);
                output_.append(bytes);
            });
            ended_ = true;
        });
    }

    ~HangingProcess()
    {
        // Whatever the test found, the process must not outlive it.
        if (!ended_)
            KillProcess(fs::path(path_).filename().string());
        thread_.join();
    }

    // True once the program runs the fake encoder's code (past exec), which
    // shows in its first progress update.
    bool running()
    {
        std::lock_guard lock(mutex_);
        return output_.find("frames") != std::string::npos;
    }
    bool ended() const { return ended_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::string output_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// A hanging copy of the fake encoder started by other means than the
// process runner, as another program, another terminal or an earlier start of
// this program would start it: `argv0` is the name it is started under,
// `program` the file it runs, `folder` its current directory.
class ForeignProcess {
public:
    ForeignProcess(const std::string& program, const std::string& argv0, const std::string& folder, unsigned userId = 0)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setWorkingDirectory(QString::fromStdString(folder));
        if (userId != 0)
            process_.setChildProcessModifier([userId] {
                if (::setgid(userId) != 0 || ::setuid(userId) != 0)
                    ::_exit(126);
            });
        // exec -a: the name it runs under differs from its file, as the adapter's stock encoder does.
        process_.start("bash", {"-c", "exec -a \"$0\" \"$1\" clip.mkv", QString::fromStdString(argv0),
                                QString::fromStdString(program)});
    }
    ~ForeignProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    bool running()
    {
        const QDeadlineTimer deadline(10000);
        while (!output_.contains("frames") && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(50);
            output_ += process_.readAll();
        }
        return output_.contains("frames") && process_.state() == QProcess::Running;
    }
    bool ended() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(0); }
    bool endsSoon() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(10000); }

private:
    QProcess process_;
    QByteArray output_;
};

// A program folder with a copy of the fake encoder as its x264/x264, and
// another folder with a copy named x264 that is none of ours.
struct TwoFolders {
    TwoFolders()
    {
        fs::create_directories(ours.file("x264"));
        fs::copy_file(FakeEncoderPath(), encoder());
        fs::copy_file(FakeEncoderPath(), otherEncoder());
        // The other user may reach both files.
        fs::permissions(ours.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(ours.file("x264"), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(other.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    std::string encoder() const { return ours.file("x264/x264"); }
    std::string otherEncoder() const { return other.file("x264"); }

    TempFolder ours;
    TempFolder other;
};

} // namespace

class TestKillProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesTheWholeNameIgnoringCase_data();
    void matchesTheWholeNameIgnoringCase();
    void deletedProgramFileIsStillFound();
    void ownProcessIsSpared();
    void nothingMatchingDoesNothing();
    void onlyOurOwnEncodersAreStopped();
    void encoderLeftBehindIsStopped_data();
    void encoderLeftBehindIsStopped();
    void otherUsersEncoderSurvives();
};

void TestKillProcess::initTestCase()
{
    qputenv("FAKE_X264_HANG", "1");
    qputenv("FAKE_X264_IGNORE_INPUT", "1");
}

void TestKillProcess::matchesTheWholeNameIgnoringCase_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("killName");
    QTest::addColumn<bool>("killed");
    QTest::newRow("same name") << "tachyra-kill-a"
                               << "tachyra-kill-a" << true;
    QTest::newRow("other letter case") << "Tachyra-Kill-B"
                                       << "tachyra-KILL-b" << true;
    QTest::newRow("longer than a command name") << "tachyra-kill-long-file-name"
                                                << "TACHYRA-KILL-LONG-FILE-NAME" << true;
    QTest::newRow("name only begins with it") << "tachyra-kill-c.exe"
                                              << "tachyra-kill-c" << false;
    QTest::newRow("name only contains it") << "my-tachyra-kill-d"
                                           << "tachyra-kill-d" << false;
    QTest::newRow("name longer than the file") << "tachyra-kill-e"
                                               << "tachyra-kill-e.exe" << false;
}

void TestKillProcess::matchesTheWholeNameIgnoringCase()
{
    QFETCH(QString, fileName);
    QFETCH(QString, killName);
    QFETCH(bool, killed);
    TempFolder folder;
    HangingProcess process(folder, fileName.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(process.running(), 10000);

    KillProcess(killName.toStdString());

    if (killed) {
        // The end of its output is what lets the pending capture return.
        QTRY_VERIFY_WITH_TIMEOUT(process.ended(), 10000);
    } else {
        QTest::qWait(300);
        QVERIFY(!process.ended());
    }
}

void TestKillProcess::deletedProgramFileIsStillFound()
{
    TempFolder folder;
    HangingProcess process(folder, "tachyra-kill-deleted");
    QTRY_VERIFY_WITH_TIMEOUT(process.running(), 10000);
    fs::remove(process.path());

    KillProcess("tachyra-kill-deleted");

    QTRY_VERIFY_WITH_TIMEOUT(process.ended(), 10000);
}

void TestKillProcess::ownProcessIsSpared()
{
    TempFolder folder;
    HangingProcess process(folder, "TestKillProcess");
    QTRY_VERIFY_WITH_TIMEOUT(process.running(), 10000);

    // The child shares this test's name; only the child goes.
    KillProcess("testkillprocess");

    QTRY_VERIFY_WITH_TIMEOUT(process.ended(), 10000);
}

void TestKillProcess::nothingMatchingDoesNothing()
{
    TempFolder folder;
    HangingProcess process(folder, "tachyra-kill-f");
    QTRY_VERIFY_WITH_TIMEOUT(process.running(), 10000);

    KillProcess("");
    KillProcess("tachyra-no-such-process");

    QTest::qWait(300);
    QVERIFY(!process.ended());
}

// A user's own encode in another terminal, from another folder, is no
// encoder of ours: stopping ours leaves it running.
void TestKillProcess::onlyOurOwnEncodersAreStopped()
{
    TwoFolders folders;
    ForeignProcess users(folders.otherEncoder(), folders.otherEncoder(), folders.other.path());
    QVERIFY(users.running());
    ForeignProcess byName(folders.otherEncoder(), "x264", folders.other.path());
    QVERIFY(byName.running());
    TempFolder runs;
    HangingProcess ours(runs, "x264");
    QTRY_VERIFY_WITH_TIMEOUT(ours.running(), 10000);

    KillProcess(folders.encoder());

    QTRY_VERIFY_WITH_TIMEOUT(ours.ended(), 10000);
    QTest::qWait(300);
    QVERIFY(!users.ended());
    QVERIFY(!byName.ended());
}

void TestKillProcess::encoderLeftBehindIsStopped_data()
{
    QTest::addColumn<QString>("started"); // how the encoder was started
    QTest::addColumn<bool>("ours");
    QTest::newRow("the folder's encoder itself") << "encoder" << true;
    QTest::newRow("run as x264/x264 from the folder, as the adapter runs the stock encoder") << "adapter" << true;
    QTest::newRow("run as x264/x264 from another folder") << "adapter elsewhere" << false;
}

// An encoder of this folder that no start of this process recorded, as an
// earlier start may have left one, is stopped all the same.
void TestKillProcess::encoderLeftBehindIsStopped()
{
    QFETCH(QString, started);
    QFETCH(bool, ours);
    TwoFolders folders;
    // A program folder of another copy of the program, with an encoder of its own.
    TempFolder elsewhere;
    fs::create_directories(elsewhere.file("x264"));
    fs::copy_file(FakeEncoderPath(), elsewhere.file("x264/x264"));
    std::unique_ptr<ForeignProcess> process;
    if (started == "encoder")
        process = std::make_unique<ForeignProcess>(folders.encoder(), folders.encoder(), folders.other.path());
    else if (started == "adapter")
        process = std::make_unique<ForeignProcess>(folders.otherEncoder(), "x264/x264", folders.ours.path());
    else
        process = std::make_unique<ForeignProcess>(folders.otherEncoder(), "x264/x264", elsewhere.path());
    QVERIFY(process->running());

    KillProcess(folders.encoder());

    if (ours) {
        QVERIFY(process->endsSoon());
    } else {
        QTest::qWait(300);
        QVERIFY(!process->ended());
    }
}

// Another user's process, even one that runs this very folder's encoder, is theirs.
void TestKillProcess::otherUsersEncoderSurvives()
{
    if (::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    TwoFolders folders;
    ForeignProcess theirs(folders.encoder(), folders.encoder(), "/", OtherUserId);
    QVERIFY(theirs.running());

    KillProcess(folders.encoder());

    QTest::qWait(300);
    QVERIFY(!theirs.ended());
}

QTEST_GUILESS_MAIN(TestKillProcess)
#include "TestKillProcess.moc"
