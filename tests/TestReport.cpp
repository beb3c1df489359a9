// The report's shape: what the run reads from its log view, and the
// verification input made from it.
#include "report/Report.h"
#include "ui/LogView.h"

#include <QtTest>

using namespace tachyra;

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void scanReport_data();
    void scanReport();
    void versionLineIsTheThirdDisplayLine();
    void verificationInput_data();
    void verificationInput();
};

void TestReport::scanReport_data()
{
    QTest::addColumn<QList<QByteArray>>("lines"); // added to the log view one by one
    QTest::addColumn<QByteArray>("encodedLine");
    QTest::addColumn<QByteArray>("fpsText");
    QTest::addColumn<QByteArray>("capabilities");

    const QByteArray caps = "\nx264 [info]: using cpu capabilities: MMX2 SSE2Fast AVX2";
    const QByteArray encoded = "\nencoded 100 frames, 23.87 fps, 11164.26 kb/s";
    QTest::newRow("encoder output") << QList<QByteArray>{"label", caps, encoded, " "} << encoded << QByteArray("23.87 ")
                                    << QByteArray("MMX2 SSE2Fast AVX2");
    QTest::newRow("later encoded line wins")
        << QList<QByteArray>{"encoded 1 frames, 1.50 fps, 1 kb/s", caps, "encoded 2 frames, 2.50 fps, 2 kb/s"}
        << QByteArray("encoded 2 frames, 2.50 fps, 2 kb/s") << QByteArray("2.50 ") << QByteArray("MMX2 SSE2Fast AVX2");
    QTest::newRow("later capability line wins") << QList<QByteArray>{caps, "using cpu capabilities: none"}
                                                << QByteArray() << QByteArray() << QByteArray("none");
    QTest::newRow("no capability line") << QList<QByteArray>{encoded} << encoded << QByteArray("23.87 ") << QByteArray();
    QTest::newRow("capability phrase at the end")
        << QList<QByteArray>{"using cpu capabilities:"} << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("two characters after the phrase skipped")
        << QList<QByteArray>{"using cpu capabilities--ABC"} << QByteArray() << QByteArray() << QByteArray("ABC");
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
    memo.add(" ");
    memo.add("x264 0.164.3095");
    memo.add("built on Jan 1 2026");
    QCOMPARE(ScanReport(memo).versionLine, std::string("x264 0.164.3095"));
}

QTEST_APPLESS_MAIN(TestReport)
#include "TestReport.moc"
