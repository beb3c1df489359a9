// The report's shape: what the run reads from its log view, and the
// verification input made from it.
#include "report/Report.h"
#include "report/ResultLine.h"
#include "support/ExactFigures.h"
#include "ui/LogView.h"

#include <QtTest>

#include <cmath>
#include <cstdio>

using namespace tachyra;

// Feeds log lines to ScanReport and compares the encoded line, fps text, capability list and
// version line it picks out, then checks how VerificationInput joins such parts into one string.
// The slots ending in _data fill a table, and QtTest runs the slot of the same name once for each
// row. A last test sends a million frame-rate texts through FpsTextToOwnFps and MakeResultLine and
// compares one digest of the results.
class TestReport : public QObject {
    Q_OBJECT

private slots:
    void scanReport_data();
    void scanReport();
    void versionLineIsTheThirdDisplayLine();
    void verificationInput_data();
    void verificationInput();
    void everyFrameRateText();
};

void TestReport::scanReport_data()
{
    QTest::addColumn<QList<QByteArray>>("lines"); // added to the log view one by one
    QTest::addColumn<QByteArray>("encodedLine");
    QTest::addColumn<QByteArray>("fpsText");
    QTest::addColumn<QByteArray>("capabilities");

    const QByteArray caps = "\nx264 [info]: using cpu capabilities: MMX2 SSE2Fast AVX2";
    const QByteArray encoded = "\nencoded 100 frames, 23.87 fps, 11164.26 kb/s";
    // The fps text runs from two characters after the first comma up to "fps", so the blank in
    // front of "fps" stays: ", 23.87 fps" gives "23.87 ".
    QTest::newRow("encoder output") << QList<QByteArray>{"label", caps, encoded, " "} << encoded << QByteArray("23.87 ")
                                    << QByteArray("MMX2 SSE2Fast AVX2");
    QTest::newRow("later encoded line wins")
        << QList<QByteArray>{"encoded 1 frames, 1.50 fps, 1 kb/s", caps, "encoded 2 frames, 2.50 fps, 2 kb/s"}
        << QByteArray("encoded 2 frames, 2.50 fps, 2 kb/s") << QByteArray("2.50 ") << QByteArray("MMX2 SSE2Fast AVX2");
    QTest::newRow("later capability line wins") << QList<QByteArray>{caps, "using cpu capabilities: none"}
                                                << QByteArray() << QByteArray() << QByteArray("none");
    QTest::newRow("no capability line") << QList<QByteArray>{encoded} << encoded << QByteArray("23.87 ") << QByteArray();
    // The phrase has 22 characters and the list starts at 24. This line has 23, so the start lies
    // past its end and the list must come back empty.
    QTest::newRow("capability phrase at the end")
        << QList<QByteArray>{"using cpu capabilities:"} << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("two characters after the phrase skipped")
        << QList<QByteArray>{"using cpu capabilities--ABC"} << QByteArray() << QByteArray() << QByteArray("ABC");
    // The result is as if the comma stood at index -1: two further is index 1, so the text loses
    // its "e".
    QTest::newRow("encoded without comma")
        << QList<QByteArray>{"encoded 7 fps"} << QByteArray("encoded 7 fps") << QByteArray("ncoded 7 ") << QByteArray();
    QTest::newRow("no fps after the first comma")
        << QList<QByteArray>{"encoded at 5 fps, 100 frames"} << QByteArray("encoded at 5 fps, 100 frames")
        << QByteArray() << QByteArray();
    QTest::newRow("one line meets both tests") << QList<QByteArray>{"encoded, using cpu capabilities: X 4 fps"}
                                               << QByteArray("encoded, using cpu capabilities: X 4 fps")
                                               << QByteArray("using cpu capabilities: X 4 ") << QByteArray("X 4 fps");
    QTest::newRow("Encoded with a capital")
        << QList<QByteArray>{"Encoded 1 frames, 1 fps"} << QByteArray() << QByteArray() << QByteArray();
    // Display lines count: the part on the next display line is not taken.
    QTest::newRow("wrapped capability list")
        << QList<QByteArray>{"\nx264 [info]: using cpu capabilities: MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 "
                             "AVX512 AVX512VNNI AVX512BF16 AMX-TILE AMX-INT8 EXTRA-ONE EXTRA-TWO"}
        << QByteArray() << QByteArray() << QByteArray("MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 ");
    // The upper display line ends after the 80 letters, so the comma and "fps" fall on the next
    // one. The line still counts as encoded, but has no fps text.
    QTest::newRow("wrapped encoded line")
        << QList<QByteArray>{"encoded " + QByteArray(80, 'f') + " frames, 23.87 fps, 1 kb/s"}
        << QByteArray("encoded " + QByteArray(80, 'f') + " ") << QByteArray() << QByteArray();
}

void TestReport::scanReport()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, encodedLine);
    QFETCH(QByteArray, fpsText);
    QFETCH(QByteArray, capabilities);

    LogView memo;
    for (const QByteArray& line : lines)
        memo.add(line.toStdString());
    const ReportScan scan = ScanReport(memo);
    QCOMPARE(QByteArray::fromStdString(scan.encodedLine), encodedLine);
    QCOMPARE(QByteArray::fromStdString(scan.fpsText), fpsText);
    QCOMPARE(QByteArray::fromStdString(scan.capabilities), capabilities);
}

void TestReport::verificationInput_data()
{
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<QByteArray>("versionLine");
    QTest::addColumn<QByteArray>("encodedLine");
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("all parts") << QByteArray("MMX2 AVX") << QByteArray("x264 0.164") << QByteArray("\nencoded 1")
                               << QByteArray("L ( 1C / 1T ) MMX2 AVX;x264 0.164;\nencoded 1");
    // An empty part keeps its separator: the blank after the label and both semicolons stay, so
    // the parts cannot shift into each other's place.
    QTest::newRow("no capabilities") << QByteArray() << QByteArray("x264 0.164") << QByteArray("encoded 1")
                                     << QByteArray("L ( 1C / 1T ) ;x264 0.164;encoded 1");
    QTest::newRow("nothing found") << QByteArray() << QByteArray() << QByteArray() << QByteArray("L ( 1C / 1T ) ;;");
}

void TestReport::verificationInput()
{
    QFETCH(QByteArray, capabilities);
    QFETCH(QByteArray, versionLine);
    QFETCH(QByteArray, encodedLine);
    QFETCH(QByteArray, input);
    ReportScan scan;
    scan.capabilities = capabilities.toStdString();
    scan.versionLine = versionLine.toStdString();
    scan.encodedLine = encodedLine.toStdString();
    QCOMPARE(QByteArray::fromStdString(VerificationInput("L ( 1C / 1T )", scan)), input);
}

void TestReport::versionLineIsTheThirdDisplayLine()
{
    LogView memo;
    memo.add("label");
    // The blank counts as a display line, which makes the version the third.
    memo.add(" ");
    memo.add("x264 0.164.3095");
    memo.add("built on Jan 1 2026");
    QCOMPARE(ScanReport(memo).versionLine, std::string("x264 0.164.3095"));
}

void TestReport::everyFrameRateText()
{
    // Every fps text of the encoder's summary line (two decimals and the
    // blank after them) from 0.00 to 9999.99: the run's rounded rate and the
    // result line's text.
    test::FigureDigest digest;
    char text[32];
    for (int i = 0; i < 1000000; ++i) {
        // Built from integers, so the text has no rounding of its own: i = 2387 gives "23.87 ", i
        // = 5 gives "0.05 ".
        std::snprintf(text, sizeof text, "%d.%02d ", i / 100, i % 100);
        const double ownFps = FpsTextToOwnFps(text);
#ifdef TACHYRA_TEST_HAVE_X87
        // As x87 code: the nudge of a hundredth, then one place.
        double v = static_cast<double>(static_cast<long double>(i) / 100.0L);
        // For 23.45 ten times is 234.5, and its fraction is above 0.49, so v becomes 23.46 and
        // rounds to 23.5. For 23.44 the fraction is 0.4, v stays, and the result is 23.4. The
        // nudge thus moves halves clear of the tie.
        const long double tenTimes = 10.0L * static_cast<long double>(v);
        if (tenTimes - std::truncl(tenTimes) > 0.49L)
            v = static_cast<double>(static_cast<long double>(v) + 0.01L);
        // As a double, 0.1 is slightly above a tenth, so 23.5 / 0.1 comes out just below 235. The
        // floor is then 234, but the rest near 1 still rounds to 235.
        const long double q = static_cast<long double>(v) / static_cast<long double>(0.1);
        const long double whole = std::floor(q);
        const long double k = q - whole > 0.5L              ? whole + 1
                              : q - whole < 0.5L            ? whole
                              : std::fmod(whole, 2.0L) == 0 ? whole
                                                            : whole + 1;
        if (!test::SameBits(ownFps, static_cast<double>(k * static_cast<long double>(0.1))))
            QFAIL(text);
#endif
        digest.add(ownFps);
        digest.add(MakeResultLine(ownFps, "label"));
    }
    // A mismatch does not say which text went wrong; with TACHYRA_TEST_HAVE_X87 the loop above
    // stops at the first wrong number and names its text. The digest also depends on the loop's
    // order and the label.
    QCOMPARE(QString::fromStdString(digest.hex()),
             QString("1d6dc1c6a1fb046b915ef35bdc74bb8dcdccea877903bd7a2f3306fe2df991de"));
}

// The class sits in a .cpp file, so the moc output has to be included below for Q_OBJECT to link.
QTEST_APPLESS_MAIN(TestReport)
#include "TestReport.moc"
