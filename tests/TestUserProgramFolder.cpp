// The user's own program folder of an installed program: what its first start
// lays out, what a later start keeps or mends, the clip made by the clip tool
// (progress, failure, cancel), the check of every clip it uses, one first
// start at a time, and whole tachyra-cli runs from an installed layout (also
// one killed while it makes the clip). Also the --version of every program.
#include "common/Settings.h"
#include "common/Sha256.h"
#include "platform/files/UserProgramFolder.h"
#include "support/CliProgramFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

void WriteScript(const std::string& path, const std::string& body)
{
    WriteBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A stand-in for the clip tool: "frame N of 3" lines, then the clip
// ($2, after --progress), unless told otherwise by the file beside it.
const char* const ClipToolBody =
    "[ \"$1\" = --progress ] || exit 9\n"
    "here=$(dirname \"$0\")\n"
    "echo $$ > \"$here/pid\"\n"
    "if [ -f \"$here/fail\" ]; then echo 'ffmpeg: no such filter' >&2; exit 1; fi\n"
    // An unfinished file under a fresh name, and then a wait that only a
    // signal ends (the process itself, so that its end shows).
    "if [ -f \"$here/park\" ]; then echo 'frame 1 of 3'; : > \"$2.a1b2c3.part\"; exec sleep 60; fi\n"
    "if [ -f \"$here/slow\" ]; then echo 'frame 1 of 3'; sleep 2; fi\n"
    // An unfinished file, and a tool that SIGTERM does not end: only SIGKILL
    // does, and its file stays behind it.
    "if [ -f \"$here/litter\" ]; then trap '' TERM; : > \"$2.a1b2c3.part\"; echo 'frame 1 of 3'; exec sleep 60; fi\n"
    "if [ -f \"$here/wrong\" ]; then echo 'frame 3 of 3'; printf wrong > \"$2\"; exit 0; fi\n"
    // A part of the tool that SIGTERM does not stop, there before the first
    // progress line.
    "if [ -f \"$here/stubborn\" ]; then (trap '' TERM; echo 'frame 1 of 3'; exec sleep 60) & wait; fi\n"
    "echo 'frame 1 of 3'\n"
    "if [ -f \"$here/hang\" ]; then sleep 60; fi\n"
    "echo 'frame 3 of 3'\n"
    "printf clip > \"$2\"\n"
    "echo ran >> \"$here/runs\"\n";

// An installation under `root`: bin/, share/tachyra/x264/Readme.txt and
// libexec/tachyra/ with the adapter (here the fake encoder) and the clip tool.
InstalledFiles MakeInstallation(const std::string& root)
{
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/share/tachyra/x264");
    fs::create_directories(root + "/libexec/tachyra");
    WriteBytes(root + "/share/tachyra/x264/Readme.txt", "installed information text\r\n");
    fs::copy_file(FakeEncoderPath(), root + "/libexec/tachyra/x264");
    WriteScript(root + "/libexec/tachyra/make-clip", ClipToolBody);
    InstalledFiles files;
    files.adapter = root + "/libexec/tachyra/x264";
    files.readme = root + "/share/tachyra/x264/Readme.txt";
    files.clipTool = root + "/libexec/tachyra/make-clip";
    return files;
}

bool IsLinkTo(const std::string& link, const std::string& target)
{
    std::error_code error;
    return fs::is_symlink(link, error) && fs::read_symlink(link, error) == target;
}

// The tests' reference clip is the four bytes "clip".
std::string CheckTestClip(const std::string& clip, const std::string&)
{
    const std::string bytes = ReadBytes(clip);
    return bytes == "clip" ? std::string() : "its bytes are \"" + bytes + "\"";
}

std::string ClipToolFile(const InstalledFiles& files, const std::string& name)
{
    return fs::path(files.clipTool).parent_path().string() + "/" + name;
}

// A process that has ended (or is a zombie).
bool ProcessGone(int pid)
{
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

int ClipToolRuns(const InstalledFiles& files)
{
    const std::string runs = fs::path(files.clipTool).parent_path().string() + "/runs";
    return fs::exists(runs) ? static_cast<int>(ReadBytes(runs).size() / 4) : 0;
}

// A link at `link` to `target`, owned by user 65534.
bool PlantLinkOfOtherUser(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0 && ::lchown(link.c_str(), 65534, 65534) == 0;
}

// Everything below `folder`, and it, handed to user 65534.
bool GiveTreeToOtherUser(const std::string& folder)
{
    bool given = ::lchown(folder.c_str(), 65534, 65534) == 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        given = given && ::lchown(entry.path().c_str(), 65534, 65534) == 0;
    return given;
}

} // namespace

class TestUserProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void firstStartLaysOutTheFolder();
    void laterStartKeepsOrMends_data();
    void laterStartKeepsOrMends();
    void clipFromTheFirstSharedCopy();
    void clipToolFailure();
    void cancelStopsTheClipTool_data();
    void cancelStopsTheClipTool();
    void cancelTheClipTool();
    void clipThatIsNotTheReference_data();
    void clipThatIsNotTheReference();
    void madeClipThatIsNotTheReference();
    void sharedCopyOthersMayChange_data();
    void sharedCopyOthersMayChange();
    void oneFirstStartAtATime();
    void lockThatIsNoFile_data();
    void lockThatIsNoFile();
    void folderPath_data();
    void folderPath();
    void installedCliRunsInTheUsersFolder();
    void anotherUsersFolderRefused_data();
    void anotherUsersFolderRefused();
    void killedFirstStartStartsAgain_data();
    void killedFirstStartStartsAgain();
    void versionOption_data();
    void versionOption();
};

void TestUserProgramFolder::firstStartLaysOutTheFolder()
{
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    const std::string folder = root.file("home/.local/share/tachyra");
    QList<QPair<int, int>> progress;
    const PrepareResult result = PrepareUserProgramFolder(
        files, folder,
        [&](int done, int total) {
        if (progress.isEmpty() || progress.last() != qMakePair(done, total))
            progress.append({done, total});
        return true;
        },
        CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Ready);
    QVERIFY(result.madeClip);
    QVERIFY(IsLinkTo(folder + "/x264/x264", files.adapter));
    QVERIFY(IsLinkTo(folder + "/x264/Readme.txt", files.readme));
    QCOMPARE(ReadBytes(folder + "/x264/SVT_1080p50.mkv"), std::string("clip"));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), qMakePair(3, 3));

    // The next start finds everything in place and makes nothing.
    const PrepareResult again = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(again.outcome, PrepareOutcome::Ready);
    QVERIFY(!again.madeClip);
    QCOMPARE(ClipToolRuns(files), 1);
}

void TestUserProgramFolder::laterStartKeepsOrMends_data()
{
    QTest::addColumn<QString>("name");   // the file in x264/
    QTest::addColumn<QString>("before"); // "link elsewhere", "dangling link", "own file"
    QTest::addColumn<bool>("relinked");
    QTest::newRow("adapter linked elsewhere") << "x264"
                                              << "link elsewhere" << true;
    QTest::newRow("adapter link gone stale") << "x264"
                                             << "dangling link" << true;
    QTest::newRow("the user's own encoder") << "x264"
                                            << "own file" << false;
    QTest::newRow("text linked elsewhere") << "Readme.txt"
                                           << "link elsewhere" << true;
    QTest::newRow("the user's own text") << "Readme.txt"
                                         << "own file" << false;
}

void TestUserProgramFolder::laterStartKeepsOrMends()
{
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(bool, relinked);
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    const std::string folder = root.file("user");
    fs::create_directories(folder + "/x264");
    WriteBytes(folder + "/x264/SVT_1080p50.mkv", "clip");
    const std::string path = folder + "/x264/" + name.toStdString();
    WriteBytes(root.file("elsewhere"), "old");
    if (before == "link elsewhere")
        fs::create_symlink(root.file("elsewhere"), path);
    else if (before == "dangling link")
        fs::create_symlink(root.file("gone"), path);
    else
        WriteBytes(path, "mine");

    QCOMPARE(PrepareUserProgramFolder(files, folder, {}, CheckTestClip).outcome, PrepareOutcome::Ready);
    const std::string target = name == "x264" ? files.adapter : files.readme;
    QCOMPARE(IsLinkTo(path, target), relinked);
    if (!relinked)
        QCOMPARE(ReadBytes(path), std::string("mine"));
    QCOMPARE(ClipToolRuns(files), 0);
}

void TestUserProgramFolder::clipFromTheFirstSharedCopy()
{
    TempFolder root;
    InstalledFiles files = MakeInstallation(root.file("usr"));
    fs::create_directories(root.file("second"));
    WriteBytes(root.file("second/SVT_1080p50.mkv"), "clip");
    files.sharedClips = {root.file("first/SVT_1080p50.mkv"), root.file("second/SVT_1080p50.mkv")};
    const std::string folder = root.file("user");
    // A link to a shared copy that has gone since is replaced as well.
    fs::create_directories(folder + "/x264");
    fs::create_symlink(root.file("removed.mkv"), folder + "/x264/SVT_1080p50.mkv");

    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Ready);
    QVERIFY(!result.madeClip);
    QVERIFY(IsLinkTo(folder + "/x264/SVT_1080p50.mkv", files.sharedClips[1]));
    QCOMPARE(ClipToolRuns(files), 0);
}

void TestUserProgramFolder::clipToolFailure()
{
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    WriteBytes(root.file("usr/libexec/tachyra/fail"), "");
    const std::string folder = root.file("user");
    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Failed);
    QVERIFY2(result.error.find("could not be made") != std::string::npos, result.error.c_str());
    QVERIFY2(result.error.find("ffmpeg: no such filter") != std::string::npos, result.error.c_str());
    QVERIFY(!fs::exists(folder + "/x264/SVT_1080p50.mkv"));

    // Without the tool at all.
    InstalledFiles noTool = files;
    noTool.clipTool = root.file("usr/libexec/tachyra/missing");
    QCOMPARE(PrepareUserProgramFolder(noTool, folder, {}, CheckTestClip).outcome, PrepareOutcome::Failed);
}

void TestUserProgramFolder::cancelStopsTheClipTool_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("a sleeping child") << "hang";
    QTest::newRow("a child that ignores SIGTERM") << "stubborn";
    QTest::newRow("a tool killed with its unfinished file") << "litter";
}

void TestUserProgramFolder::cancelStopsTheClipTool()
{
    QFETCH(QString, mode);
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    WriteBytes(root.file("usr/libexec/tachyra/" + mode.toStdString()), "");
    QElapsedTimer timer;
    timer.start();
    const PrepareResult result = PrepareUserProgramFolder(
        files, root.file("user"), [](int done, int) { return done < 1; }, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Cancelled);
    // The tool's sleeping child went with it: its pipe closed long before the minute.
    QVERIFY2(timer.elapsed() < 30000, "the clip tool was not stopped");
    QVERIFY(!fs::exists(root.file("user/x264/SVT_1080p50.mkv")));
    // Nothing unfinished is left, whatever the tool did.
    for (const std::string& name : FileNames(root.file("user/x264")))
        QVERIFY2(name.find(".part") == std::string::npos, name.c_str());
}

// The clip tool itself (tools/make-clip.sh and Debian's ffmpeg), cancelled
// once it has begun: the program's signals end it, and no unfinished file of
// the clip's size is left in the folder.
void TestUserProgramFolder::cancelTheClipTool()
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        QSKIP("/usr/bin/ffmpeg is not installed");
    TempFolder root;
    InstalledFiles files = MakeInstallation(root.file("usr"));
    files.clipTool = TACHYRA_SOURCE_DIR "/tools/make-clip.sh";
    const PrepareResult result = PrepareUserProgramFolder(
        files, root.file("user"), [](int done, int) { return done < 2; }, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Cancelled);
    QVERIFY(!fs::exists(root.file("user/x264/SVT_1080p50.mkv")));
    for (const std::string& name : FileNames(root.file("user/x264")))
        QVERIFY2(name.find(".part") == std::string::npos, name.c_str());
}

// Every clip the first start uses is checked: a shared copy that is not the
// reference is never linked, and a clip in the folder that is not is replaced.
void TestUserProgramFolder::clipThatIsNotTheReference_data()
{
    QTest::addColumn<QString>("before"); // what x264/SVT_1080p50.mkv is before the start
    QTest::addColumn<bool>("sharedIsReference");
    QTest::addColumn<bool>("linked"); // it ends as a link to the second shared copy
    QTest::newRow("shared copy not the reference: made instead") << "none" << false << false;
    QTest::newRow("an old clip in the folder: replaced by the shared copy") << "wrong file" << true << true;
    QTest::newRow("an old clip in the folder: made again") << "wrong file" << false << false;
    QTest::newRow("a link to a shared copy that changed: made instead") << "link to shared" << false << false;
}

void TestUserProgramFolder::clipThatIsNotTheReference()
{
    QFETCH(QString, before);
    QFETCH(bool, sharedIsReference);
    QFETCH(bool, linked);
    TempFolder root;
    InstalledFiles files = MakeInstallation(root.file("usr"));
    fs::create_directories(root.file("first"));
    fs::create_directories(root.file("second"));
    WriteBytes(root.file("first/SVT_1080p50.mkv"), "wrong");
    WriteBytes(root.file("second/SVT_1080p50.mkv"), sharedIsReference ? "clip" : "wrong");
    files.sharedClips = {root.file("first/SVT_1080p50.mkv"), root.file("second/SVT_1080p50.mkv")};
    const std::string folder = root.file("user");
    const std::string clip = folder + "/x264/SVT_1080p50.mkv";
    fs::create_directories(folder + "/x264");
    if (before == "wrong file")
        WriteBytes(clip, "an old clip");
    else if (before == "link to shared")
        fs::create_symlink(files.sharedClips[1], clip);

    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Ready);
    QCOMPARE(IsLinkTo(clip, files.sharedClips[1]), linked);
    QCOMPARE(result.madeClip, !linked);
    QCOMPARE(ReadBytes(clip), std::string("clip"));
    QVERIFY2(result.notice.find("\"" + files.sharedClips[0] + "\" of the test clip is not the reference clip") !=
                 std::string::npos,
             result.notice.c_str());
    if (before == "wrong file")
        QVERIFY2(result.notice.find("was not the reference clip (its bytes are \"an old clip\"); it is replaced") !=
                     std::string::npos,
                 result.notice.c_str());
    // The shared copies stay as they were.
    QCOMPARE(ReadBytes(files.sharedClips[0]), std::string("wrong"));
}

// A shared copy that another user owns or may change (or whose folder they
// may write to) is never linked, also when it is the reference now: that
// user could change it after every check. The clip is made instead; a link
// to such a copy from an earlier start is replaced.
void TestUserProgramFolder::sharedCopyOthersMayChange_data()
{
    QTest::addColumn<QString>("copy"); // how the shared copy is open to another user
    QTest::addColumn<bool>("linkedBefore");
    QTest::addColumn<QString>("why");
    QTest::newRow("another user's copy") << "owner" << false << "belongs to user 65534";
    QTest::newRow("a copy all may write") << "mode" << false << "may be changed by other users (mode 0666)";
    QTest::newRow("in a folder all may write") << "folder" << false << "may be changed by other users (mode 0777)";
    QTest::newRow("in another user's folder") << "folder's owner" << false << "belongs to user 65534";
    QTest::newRow("linked by an earlier start") << "owner" << true << "belongs to user 65534";
}

void TestUserProgramFolder::sharedCopyOthersMayChange()
{
    QFETCH(QString, copy);
    QFETCH(bool, linkedBefore);
    QFETCH(QString, why);
    TempFolder root;
    InstalledFiles files = MakeInstallation(root.file("usr"));
    const std::string shared = root.file("shared/tachyra/x264");
    fs::create_directories(shared);
    WriteBytes(shared + "/SVT_1080p50.mkv", "clip");
    if (copy == "owner")
        QCOMPARE(::chown((shared + "/SVT_1080p50.mkv").c_str(), 65534, 65534), 0);
    else if (copy == "mode")
        QCOMPARE(::chmod((shared + "/SVT_1080p50.mkv").c_str(), 0666), 0);
    else if (copy == "folder")
        QCOMPARE(::chmod(shared.c_str(), 0777), 0);
    else
        QCOMPARE(::chown(shared.c_str(), 65534, 65534), 0);
    files.sharedClips = {shared + "/SVT_1080p50.mkv"};
    const std::string folder = root.file("user");
    const std::string clip = folder + "/x264/SVT_1080p50.mkv";
    if (linkedBefore) {
        fs::create_directories(folder + "/x264");
        fs::create_symlink(files.sharedClips[0], clip);
    }

    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Ready);
    QVERIFY(!fs::is_symlink(clip));
    QVERIFY(result.madeClip);
    QCOMPARE(ReadBytes(clip), std::string("clip"));
    const std::string notice =
        linkedBefore ? "The test clip \"" + clip + "\" is not safe to use ("
                     : "The shared copy \"" + files.sharedClips[0] + "\" of the test clip is not safe to use (";
    QVERIFY2(result.notice.find(notice) != std::string::npos, result.notice.c_str());
    QVERIFY2(result.notice.find(why.toStdString()) != std::string::npos, result.notice.c_str());
    QCOMPARE(ReadBytes(files.sharedClips[0]), std::string("clip"));
}

// A clip tool that makes another clip (another ffmpeg or x264) leaves no clip
// to run on, and says why.
void TestUserProgramFolder::madeClipThatIsNotTheReference()
{
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    WriteBytes(ClipToolFile(files, "wrong"), "");
    const std::string folder = root.file("user");
    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Failed);
    QVERIFY2(result.error.find("not the reference clip (its bytes are \"wrong\")") != std::string::npos,
             result.error.c_str());
    QVERIFY2(result.error.find("Debian 12's ffmpeg and x264") != std::string::npos, result.error.c_str());
    QVERIFY(!fs::exists(folder + "/x264/SVT_1080p50.mkv"));
}

// Two first starts at once: the second waits, says so, and takes the first
// one's clip; the tool runs once. Meanwhile a run would be refused.
// Something other than a file at the lock is refused, never waited on: a
// FIFO there would hold every start and every run.
void TestUserProgramFolder::lockThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "a FIFO";
    QTest::newRow("a folder") << "a folder";
    QTest::newRow("a link") << "a link";
}

void TestUserProgramFolder::lockThatIsNoFile()
{
    QFETCH(QString, kind);
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    const std::string folder = root.file("user");
    const std::string lock = folder + "/x264/SVT_1080p50.mkv.lock";
    fs::create_directories(folder + "/x264");
    if (kind == "a FIFO")
        QCOMPARE(::mkfifo(lock.c_str(), 0600), 0);
    else if (kind == "a folder")
        fs::create_directory(lock);
    else
        fs::create_symlink(root.file("elsewhere"), lock);

    const std::string expected = "the lock \"" + lock + "\" of the first start is " + kind.toStdString() +
                                 ", not the file that the program makes there. Remove it and start again";
    QCOMPARE(LookAtClipLock(lock).problem, expected);
    QVERIFY(!ClipBeingMade(lock));
    const PrepareResult result = PrepareUserProgramFolder(files, folder, {}, CheckTestClip);
    QCOMPARE(result.outcome, PrepareOutcome::Failed);
    QCOMPARE(result.error, expected);
    QCOMPARE(ClipToolRuns(files), 0);
}

void TestUserProgramFolder::oneFirstStartAtATime()
{
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    WriteBytes(ClipToolFile(files, "slow"), "");
    const std::string folder = root.file("user");
    PrepareResult first;
    std::thread firstStart([&] { first = PrepareUserProgramFolder(files, folder, {}, CheckTestClip); });
    // The second starts once the first one's tool runs.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(ClipToolFile(files, "pid")), 10000);
    QVERIFY(ClipBeingMade(folder + "/x264/SVT_1080p50.mkv.lock"));
    std::atomic<int> waits{0};
    const PrepareResult second = PrepareUserProgramFolder(
        files, folder,
        [&](int done, int total) {
        if (done == WaitingForAnotherStart && total == 0)
            ++waits;
        return true;
        },
        CheckTestClip);
    firstStart.join();
    QCOMPARE(first.outcome, PrepareOutcome::Ready);
    QVERIFY(first.madeClip);
    QCOMPARE(second.outcome, PrepareOutcome::Ready);
    QVERIFY(!second.madeClip);
    QVERIFY(waits > 0);
    QCOMPARE(ClipToolRuns(files), 1);
    QCOMPARE(ReadBytes(folder + "/x264/SVT_1080p50.mkv"), std::string("clip"));
    QVERIFY(!ClipBeingMade(folder + "/x264/SVT_1080p50.mkv.lock"));

    // A wait can be given up.
    WriteBytes(folder + "/x264/SVT_1080p50.mkv", "an old clip");
    std::thread again([&] { first = PrepareUserProgramFolder(files, folder, {}, CheckTestClip); });
    QTRY_VERIFY_WITH_TIMEOUT(ClipBeingMade(folder + "/x264/SVT_1080p50.mkv.lock"), 10000);
    const PrepareResult given = PrepareUserProgramFolder(
        files, folder, [](int done, int) { return done != WaitingForAnotherStart; }, CheckTestClip);
    again.join();
    QCOMPARE(given.outcome, PrepareOutcome::Cancelled);
    QCOMPARE(first.outcome, PrepareOutcome::Ready);
}

void TestUserProgramFolder::folderPath_data()
{
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("data home") << QByteArray("/data") << QByteArray("/home/u") << "/data/tachyra";
    QTest::newRow("default") << QByteArray() << QByteArray("/home/u") << "/home/u/.local/share/tachyra";
    QTest::newRow("relative data home ignored")
        << QByteArray("data") << QByteArray("/home/u") << "/home/u/.local/share/tachyra";
}

void TestUserProgramFolder::folderPath()
{
    QFETCH(QByteArray, dataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    std::string path;
    {
        // The earlier HOME and XDG_DATA_HOME come back at the end of the block.
        ScopedEnvironment environment({"HOME=" + home.toStdString(), "XDG_DATA_HOME=" + dataHome.toStdString()});
        if (dataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        path = UserProgramFolderPath();
    }
    QCOMPARE(QString::fromStdString(path), expected);
}

void TestUserProgramFolder::installedCliRunsInTheUsersFolder()
{
    TempFolder root;
    MakeInstallation(root.file("usr"));
    const std::string staged = std::string(TACHYRA_STAGE_DIR) + "/tachyra-cli";
    QVERIFY2(fs::exists(staged), "tachyra-cli has not been built");
    fs::copy_file(staged, root.file("usr/bin/tachyra-cli"));
    fs::create_directories(root.file("home"));
    fs::create_directories(root.file("work"));

    auto run = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys())
            if (name.startsWith("FAKE_X264_") || name.startsWith("XDG_"))
                env.remove(name);
        env.insert("HOME", QString::fromStdString(root.file("home")));
        env.insert("XDG_DATA_DIRS", QString::fromStdString(root.file("no-shared-copy")));
        // The stand-in tool's clip is the reference here.
        env.insert("TACHYRA_TEST_CLIP_REFERENCE", QString::fromStdString("4:" + Sha256Hex("clip")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(root.file("work")));
        process.start(QString::fromStdString(root.file("usr/bin/tachyra-cli")), arguments);
        process.waitForFinished(120000);
        return std::pair{process.exitCode(), process.readAllStandardOutput()};
    };

    const auto [status, out] = run({"--json", "runs.json"});
    QVERIFY2(status == 0, out.constData());
    QVERIFY(out.contains("Making the test clip (once): 3 of 3 frames"));
    const std::string folder = root.file("home/.local/share/tachyra");
    QVERIFY(fs::exists(folder + "/x264/Result.txt"));
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        reports += entry.path().extension() == ".txt";
    QCOMPARE(reports, 1);
    // The export named relative to where the user started it lands there.
    QVERIFY(fs::exists(root.file("work/runs.json")));
    QVERIFY(!fs::exists(root.file("work/x264")));

    // "-" stays standard output, not a file named "-" where it started.
    const auto [statusAgain, outAgain] = run({"--json", "-"});
    QCOMPARE(statusAgain, 0);
    QVERIFY(!outAgain.contains("Making the test clip"));
    QVERIFY(outAgain.contains("\"runs\""));
    QVERIFY(!fs::exists(root.file("work/-")));

    // The installation's files are the program's own as well: the encoder
    // adapter that x264/x264 links to, and the clip tool beside it.
    for (const char* file : {"usr/libexec/tachyra/x264", "usr/libexec/tachyra/make-clip"}) {
        const std::string path = root.file(file);
        const std::string before = ReadBytes(path);
        const auto [refused, outRefused] = run({"--json", QString::fromStdString(path)});
        QCOMPARE(refused, 2);
        QVERIFY(!outRefused.contains("fps"));
        QVERIFY(ReadBytes(path) == before);
    }
}

// Root started with a user's XDG_DATA_HOME kept (su without "-", sudo -E):
// neither the encoder the user planted there runs, nor does root write
// through the user's link into a folder of root's own.
void TestUserProgramFolder::anotherUsersFolderRefused_data()
{
    QTest::addColumn<bool>("linkToRootsFolder");
    QTest::newRow("an encoder planted in the user's folder") << false;
    QTest::newRow("the user's x264 a link into root's folder") << true;
}

void TestUserProgramFolder::anotherUsersFolderRefused()
{
    QFETCH(bool, linkToRootsFolder);
    if (::geteuid() != 0)
        QSKIP("a folder of another user's needs root to make");
    TempFolder root;
    MakeInstallation(root.file("usr"));
    const std::string staged = std::string(TACHYRA_STAGE_DIR) + "/tachyra-cli";
    QVERIFY2(fs::exists(staged), "tachyra-cli has not been built");
    fs::copy_file(staged, root.file("usr/bin/tachyra-cli"));
    const std::string dataHome = root.file("user-data");
    const std::string folder = dataHome + "/tachyra";
    const std::string trace = root.file("planted-encoder-ran");
    const std::string rootsFolder = root.file("roots-own");
    fs::create_directories(rootsFolder);
    fs::permissions(rootsFolder, fs::perms::owner_all);
    fs::create_directories(folder);
    if (linkToRootsFolder) {
        QVERIFY(PlantLinkOfOtherUser(rootsFolder, folder + "/x264"));
    } else {
        fs::create_directories(folder + "/x264");
        WriteScript(folder + "/x264/x264", "echo ran >> '" + trace + "'\n");
        WriteBytes(folder + "/x264/SVT_1080p50.mkv", "");
    }
    // The link alone is the user's: that is enough to refuse the folder.
    if (!linkToRootsFolder)
        QVERIFY(GiveTreeToOtherUser(dataHome));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith("FAKE_X264_") || name.startsWith("XDG_"))
            env.remove(name);
    env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome));
    env.insert("XDG_DATA_DIRS", QString::fromStdString(root.file("no-shared-copy")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(root.path()));
    process.start(QString::fromStdString(root.file("usr/bin/tachyra-cli")), QStringList{});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains("tachyra-cli: the program folder \"" + QByteArray::fromStdString(folder) +
                             "\" is not safe to use: "),
             errors.constData());
    QVERIFY2(errors.contains("belongs to user 65534"), errors.constData());
    QVERIFY(!fs::exists(trace));
    QVERIFY(fs::is_empty(rootsFolder));
}

// A first start ended while its clip tool runs (killed, or Ctrl-C in the
// desktop program's progress window) takes the tool with it, and the next
// start makes the clip (leaving nothing of the ended one's).
void TestUserProgramFolder::killedFirstStartStartsAgain_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status"); // the ended program's exit status; -1: killed
    QTest::newRow("tachyra-cli killed") << "tachyra-cli" << int(SIGKILL) << -1;
    QTest::newRow("tachyra-cli, Ctrl-C") << "tachyra-cli" << int(SIGINT) << 130;
#ifdef TACHYRA_HAVE_GUI
    QTest::newRow("tachyra killed") << "tachyra" << int(SIGKILL) << -1;
    QTest::newRow("tachyra, Ctrl-C in the progress window") << "tachyra" << int(SIGINT) << 130;
#endif
}

void TestUserProgramFolder::killedFirstStartStartsAgain()
{
    QFETCH(QString, program);
    QFETCH(int, signal);
    QFETCH(int, status);
    TempFolder root;
    const InstalledFiles files = MakeInstallation(root.file("usr"));
    const std::string name = program.toStdString();
    const std::string staged = std::string(TACHYRA_STAGE_DIR) + "/" + name;
    QVERIFY2(fs::exists(staged), "the program has not been built");
    fs::copy_file(staged, root.file("usr/bin/" + name));
    fs::create_directories(root.file("home"));
    WriteBytes(ClipToolFile(files, "park"), "");

    auto start = [&](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys())
            if (name.startsWith("FAKE_X264_") || name.startsWith("XDG_"))
                env.remove(name);
        env.insert("HOME", QString::fromStdString(root.file("home")));
        env.insert("XDG_DATA_DIRS", QString::fromStdString(root.file("no-shared-copy")));
        env.insert("TACHYRA_TEST_CLIP_REFERENCE", QString::fromStdString("4:" + Sha256Hex("clip")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(root.file("home")));
        process.start(QString::fromStdString(root.file("usr/bin/" + name)), QStringList{});
    };

    QProcess killed;
    start(killed);
    const std::string clip = root.file("home/.local/share/tachyra/x264/SVT_1080p50.mkv");
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(clip + ".a1b2c3.part"), 20000);
    const int tool = std::stoi(ReadBytes(ClipToolFile(files, "pid")));
    ::kill(static_cast<pid_t>(killed.processId()), signal);
    QVERIFY(killed.waitForFinished(10000));
    if (status < 0)
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    else
        QCOMPARE(killed.exitCode(), status);
    QTRY_VERIFY2_WITH_TIMEOUT(ProcessGone(tool), "the clip tool outlived the program", 5000);

    fs::remove(ClipToolFile(files, "park"));
    if (program == "tachyra") {
        // The window's next start: it makes the clip and shows its window; closing needs no more here.
        QProcess again;
        start(again);
        QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(clip) == "clip", 60000);
        again.kill();
        again.waitForFinished(10000);
        QVERIFY(!fs::exists(clip + ".a1b2c3.part"));
        QCOMPARE(ClipToolRuns(files), 1);
        return;
    }
    QProcess again;
    start(again);
    QVERIFY(again.waitForFinished(120000));
    QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
    QCOMPARE(ReadBytes(clip), std::string("clip"));
    QVERIFY(!fs::exists(clip + ".a1b2c3.part"));
    QCOMPARE(ClipToolRuns(files), 1);
}

void TestUserProgramFolder::versionOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    for (const char* program : {"tachyra-cli", "tachyra-verify"})
        for (const char* option : {"--version", "-V"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(program, option))) << program << option;
#ifdef TACHYRA_HAVE_GUI
    QTest::newRow("tachyra --version") << "tachyra"
                                       << "--version";
#endif
}

void TestUserProgramFolder::versionOption()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QProcess process;
    process.start(QStringLiteral(TACHYRA_STAGE_DIR "/") + program, {option});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    QCOMPARE(lines.value(0), program.toUtf8() + ' ' + QByteArray(ProgramVersion.data(), ProgramVersion.size()));
    QVERIFY(lines.value(1).contains(QByteArray(ExpectedEncoderVersion.data(), ExpectedEncoderVersion.size())));
}

QTEST_GUILESS_MAIN(TestUserProgramFolder)
#include "TestUserProgramFolder.moc"
