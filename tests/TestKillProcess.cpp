#include "platform/Process.h"

#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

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
    QTest::newRow("same name") << "tachyra-kill-a" << "tachyra-kill-a" << true;
    QTest::newRow("other letter case") << "Tachyra-Kill-B" << "tachyra-KILL-b" << true;
    QTest::newRow("longer than a command name") << "tachyra-kill-long-file-name" << "TACHYRA-KILL-LONG-FILE-NAME"
                                                << true;
    QTest::newRow("name only begins with it") << "tachyra-kill-c.exe" << "tachyra-kill-c" << false;
    QTest::newRow("name only contains it") << "my-tachyra-kill-d" << "tachyra-kill-d" << false;
    QTest::newRow("name longer than the file") << "tachyra-kill-e" << "tachyra-kill-e.exe" << false;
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

QTEST_GUILESS_MAIN(TestKillProcess)
#include "TestKillProcess.moc"
