// The clip tool, tools/make-clip.sh: the same bytes whatever the processors
// (their number, and the encoder's and the C library's vector code turned
// off), fresh temporary names for makers that run at once, and a signal that
// leaves no unfinished file. On a few full-size frames; the whole clip's
// digest is in results/ClipReference.h.
#include "support/CliProgramFolder.h"
#include "support/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

const QString Tool = QStringLiteral(TACHYRA_SOURCE_DIR "/tools/make-clip.sh");
// Enough frames for the encoder's B-frames, look-ahead and all its threads.
constexpr int Frames = 12;

struct Make {
    QStringList taskset;       // processors for taskset -c, or none
    QStringList environment;   // NAME=value
};

int RunTool(const QString& out, const QStringList& arguments, const Make& make = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TACHYRA_TEST_CLIP_NO_ASM");
    for (const QString& assignment : make.environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = QStringList{Tool, out} + arguments;
    if (!make.taskset.isEmpty())
        command = QStringList{"taskset", "-c", make.taskset.join(',')} + command;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(300000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : FileNames(folder))
        if (name.find(".part") != std::string::npos)
            names.push_back(name);
    return names;
}

} // namespace

class TestMakeClip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytesOnEveryProcessor();
    void makersAtOnce();
    void signalLeavesNoFile();
};

void TestMakeClip::initTestCase()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("taskset").isEmpty())
        QSKIP("ffmpeg or taskset is not installed");
}

// Three makes of a short full-size clip: on one processor, on all of them,
// and on two with the vector code of the encoder and of the C library's
// mathematics off (ffmpeg's own runs without it always). Byte for byte alike.
void TestMakeClip::sameBytesOnEveryProcessor()
{
    TempFolder folder;
    const int processors = QThread::idealThreadCount();
    const QStringList all{QStringLiteral("0-%1").arg(processors - 1)};
    const QStringList args{QString::number(Frames), "1920x1080"};
    QCOMPARE(RunTool(QString::fromStdString(folder.file("one.mkv")), args, {{"0"}, {}}), 0);
    QCOMPARE(RunTool(QString::fromStdString(folder.file("all.mkv")), args, {all, {}}), 0);
    QCOMPARE(RunTool(QString::fromStdString(folder.file("plain.mkv")), args,
                     {{"0", "1"},
                      {"TACHYRA_TEST_CLIP_NO_ASM=1",
                       "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX2,-AVX,-FMA,-FMA4,"
                       "-BMI1,-BMI2,-SSE4_2,-SSE4_1,-SSSE3"}}),
             0);
    const std::string one = ReadBytes(folder.file("one.mkv"));
    QVERIFY(one.size() > 100000);
    QVERIFY2(ReadBytes(folder.file("all.mkv")) == one, "one processor and all of them gave different clips");
    QVERIFY2(ReadBytes(folder.file("plain.mkv")) == one, "the encoder's C code gave a different clip");
    QVERIFY(Leftovers(folder.path()).empty());
}

// Two makers of one clip at once each write a file of their own and both end well.
void TestMakeClip::makersAtOnce()
{
    TempFolder folder;
    const QString out = QString::fromStdString(folder.file("clip.mkv"));
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(Tool, {"--progress", out, "40", "320x180"});
    }
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(first.readAllStandardOutput().endsWith("frame 40 of 40\n"));
    QVERIFY(fs::file_size(out.toStdString()) > 0);
    QVERIFY(Leftovers(folder.path()).empty());
    // Readable by others as any file the user makes (the shared copy is).
    QVERIFY((fs::status(out.toStdString()).permissions() & fs::perms::others_read) != fs::perms::none);
}

// SIGTERM (or Ctrl-C) during the encode: the tool ends at once, with no clip
// and no unfinished file.
void TestMakeClip::signalLeavesNoFile()
{
    for (int signal : {SIGTERM, SIGINT}) {
        TempFolder folder;
        const QString out = QString::fromStdString(folder.file("clip.mkv"));
        QProcess tool;
        tool.start(Tool, {"--progress", out, "5000", "1920x1080"});
        QVERIFY(tool.waitForReadyRead(60000));
        QElapsedTimer timer;
        timer.start();
        ::kill(static_cast<pid_t>(tool.processId()), signal);
        QVERIFY(tool.waitForFinished(20000));
        QVERIFY2(timer.elapsed() < 10000, "the tool kept on encoding after the signal");
        QCOMPARE(tool.exitCode(), 128 + signal);
        QVERIFY(!fs::exists(out.toStdString()));
        QVERIFY(Leftovers(folder.path()).empty());
    }
}

QTEST_GUILESS_MAIN(TestMakeClip)
#include "TestMakeClip.moc"
