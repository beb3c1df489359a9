// Capturing a child's output into the log view: the pieces as the reads bring
// them, the real encoder's bytes through a real pipe, and the ends of a
// capture (a program that is not there, a child that is killed).
#include "bench/FoldPiece.h"
#include "bench/RunAndCapture.h"
#include "platform/process/Process.h"
#include "ui/HeadlessUiThread.h"
#include "ui/LogView.h"

#include "support/LogLines.h"
#include "support/ProcFs.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace tachyra;
using namespace tachyra::test;

namespace {

const std::string Fixture = std::string(TACHYRA_TEST_DATA) + "/x264/encode-stdout-stderr.bin";

// Sets environment variables for the children of one test.
// RunAndCapture on a worker thread while this thread serves as the UI thread.
// `onEvents` runs between events; past the deadline every "x264" is killed,
// so that a test that fails cannot hang.
bool CaptureOnWorker(HeadlessUiThread& ui, LogView& memo, const ProcessRun& run,
                     const std::function<void()>& onEvents = {}, ChildPriority* priority = nullptr)
{
    std::atomic<bool> done{false};
    bool started = false;
    std::thread worker([&] {
        started = RunAndCapture(ui, memo, run, priority);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
        ui.processEvents();
        if (onEvents)
            onEvents();
        if (std::chrono::steady_clock::now() > deadline)
            KillProcess("x264");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ui.processEvents();
    return started;
}

ProcessRun FakeEncode()
{
    return ProcessRun{{FakeEncoderPath(), "--demuxer-threads", "4", "-o", "/dev/null", "clip.mkv"}, {}};
}

// What the fixture gives in a log view that starts empty: each CR-ended piece
// in order, the Linux line ends turned into CR LF first.
const QList<QByteArray> FixtureLines = {
    // the "indexing" update, replaced by the blank piece after it
    QByteArray(36, ' '),
    "ffms [info]: 1920x1080p 1:1 @ 50/1 fps (vfr)",
    "\nx264 [info]: using SAR=1/1",
    "\nx264 [info]: using cpu capabilities: MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 AVX512",
    "\nx264 [info]: profile High, level 4.2, 4:2:0, 8-bit",
    // four progress updates in one line, then the blank piece that replaces them
    QByteArray(79, ' '),
    "x264 [info]: frame I:1     Avg QP:28.61  size: 99111",
    "\nx264 [info]: frame P:33    Avg QP:25.13  size: 47418",
    "\nx264 [info]: frame B:66    Avg QP:29.86  size: 17078",
    "\nx264 [info]: consecutive B-frames:  1.0% 32.0%  3.0% 64.0%",
    "\nx264 [info]: mb I  I16..4: 53.6% 35.3% 11.1%",
    "\nx264 [info]: mb P  I16..4:  8.9% 10.3%  0.5%  P16..4: 40.1%  6.2%  4.1%  0.0%  0.0%    skip:29.9%",
    "\nx264 [info]: mb B  I16..4:  0.2%  0.2%  0.0%  B16..8: 16.8%  1.9%  0.6%  direct: 6.3%  skip:74.0%  "
    "L0:42.9% L1:50.0% BI: 7.1%",
    "\nx264 [info]: 8x8 transform intra:49.6% inter:67.4%",
    "\nx264 [info]: coded y,uvDC,uvAC intra: 18.9% 69.8% 26.4% inter: 5.8% 23.0% 10.3%",
    "\nx264 [info]: i16 v,h,dc,p: 46% 18% 13% 23%",
    "\nx264 [info]: i8 v,h,dc,ddl,ddr,vr,hd,vl,hu: 29% 12% 46%  3%  2%  2%  2%  2%  2%",
    "\nx264 [info]: i4 v,h,dc,ddl,ddr,vr,hd,vl,hu: 24% 23% 24%  6%  4%  4%  6%  5%  4%",
    "\nx264 [info]: i8c dc,h,v,p: 50% 14% 22% 14%",
    "\nx264 [info]: Weighted P-Frames: Y:0.0% UV:0.0%",
    "\nx264 [info]: ref P L0: 56.1%  7.4% 31.2%  5.3%",
    "\nx264 [info]: ref B L0: 86.6% 11.0%  2.4%",
    "\nx264 [info]: ref B L1: 95.8%  4.2%",
    "\nx264 [info]: kb/s:11164.26",
    "\n",
    "\nencoded 100 frames, 23.87 fps, 11164.26 kb/s",
    " ",
};

// The same chain as a capture, reads given by hand.
void FoldReads(LogView& memo, const QList<QByteArray>& reads)
{
    ConsoleNewlines newlines;
    PieceSplitter splitter;
    std::string piece;
    for (const QByteArray& read : reads) {
        splitter.append(newlines.convert(CutAtNul(std::string_view(read.constData(), read.size()))));
        while (splitter.next(piece))
            FoldPiece(memo, piece);
    }
}

} // namespace

class TestRunAndCapture : public QObject {
    Q_OBJECT

private slots:
    void foldsQueuedRunBeforeTheNextCall();
    void splitter_data();
    void splitter();
    void splitterKeepsOnlyTheUnfinishedPiece();

    void fixtureThroughPipe_data();
    void fixtureThroughPipe();
    void fixtureSplitAtEveryByte();
    void nulCutsTheRead();
    void outputWithoutCrAddsNothing();
    void missingProgram();
    void killedChildEndsTheCapture();
    void manyUpdatesStayOneLine_data();
    void manyUpdatesStayOneLine();
};

void TestRunAndCapture::splitter_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("left"); // gathered, not yet a piece

    QTest::newRow("x CR y CR") << QList<QByteArray>{"x\ry\r"} << QList<QByteArray>{"x", "y"} << QByteArray();
    QTest::newRow("x CR LF y CR LF") << QList<QByteArray>{"x\r\ny\r\n"} << QList<QByteArray>{"x", "\ny"}
                                     << QByteArray("\n");
    QTest::newRow("no CR") << QList<QByteArray>{"no line end", " at all\n"} << QList<QByteArray>{}
                           << QByteArray("no line end at all\n");
    QTest::newRow("CR in a later read") << QList<QByteArray>{"abc", "\r"} << QList<QByteArray>{"abc"} << QByteArray();
    QTest::newRow("piece over many reads")
        << QList<QByteArray>{"a", "b", "c", "d\re"} << QList<QByteArray>{"abcd"} << QByteArray("e");
    QTest::newRow("two CRs give an empty piece")
        << QList<QByteArray>{"a\r\rb\r"} << QList<QByteArray>{"a", "", "b"} << QByteArray();
    QTest::newRow("CR first") << QList<QByteArray>{"\r"} << QList<QByteArray>{""} << QByteArray();
    QTest::newRow("NUL drops the rest of its read")
        << QList<QByteArray>{QByteArray("ab\0cd\rlost\r", 11), "ef\r"} << QList<QByteArray>{"abef"} << QByteArray();
    QTest::newRow("NUL first in a read") << QList<QByteArray>{"a", QByteArray("\0b\r", 3), "c\r"}
                                         << QList<QByteArray>{"ac"} << QByteArray();
    QTest::newRow("empty read") << QList<QByteArray>{"a", "", "\r"} << QList<QByteArray>{"a"} << QByteArray();
}

void TestRunAndCapture::splitter()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, left);

    PieceSplitter splitter;
    QList<QByteArray> got;
    std::string piece;
    for (const QByteArray& read : reads) {
        splitter.append(CutAtNul(std::string_view(read.constData(), read.size())));
        while (splitter.next(piece))
            got << QByteArray::fromStdString(piece);
    }
    QCOMPARE(got, pieces);
    QCOMPARE(splitter.pending(), static_cast<std::size_t>(left.size()));
}

void TestRunAndCapture::splitterKeepsOnlyTheUnfinishedPiece()
{
    // Many pieces taken off the front, then a long line without a CR.
    PieceSplitter splitter;
    std::string piece;
    int pieces = 0;
    for (int i = 0; i < 10000; ++i) {
        splitter.append("[50.0%] 50/100 frames, 1.00 fps, 1.00 kb/s, eta 0:00:01\r");
        while (splitter.next(piece))
            ++pieces;
    }
    QCOMPARE(pieces, 10000);
    QCOMPARE(splitter.pending(), std::size_t{0});
    for (int i = 0; i < 1000; ++i) {
        splitter.append(std::string(256, 'x'));
        QVERIFY(!splitter.next(piece));
    }
    QCOMPARE(splitter.pending(), std::size_t{256000});
    splitter.append("\r");
    QVERIFY(splitter.next(piece));
    QCOMPARE(piece, std::string(256000, 'x'));
}

void TestRunAndCapture::fixtureThroughPipe_data()
{
    QTest::addColumn<bool>("onUiThread");
    QTest::newRow("from a worker") << false;
    QTest::newRow("on the UI thread") << true;
}

void TestRunAndCapture::fixtureThroughPipe()
{
    QFETCH(bool, onUiThread);
    ScopedEnvironment env({"FAKE_X264_REPLAY=" + Fixture});
    HeadlessUiThread ui;
    LogView memo;
    int progressLines = 0; // log lines that showed a progress update, at most one at a time
    memo.setChangeListener([&](int) {
        int now = 0;
        for (int i = 0; i < memo.count(); ++i)
            now += IsProgressLine(memo.line(i)) ? 1 : 0;
        progressLines = std::max(progressLines, now);
    });

    const bool started = onUiThread ? RunAndCapture(ui, memo, FakeEncode()) : CaptureOnWorker(ui, memo, FakeEncode());
    QVERIFY(started);
    QCOMPARE(HardLines(memo), FixtureLines);
    QCOMPARE(progressLines, 1);
    QVERIFY(memo.text().ends_with("\r\n"));
    // The two widest lines are two display lines each.
    QCOMPARE(memo.count(), FixtureLines.size() + 2);
}

void TestRunAndCapture::fixtureSplitAtEveryByte()
{
    const QByteArray bytes = QByteArray::fromStdString(ReadBytes(Fixture));
    QVERIFY(bytes.size() > 1000);
    LogView whole;
    FoldReads(whole, {bytes});
    QCOMPARE(HardLines(whole), FixtureLines);
    for (qsizetype at = 0; at <= bytes.size(); ++at) {
        LogView memo;
        FoldReads(memo, {bytes.left(at), bytes.mid(at)});
        if (memo.text() != whole.text())
            QFAIL(qPrintable(QStringLiteral("different log when split at byte %1").arg(at)));
    }
}

void TestRunAndCapture::nulCutsTheRead()
{
    // One small write reaches the reader as one read: all after the NUL is lost.
    TempFolder folder;
    WriteBytes(folder.file("replay.bin"), std::string("one\rtwo\0lost\rthree\r", 19));
    ScopedEnvironment env({"FAKE_X264_REPLAY=" + folder.file("replay.bin")});
    HeadlessUiThread ui;
    LogView memo;
    QVERIFY(CaptureOnWorker(ui, memo, FakeEncode()));
    QCOMPARE(DisplayLines(memo), (QList<QByteArray>{"one"}));
}

void TestRunAndCapture::outputWithoutCrAddsNothing()
{
    TempFolder folder;
    WriteBytes(folder.file("replay.bin"), "output that no line end closes");
    ScopedEnvironment env({"FAKE_X264_REPLAY=" + folder.file("replay.bin")});
    HeadlessUiThread ui;
    LogView memo;
    memo.add("before");
    QVERIFY(CaptureOnWorker(ui, memo, FakeEncode()));
    QCOMPARE(memo.text(), std::string("before\r\n"));
}

void TestRunAndCapture::missingProgram()
{
    TempFolder folder;
    HeadlessUiThread ui;
    LogView memo;
    memo.add("before");
    int changes = 0;
    memo.setChangeListener([&](int) { ++changes; });
    const int descriptors = OpenDescriptorCount();
    const ProcessRun run{{folder.file("x264/x264"), "--version"}, {}};
    QVERIFY(!CaptureOnWorker(ui, memo, run));
    QVERIFY(!RunAndCapture(ui, memo, run));
    QCOMPARE(memo.text(), std::string("before\r\n"));
    QCOMPARE(changes, 0);
    QCOMPARE(OpenDescriptorCount(), descriptors);
}

void TestRunAndCapture::killedChildEndsTheCapture()
{
    ScopedEnvironment env({"FAKE_X264_HANG=1", "FAKE_X264_IGNORE_INPUT=1"});
    HeadlessUiThread ui;
    LogView memo;
    std::thread killer;
    std::chrono::steady_clock::time_point killedAt;
    auto lastLineShowsTheHang = [&] {
        return memo.count() > 0 && memo.line(memo.count() - 1).find("27/100 frames") != std::string::npos;
    };
    const int descriptors = OpenDescriptorCount();
    const bool started = CaptureOnWorker(ui, memo, FakeEncode(), [&] {
        if (!killer.joinable() && lastLineShowsTheHang()) {
            killedAt = std::chrono::steady_clock::now();
            killer = std::thread([] { KillProcess("x264"); });
        }
    });
    const auto took = std::chrono::steady_clock::now() - killedAt;
    QVERIFY(killer.joinable());
    killer.join();
    QVERIFY(started);
    // What was folded before the kill stays: the third progress update is the last line.
    QVERIFY(lastLineShowsTheHang());
    QVERIFY(IsProgressLine(memo.line(memo.count() - 1)));
    QVERIFY2(took < std::chrono::seconds(30), "the capture went on long after the kill");
    QCOMPARE(OpenDescriptorCount(), descriptors);
}

void TestRunAndCapture::manyUpdatesStayOneLine_data()
{
    QTest::addColumn<int>("uiLateMs");
    QTest::newRow("UI thread keeps up") << 0;
    // The reader has to wait for the UI thread before it reads on.
    QTest::newRow("UI thread late") << 300;
}

void TestRunAndCapture::manyUpdatesStayOneLine()
{
    QFETCH(int, uiLateMs);
    // More pieces than the UI thread takes in one go, all folded in order.
    ScopedEnvironment env({"FAKE_X264_FRAMES=20000", "FAKE_X264_LINES=300", "FAKE_X264_IGNORE_INPUT=1"});
    HeadlessUiThread ui;
    LogView memo;
    bool waited = false;
    QVERIFY(CaptureOnWorker(ui, memo, FakeEncode(), [&] {
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(uiLateMs));
        waited = true;
    }));
    const QList<QByteArray> lines = HardLines(memo);
    QVERIFY(lines.contains("\nx264 [info]: fake info line 300 of 300"));
    int progress = 0;
    for (const QByteArray& line : lines)
        progress += IsProgressLine(line.toStdString()) ? 1 : 0;
    QCOMPARE(progress, 0); // the last update was replaced by the blank piece
    // The blank line after "indexing", four info lines, the extra lines, the
    // progress line, three frame lines, kb/s, an empty line, "encoded" and " ".
    QCOMPARE(lines.size(), 1 + 4 + 300 + 1 + 3 + 1 + 1 + 1 + 1);
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("\nencoded 200000 frames, 23.87 fps, 11164.26 kb/s"));
}

// The form that does not wait for its last folds: what the worker runs on the
// UI thread next sees the whole log.
void TestRunAndCapture::foldsQueuedRunBeforeTheNextCall()
{
    ScopedEnvironment env({"FAKE_X264_REPLAY=" + Fixture});
    HeadlessUiThread ui;
    LogView memo;
    std::atomic<bool> done{false};
    bool started = false;
    QList<QByteArray> seen;
    std::thread worker([&] {
        started = RunAndCaptureFoldsQueued(ui, memo, FakeEncode());
        ui.runAndWait([&] { seen = HardLines(memo); });
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
        ui.processEvents();
        if (std::chrono::steady_clock::now() > deadline)
            KillProcess("x264");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    QVERIFY(started);
    QCOMPARE(seen, FixtureLines);
}

QTEST_GUILESS_MAIN(TestRunAndCapture)
#include "TestRunAndCapture.moc"
