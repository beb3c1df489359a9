// The results table the server publishes, as the program reads it: the
// frame-rate texts sort as text in the order of their values in the program's
// own row list, under the C locale and under en_US.UTF-8 (whose collation
// skips punctuation and blanks), also when 9.x, 10.x and 100.x mix, and
// ParseNumber reads each as the value itself; medians; rows taken apart.
#include "common/Numbers.h"
#include "publish/ResultsTable.h"
#include "report/TableLimits.h"
#include "results/DownloadChecks.h"
#include "results/ResultFiles.h"
#include "site/ReceivedReport.h"
#include "ui/RowList.h"

#include "support/TempFolder.h"

#include <QtTest>

#include <clocale>
#include <random>

using namespace tachyra;
using namespace tachyra::server;
using namespace tachyra::test;

namespace {

TableRow Row(const std::string& label, int64_t tenths, int reports = 1)
{
    return {label, tenths, reports, "x264 0.164.3095 baee400", 1798700000000, 1};
}

// Ranked as the server ranks: fastest first.
std::vector<TableRow> Ranked(std::vector<TableRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.fpsTenths > b.fpsTenths; });
    return rows;
}

// The table of rows in the order given.
std::string TableText(const std::vector<TableRow>& rows, std::size_t maxRows)
{
    std::vector<const TableRow*> ranking;
    for (const TableRow& row : rows)
        ranking.push_back(&row);
    return ResultsTableText(ranking, maxRows);
}

} // namespace

class TestServerTable : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { std::setlocale(LC_ALL, "C"); }
    void textOrderIsValueOrder_data();
    void textOrderIsValueOrder();
    void medians_data();
    void medians();
    void rowsTakeApartIntoLabelAndRemark();
    void onlyTheFastestRowsAreWritten();
    void emptyTableHasNoLines();
    void tableStaysWithinTheDownloadCaps_data();
    void tableStaysWithinTheDownloadCaps();
    void rowOverTheRowCapIsLeftOut();
};

void TestServerTable::textOrderIsValueOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("spread"); // largest frame rate in tenths
    QTest::newRow("C, up to 1000 fps") << "C" << 10000;
    QTest::newRow("C, up to 100000 fps") << "C" << 1000000;
    QTest::newRow("en_US.UTF-8, up to 1000 fps") << "en_US.UTF-8" << 10000;
    QTest::newRow("en_US.UTF-8, up to 100000 fps") << "en_US.UTF-8" << 1000000;
}

void TestServerTable::textOrderIsValueOrder()
{
    QFETCH(QString, locale);
    QFETCH(int, spread);
    if (!std::setlocale(LC_ALL, locale.toUtf8().constData()))
        QFAIL(qPrintable("the locale " + locale + " is not installed: run tools/setup.sh --tests"));

    // The edges between digit counts, equal values, and a random spread.
    std::vector<int64_t> values = {0, 1, 9, 10, 95, 99, 100, 101, 102, 995, 999, 1000, 1002, 9999, 10000, spread};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int64_t> anyValue(0, spread);
    for (int i = 0; i < 2000; ++i)
        values.push_back(anyValue(random));
    values.push_back(values.back());
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.push_back(Row("CPU " + std::to_string(i % 7) + " @ 3GHz ( " + std::to_string(i) + "C / 8T )", values[i]));

    TempFolder folder;
    const std::string table = folder.file("Results.txt");
    WriteBytes(table, TableText(Ranked(rows), rows.size()));
    RowList listBox1;
    listBox1.loadFromFile(table);
    QCOMPARE(listBox1.count(), static_cast<int>(rows.size()));

    double previous = -1;
    for (int i = 0; i < listBox1.count(); ++i) {
        const TableRowParts parts = TakeApartTableRow(listBox1.row(i));
        const double value = ParseNumber(parts.fpsText);
        QVERIFY2(value >= previous, qPrintable(QString::fromStdString(listBox1.row(i)) + " sorts after a faster row"));
        previous = value;
    }
    // The chart's scale: the last row is the largest, read as that value.
    const TableRowParts top = TakeApartTableRow(listBox1.row(listBox1.count() - 1));
    QCOMPARE(ParseNumber(top.fpsText), ParseNumber(FormatNumber(static_cast<double>(spread) / 10.0)));
    // Every text reads as the value a result line would have.
    for (const int64_t tenths : {int64_t(0), int64_t(95), int64_t(102), int64_t(1000), int64_t(spread)})
        QCOMPARE(ParseNumber(FrameRateText(tenths, WholeDigits(spread))),
                 ParseNumber(FormatNumber(static_cast<double>(tenths) / 10.0)));
}

void TestServerTable::medians_data()
{
    QTest::addColumn<QList<qint64>>("tenths");
    QTest::addColumn<qint64>("median");
    QTest::newRow("one") << QList<qint64>{238} << qint64(238);
    QTest::newRow("odd count: the middle") << QList<qint64>{100, 250, 900} << qint64(250);
    QTest::newRow("even count, whole mean") << QList<qint64>{100, 102} << qint64(101);
    // 10.15 goes up, as the run rounds its own frame rate.
    QTest::newRow("even count, half a tenth") << QList<qint64>{101, 102} << qint64(102);
    QTest::newRow("even count, 0.05") << QList<qint64>{0, 1} << qint64(1);
    QTest::newRow("even count, large") << QList<qint64>{12344, 12345, 99999, 99999} << qint64(56172);
}

void TestServerTable::medians()
{
    QFETCH(QList<qint64>, tenths);
    QFETCH(qint64, median);
    std::vector<int64_t> sorted(tenths.begin(), tenths.end());
    QCOMPARE(MedianTenths(sorted), median);
}

void TestServerTable::rowsTakeApartIntoLabelAndRemark()
{
    const std::string label = "Core i7-8700 @ 3.2GHz ( 6C / 12T )";
    const std::string text = TableText({Row(label, 503, 3)}, 10);
    QCOMPARE(text, "50.3 fps - " + label + " 3 reports, x264 0.164.3095 baee400, latest 2026-12-31\r\n");
    const TableRowParts parts = TakeApartTableRow(text.substr(0, text.size() - 2));
    QCOMPARE(parts.fpsText, std::string("50.3"));
    QCOMPARE(parts.label, label);
    QCOMPARE(parts.remark, std::string("3 reports, x264 0.164.3095 baee400, latest 2026-12-31"));

    // A version line with bytes outside ASCII is written in ASCII.
    TableRow odd = Row(label, 503);
    odd.encoderVersion = "x264 \xe9\x01 build";
    QCOMPARE(RowRemark(odd), std::string("1 report, x264 ?? build, latest 2026-12-31"));
}

void TestServerTable::onlyTheFastestRowsAreWritten()
{
    const std::vector<TableRow> ranking =
        Ranked({Row("A ( 1C / 1T )", 95), Row("B ( 1C / 1T )", 1002), Row("C ( 1C / 1T )", 102)});
    const std::string text = TableText(ranking, 2);
    QCOMPARE(QByteArray::fromStdString(text).count("\r\n"), 2);
    QVERIFY(text.starts_with("100.2 fps - B ( 1C / 1T ) "));
    QVERIFY(text.find("\r\n010.2 fps - C ( 1C / 1T ) ") != std::string::npos);
}

void TestServerTable::emptyTableHasNoLines() { QCOMPARE(TableText({}, 1000), std::string()); }

namespace {

// Rows as long as the server lets them be: a label of the longest length it
// takes, a frame rate of many digits, a huge report count, a long version line.
std::vector<TableRow> LongestRows(std::size_t count)
{
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::string label = "CPU " + std::to_string(i) + " ";
        label += std::string(MaxLabelLength - label.size() - 1, 'x') + ")";
        TableRow row = Row(label, 9'999'999'999'999 - static_cast<int64_t>(i), 2'000'000'000);
        row.encoderVersion = "x264 " + std::string(200, 'v');
        rows.push_back(row);
    }
    return rows;
}

} // namespace

void TestServerTable::tableStaysWithinTheDownloadCaps_data()
{
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<int>("rows"); // written
    QTest::newRow("the default 1000 rows, all of them") << 1000 << 1000;
    // 3000 such rows would be over the byte cap: the table ends before it.
    QTest::newRow("3000 rows, cut at the byte cap") << 3000 << -1;
    QTest::newRow("more than the download takes") << 5000 << -1;
}

void TestServerTable::tableStaysWithinTheDownloadCaps()
{
    QFETCH(int, maxRows);
    QFETCH(int, rows);
    const std::string text = TableText(LongestRows(4000), static_cast<std::size_t>(maxRows));
    const std::size_t written = static_cast<std::size_t>(QByteArray::fromStdString(text).count("\r\n"));
    if (rows >= 0)
        QCOMPARE(written, static_cast<std::size_t>(rows));
    else
        QVERIFY(written > 2000 && written < MaxTableRows);
    QVERIFY(text.size() <= MaxTableBytes);
    const std::string first = text.substr(0, text.find("\r\n"));
    QVERIFY2(first.size() <= MaxTableRowLength, qPrintable(QString::number(first.size())));
    QVERIFY(UsableResultsTable(text));
}

void TestServerTable::rowOverTheRowCapIsLeftOut()
{
    // A label longer than the server takes, as a database of another version might hold.
    const std::string tooLong = std::string(MaxTableRowLength, 'x') + " ( 1C / 1T )";
    const std::string text =
        TableText(Ranked({Row(tooLong, 2000), Row("A ( 1C / 1T )", 1000), Row("B ( 1C / 1T )", 500)}), 2);
    QCOMPARE(QByteArray::fromStdString(text).count("\r\n"), 2);
    QVERIFY(text.find(tooLong) == std::string::npos);
    QVERIFY(UsableResultsTable(text));
}

QTEST_APPLESS_MAIN(TestServerTable)
#include "TestServerTable.moc"
