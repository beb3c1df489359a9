// The clip tool, tools/make-clip.sh: the same bytes whatever the processors
// (their number, and the encoder's and the C library's vector code turned
// off), fresh temporary names for makers that run at once, signals that
// leave no unfinished file, and the ffmpeg that runs. On a few full-size frames; the whole clip's
// digest is in report/ClipReference.h.
#include "common/Sha256.h"
#include "report/ClipReference.h"
#include "support/CliProgramFolder.h"
#include "support/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

const QString Tool = QStringLiteral(TACHYRA_SOURCE_DIR "/tools/make-clip.sh");
// Enough frames for the encoder's B-frames, look-ahead and all its threads.
constexpr int Frames = 12;

struct Make {
    QStringList taskset;     // processors for taskset -c, or none
    QStringList environment; // NAME=value
};

// The tool's exit code and what it wrote on standard error.
struct Outcome {
    int exitCode = -1;
    QByteArray errors;
};

Outcome RunToolCapturing(const QString& out, const QStringList& arguments, const QStringList& environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TACHYRA_TEST_CLIP_NO_ASM");
    for (const QString& assignment : environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(Tool, QStringList{out} + arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardError()};
}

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
    void signalLeavesNoFile_data();
    void signalLeavesNoFile();
    void ffmpegNamedInErrors_data();
    void ffmpegNamedInErrors();
    void settingsSaidByArchitecture_data();
    void settingsSaidByArchitecture();
    void unknownArchitectureRefused();
    void unknownArchitectureKeepsOnlyTheReference_data();
    void unknownArchitectureKeepsOnlyTheReference();
    void referenceIsTheProgramsOne();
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

// Signals during the encode: SIGTERM, Ctrl-C or a hang-up, once, twice in
// quick succession, or to the whole group again and again until the tool
// ends (as a program that cancels the making may send them). The tool ends
// at once, with no clip and no unfinished file. Besides the real ffmpeg, a
// stand-in that takes a while to stop, so that the later signals surely come
// while the tool cleans up.
void TestMakeClip::signalLeavesNoFile_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("how"); // "once", "twice", "group"
    QTest::addColumn<bool>("slowToStop");
    for (const bool slow : {false, true}) {
        const QString ffmpeg = slow ? QStringLiteral(", an ffmpeg slow to stop") : QString();
        QTest::newRow(qPrintable("SIGTERM" + ffmpeg)) << int(SIGTERM) << "once" << slow;
        QTest::newRow(qPrintable("Ctrl-C" + ffmpeg)) << int(SIGINT) << "once" << slow;
        QTest::newRow(qPrintable("hang-up" + ffmpeg)) << int(SIGHUP) << "once" << slow;
        QTest::newRow(qPrintable("SIGTERM twice" + ffmpeg)) << int(SIGTERM) << "twice" << slow;
        QTest::newRow(qPrintable("Ctrl-C twice" + ffmpeg)) << int(SIGINT) << "twice" << slow;
        QTest::newRow(qPrintable("SIGTERM to the group until it ends" + ffmpeg)) << int(SIGTERM) << "group" << slow;
    }
}

void TestMakeClip::signalLeavesNoFile()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, how);
    QFETCH(bool, slowToStop);
    TempFolder folder;
    const QString out = QString::fromStdString(folder.file("clip.mkv"));
    QStringList arguments{"--progress"};
    if (slowToStop) {
        // Its output under the name it is given last, a progress line, and on
        // a signal half a second before it ends.
        const std::string ffmpeg = folder.file("slow-ffmpeg");
        WriteBytes(ffmpeg, "#!/bin/bash\n"
                           "for out; do :; done\n"
                           "trap 'trap \"\" TERM INT HUP; sleep 0.5; exit 255' TERM INT HUP\n"
                           "printf 'unfinished' > \"$out\"\n"
                           "echo frame=1\n"
                           "while :; do sleep 0.1; done\n");
        fs::permissions(ffmpeg, fs::perms::owner_all);
        arguments << "--ffmpeg" << QString::fromStdString(ffmpeg);
    }
    QProcess tool;
    // A group of its own, as the first start gives it.
    tool.setChildProcessModifier([] { ::setpgid(0, 0); });
    tool.start(Tool, arguments + QStringList{out, "5000", "1920x1080"});
    QVERIFY(tool.waitForReadyRead(60000));
    const pid_t pid = static_cast<pid_t>(tool.processId());
    QVERIFY(!Leftovers(folder.path()).empty() || !slowToStop);
    QElapsedTimer timer;
    timer.start();
    bool ended = false;
    if (how == "group") {
        for (int round = 0; round < 100 && !ended; ++round) {
            ::kill(-pid, signalNumber);
            ended = tool.waitForFinished(200);
        }
    } else {
        ::kill(pid, signalNumber);
        if (how == "twice") {
            QThread::msleep(100);
            ::kill(pid, signalNumber);
        }
        ended = tool.waitForFinished(20000);
    }
    QVERIFY(ended);
    QVERIFY2(timer.elapsed() < 10000, "the tool kept on encoding after the signal");
    QCOMPARE(tool.exitCode(), 128 + signalNumber);
    QVERIFY(!fs::exists(out.toStdString()));
    const std::vector<std::string> left = Leftovers(folder.path());
    QVERIFY2(left.empty(), left.empty() ? "" : left.front().c_str());
}

// The ffmpeg that runs is the one named, never another found on PATH, and
// the error of one that fails names it.
void TestMakeClip::ffmpegNamedInErrors_data()
{
    QTest::addColumn<bool>("onPath"); // else named with --ffmpeg
    QTest::newRow("an ffmpeg that fails, first on PATH") << true;
    QTest::newRow("an ffmpeg that fails, named") << false;
}

void TestMakeClip::ffmpegNamedInErrors()
{
    QFETCH(bool, onPath);
    TempFolder folder;
    fs::create_directory(folder.file("bin"));
    const std::string failing = folder.file("bin/ffmpeg");
    WriteBytes(failing, "#!/bin/sh\n"
                        "[ \"$2\" = -version ] && { echo 'ffmpeg version failing-stand-in'; exit 0; }\n"
                        "echo 'no such filter' >&2; exit 3\n");
    fs::permissions(failing, fs::perms::owner_all);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList arguments;
    if (onPath)
        env.insert("PATH", QString::fromStdString(folder.file("bin")) + ":" + env.value("PATH"));
    else
        arguments << "--ffmpeg" << QString::fromStdString(failing);
    tool.setProcessEnvironment(env);
    tool.start(Tool, arguments + QStringList{QString::fromStdString(folder.file("clip.mkv")), "2", "64x64"});
    QVERIFY(tool.waitForFinished(120000));
    const QByteArray errors = tool.readAllStandardError();
    if (onPath) {
        // The one on PATH never ran: Debian's made the clip.
        QVERIFY2(tool.exitCode() == 0, errors.constData());
        QVERIFY(fs::exists(folder.file("clip.mkv")));
        return;
    }
    QCOMPARE(tool.exitCode(), 3);
    QVERIFY2(errors.contains("make-clip: " + QByteArray::fromStdString(failing) +
                             " (ffmpeg version failing-stand-in) failed with exit status 3"),
             errors.constData());
    QVERIFY(!fs::exists(folder.file("clip.mkv")));
    QVERIFY(Leftovers(folder.path()).empty());
}

void TestMakeClip::settingsSaidByArchitecture_data()
{
    QTest::addColumn<QString>("architecture"); // as the ffmpeg's own when empty
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("this machine's ffmpeg")
        << ""
#if defined(__aarch64__)
        << QByteArray("make-clip: settings for arm64, the encoder's NEON code (asm=ARMv8,NEON)");
#else
        << QByteArray("make-clip: settings for x86-64, the encoder at the SSE2 level (asm=MMX2,SSE,SSE2,SSE2Fast)");
#endif
    QTest::newRow("x86-64") << "x86_64"
                            << QByteArray(
                                   "settings for x86-64, the encoder at the SSE2 level (asm=MMX2,SSE,SSE2,SSE2Fast)");
    QTest::newRow("arm64") << "aarch64" << QByteArray("settings for arm64, the encoder's NEON code (asm=ARMv8,NEON)");
}

void TestMakeClip::settingsSaidByArchitecture()
{
    QFETCH(QString, architecture);
    QFETCH(QByteArray, said);
    TempFolder folder;
    QStringList environment;
    if (!architecture.isEmpty())
        environment << "TACHYRA_TEST_CLIP_ARCHITECTURE=" + architecture;
    const Outcome outcome =
        RunToolCapturing(QString::fromStdString(folder.file("clip.mkv")), {"2", "64x64"}, environment);
    QVERIFY2(outcome.exitCode == 0, outcome.errors.constData());
    QVERIFY2(outcome.errors.contains(said), outcome.errors.constData());
}

// Settings for an architecture it does not know are not guessed: a clip that
// cannot be checked against the reference is not made at all.
void TestMakeClip::unknownArchitectureRefused()
{
    TempFolder folder;
    const Outcome outcome = RunToolCapturing(QString::fromStdString(folder.file("clip.mkv")), {"2", "64x64"},
                                             {"TACHYRA_TEST_CLIP_ARCHITECTURE=riscv64"});
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.errors.contains("no encoder settings are known for the architecture \"riscv64\""),
             outcome.errors.constData());
    QVERIFY(!fs::exists(folder.file("clip.mkv")));
    QVERIFY(Leftovers(folder.path()).empty());
}

// On an unknown architecture the encoder's C code makes the clip, which is
// kept only when it is the reference (here a small clip's, made first with
// this machine's settings).
void TestMakeClip::unknownArchitectureKeepsOnlyTheReference_data()
{
    QTest::addColumn<bool>("reference");
    QTest::newRow("the reference bytes") << true;
    QTest::newRow("other bytes") << false;
}

void TestMakeClip::unknownArchitectureKeepsOnlyTheReference()
{
    QFETCH(bool, reference);
    TempFolder folder;
    const QStringList args{"3", "128x72"};
    QCOMPARE(RunToolCapturing(QString::fromStdString(folder.file("known.mkv")), args, {}).exitCode, 0);
    const std::string known = ReadBytes(folder.file("known.mkv"));
    const std::string sha = reference ? tachyra::Sha256Hex(known) : std::string(64, '0');
    const Outcome outcome =
        RunToolCapturing(QString::fromStdString(folder.file("clip.mkv")), args,
                         {"TACHYRA_TEST_CLIP_ARCHITECTURE=riscv64",
                          QString("TACHYRA_TEST_MAKE_CLIP_REFERENCE=%1:%2").arg(known.size()).arg(sha.c_str())});
    if (reference) {
        QVERIFY2(outcome.exitCode == 0, outcome.errors.constData());
        QVERIFY(outcome.errors.contains("make-clip: the clip is the reference clip"));
        QVERIFY(ReadBytes(folder.file("clip.mkv")) == known);
    } else {
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.errors.contains("the clip is not the reference clip"), outcome.errors.constData());
        QVERIFY(!fs::exists(folder.file("clip.mkv")));
    }
    QVERIFY(Leftovers(folder.path()).empty());
}

// The script checks against the reference the programs check against.
void TestMakeClip::referenceIsTheProgramsOne()
{
    const std::string script = ReadBytes(TACHYRA_SOURCE_DIR "/tools/make-clip.sh");
    QVERIFY(script.find("\nreference_size=" + std::to_string(tachyra::ReferenceClip.size) + "\n") != std::string::npos);
    QVERIFY(script.find("\nreference_sha256=" + std::string(tachyra::ReferenceClip.sha256) + "\n") != std::string::npos);
}

QTEST_GUILESS_MAIN(TestMakeClip)
#include "TestMakeClip.moc"
