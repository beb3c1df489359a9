// The fake encoder stands in for the real one in every test that runs an
// encode, so its output has to keep the shape the logic relies on.
#include "support/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QTest>

using namespace tachyra::test;

namespace {

// Runs the fake encoder as a child process, steers it through environment variables and checks the
// bytes it writes, its exit code and whether it crashed. RunFake makes each run and hands back a
// Result, and ProgressUpdates counts the updates in the error text. The rows of output_data try
// one setting or a few at a time through output; the other slots check the default text, the
// version call and a frame rate list whose position outlasts the single process.
struct Result {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = false;
};

// Each assignment is cut at its first equals sign, so a value may hold more of them. The variables
// are added to the inherited environment. The braces at the end fill Result in the order its
// fields are declared.
Result RunFake(const QStringList& environment, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(FakeEncoderPath()), arguments);
    process.waitForFinished(20000);
    return {process.readAllStandardOutput(), process.readAllStandardError(), process.exitCode(),
            process.exitStatus() == QProcess::CrashExit};
}

// The input is a relative name and no test here makes such a file, so an encode needs
// FAKE_X264_IGNORE_INPUT or a replay to get past it.
const QStringList EncodeArguments{"--demuxer-threads", "8", "-o", "/dev/null", "clip.mkv"};

// The CR-ended pieces that hold every mark of a progress update.
int ProgressUpdates(const QByteArray& err)
{
    int updates = 0;
    const QList<QByteArray> pieces = err.split('\r');
    // Leaves out the last piece, since no CR ends it. With CR LF line ends the summary line is a
    // piece too, but it has no percent sign or eta and so is not counted.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray& piece = pieces[i];
        if (piece.contains("%") && piece.contains("frames") && piece.contains("fps") && piece.contains("kb/s") &&
            piece.contains("eta"))
            ++updates;
    }
    return updates;
}

} // namespace

class TestFakeEncoder : public QObject {
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void defaultEncodeHasTheRealShape();
    void versionGoesToStandardOutput();
    void frameRateListCountsRuns();
};

void TestFakeEncoder::output_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");
    QTest::addColumn<int>("updates");
    const QString ignore = "FAKE_X264_IGNORE_INPUT=1";
    QTest::newRow("frame rate") << QStringList{ignore, "FAKE_X264_FPS=31.5"}
                                << QByteArrayList{"\nencoded 100 frames, 31.5 fps, "} << QByteArrayList{} << 10;
    // The setting counts updates, and each stands for ten frames: 3 gives 3 updates and a summary
    // of 30 frames. The default is 10 updates.
    QTest::newRow("progress updates") << QStringList{ignore, "FAKE_X264_FRAMES=3"}
                                      << QByteArrayList{"encoded 30 frames"} << QByteArrayList{} << 3;
    QTest::newRow("extra lines") << QStringList{ignore, "FAKE_X264_LINES=5"}
                                 << QByteArrayList{"fake info line 5 of 5\n"} << QByteArrayList{"line 6"} << 10;
    // The statistics line with "kb/s:" still has to be there; only the closing line goes.
    QTest::newRow("no summary") << QStringList{ignore, "FAKE_X264_NO_SUMMARY=1"} << QByteArrayList{"kb/s:"}
                                << QByteArrayList{"encoded"} << 10;
    // The length is given because the constructor would otherwise stop at the NUL and look for
    // "NUL" alone.
    QTest::newRow("NUL inside a line") << QStringList{ignore, "FAKE_X264_NUL=1"}
                                       << QByteArrayList{QByteArray("NUL\0 and", 8)} << QByteArrayList{} << 10;
    QTest::newRow("capabilities") << QStringList{ignore, "FAKE_X264_CAPS=A B C"}
                                  << QByteArrayList{"using cpu capabilities: A B C\n"} << QByteArrayList{} << 10;
    QTest::newRow("CR LF line ends") << QStringList{ignore, "FAKE_X264_CRLF=1"}
                                     << QByteArrayList{"\r\n\r\nencoded 100 frames"} << QByteArrayList{} << 10;
    QTest::newRow("one byte per write") << QStringList{ignore, "FAKE_X264_SPLIT=1", "FAKE_X264_FRAMES=2"}
                                        << QByteArrayList{"encoded 20 frames"} << QByteArrayList{} << 2;
    // The only row without the ignore setting. With "frames" absent, neither progress nor a
    // summary may follow the error.
    QTest::newRow("missing input") << QStringList{}
                                   << QByteArrayList{"could not open input file `clip.mkv' via any method!\n"}
                                   << QByteArrayList{"frames"} << 0;
}

void TestFakeEncoder::output()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);
    QFETCH(int, updates);
    TempFolder folder;
    // Declared after `folder`, so it is destroyed before it.
    CurrentDirectory inFolder(folder.path());

    const Result result = RunFake(environment, EncodeArguments);

    // An encode writes all its text to standard error; standard output stays empty.
    QCOMPARE(result.out, QByteArray());
    for (const QByteArray& text : present)
        QVERIFY2(result.err.contains(text), text.constData());
    for (const QByteArray& text : absent)
        QVERIFY2(!result.err.contains(text), text.constData());
    QCOMPARE(ProgressUpdates(result.err), updates);
    // Equal counts mean that no LF stands without a CR before it.
    if (environment.contains("FAKE_X264_CRLF=1"))
        QCOMPARE(result.err.count("\n"), result.err.count("\r\n"));
}

void TestFakeEncoder::defaultEncodeHasTheRealShape()
{
    const Result result = RunFake({"FAKE_X264_IGNORE_INPUT=1"}, EncodeArguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.err.startsWith("[info]: indexing input file"));
    QVERIFY(result.err.contains("x264 [info]: using cpu capabilities: "));
    QVERIFY(result.err.endsWith("\n\nencoded 100 frames, 23.87 fps, 11164.26 kb/s\n"));
    QVERIFY(!result.err.contains("\r\n"));

    // The crash comes halfway, after 5 of the 10 updates, so the text written before it must still
    // arrive.
    const Result crashed = RunFake({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_CRASH=1"}, EncodeArguments);
    QVERIFY(crashed.crashed);
    QCOMPARE(ProgressUpdates(crashed.err), 5);

    const QString fixture = TACHYRA_TEST_DATA "/x264/encode-stdout-stderr.bin";
    // A replay needs neither the input file nor the ignore setting, and must give the recorded
    // bytes back unchanged.
    const Result replayed = RunFake({"FAKE_X264_REPLAY=" + fixture}, EncodeArguments);
    QCOMPARE(replayed.err, QByteArray::fromStdString(ReadBytes(fixture.toStdString())));
}

void TestFakeEncoder::versionGoesToStandardOutput()
{
    const Result version = RunFake({}, {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.err, QByteArray());
    QVERIFY(version.out.startsWith("x264 0.164.3095 fake\n"));
    QVERIFY(version.out.count('\n') >= 7);

    // A failed version call leaves standard output empty, so its message cannot be taken for a
    // version.
    const Result failed = RunFake({"FAKE_X264_VERSION_FAIL=1"}, {"--version"});
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, QByteArray());
    QVERIFY(failed.err.contains("[error]"));
}

void TestFakeEncoder::frameRateListCountsRuns()
{
    TempFolder folder;
    // Each run is a new process, so the place in the list is kept in the counter file. The folder
    // is new, so the count starts at the first item.
    const QStringList environment{"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_FRAMES=1", "FAKE_X264_FPS_LIST=11.1,22.2",
                                  "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(folder.file("runs"))};
    QByteArrayList rates;
    for (int run = 0; run < 3; ++run) {
        const Result result = RunFake(environment, EncodeArguments);
        const qsizetype at = result.err.indexOf("encoded ");
        QVERIFY(at >= 0);
        // Cutting from "encoded " first keeps commas in earlier lines from shifting the fields:
        // "encoded 10 frames, 11.1 fps, ..." gives "11.1 fps" as field 1.
        rates << result.err.mid(at).split(',').value(1).trimmed();
    }
    // Past its end the list keeps its last item.
    QCOMPARE(rates, (QByteArrayList{"11.1 fps", "22.2 fps", "22.2 fps"}));
}

QTEST_GUILESS_MAIN(TestFakeEncoder)
#include "TestFakeEncoder.moc"
