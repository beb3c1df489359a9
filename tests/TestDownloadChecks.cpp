// Which downloaded files may replace the program's own: results tables that
// Compare can draw, information texts the log view can show.
#include "report/TableLimits.h"
#include "results/DownloadChecks.h"

#include <QtTest>

#include <string>

using namespace tachyra;

namespace {

// `count` good rows, each padded with its remark to `length` bytes.
QByteArray Rows(std::size_t count, std::size_t length = 40)
{
    // The first row has 28 bytes before padding, so the default length adds 12 times 'r' to reach
    // 40. The CR LF comes on top, 42 bytes in the table. A `length` below the row's own size adds
    // nothing and cuts nothing.
    QByteArray table;
    for (std::size_t i = 0; i < count; ++i) {
        QByteArray row = "12.5 fps - CPU " + QByteArray::number(qulonglong(i)) + " (1P 4C/8T) ";
        row += QByteArray(static_cast<qsizetype>(length > std::size_t(row.size()) ? length - row.size() : 0), 'r');
        table += row + "\r\n";
    }
    return table;
}

} // namespace

// Each _data slot fills the table for the slot of the same name, which then runs once per row.
// Many rows come in pairs on both sides of a rule, so a changed rule should fail on one side.
class TestDownloadChecks : public QObject {
    Q_OBJECT

private slots:
    void resultsTable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("usable");

        QTest::newRow("one row") << QByteArray("25.3 fps - Some CPU @ 3GHz ( 4C / 8T )\r\n") << true;
        QTest::newRow("rows with remarks, no final break")
            << QByteArray("25.3 fps - A (1P 4C/8T) fast one\r\n9.5 fps - B (1P 2C/2T)") << true;
        QTest::newRow("LF breaks") << QByteArray("1 fps - A (1P 1C/1T)\n2 fps - B (1P 1C/1T)\n") << true;
        QTest::newRow("most rows") << Rows(MaxTableRows) << true;
        // The limit applies to the row without its line break: this row has MaxTableRowLength
        // bytes plus CR LF and passes, while one byte more is refused further down.
        QTest::newRow("longest row") << Rows(1, MaxTableRowLength) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only a break") << QByteArray("\r\n") << false;
        QTest::newRow("empty row inside") << QByteArray("1 fps - A (1P 1C/1T)\r\n\r\n2 fps - B (1P 1C/1T)\r\n") << false;
        QTest::newRow("HTML error page") << QByteArray("<!DOCTYPE html>\r\n<html><body>Not Found</body></html>\r\n")
                                         << false;
        // One bad row refuses the whole table, even after a good one.
        QTest::newRow("row without fps") << QByteArray("1 fps - A (1P 1C/1T)\r\nno rate here (1P)\r\n") << false;
        QTest::newRow("frame rate no number") << QByteArray("abc fps - A (1P 1C/1T)\r\n") << false;
        QTest::newRow("comma as separator") << QByteArray("12,5 fps - A (1P 1C/1T)\r\n") << false;
        QTest::newRow("label without )") << QByteArray("12.5 fps - A 1P 1C/1T\r\n") << false;
        // The literal is in two parts because \0 followed directly by the 2 would be read as the
        // single octal escape \02.
        QTest::newRow("NUL inside") << QByteArray("1 fps - A (1P 1C/1T)\r\n\0"
                                                  "2 fps - B (1P 1C/1T)\r\n",
                                                  44)
                                    << false;
        QTest::newRow("one row too many") << Rows(MaxTableRows + 1) << false;
        QTest::newRow("row too long") << Rows(1, MaxTableRowLength + 1) << false;
        // The division rounds down, so one more row always goes past the cap. With a cap of 100
        // bytes and 12 bytes per row, 100 / 12 + 1 = 9 rows make 108 bytes.
        QTest::newRow("larger than the size cap")
            << Rows(MaxTableBytes / (MaxTableRowLength + 2) + 1, MaxTableRowLength) << false;
    }
    void resultsTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, usable);
        // toStdString copies by size, so the NUL rows reach the check in full.
        QCOMPARE(UsableResultsTable(body.toStdString()), usable);
    }

    void informationText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("usable");

        QTest::newRow("lines of text") << QByteArray("News from the server\r\nsecond line\r\n") << true;
        // A tag inside a line is still text. Compare the page after a line of text below, where
        // the tag opens its line and the body is refused.
        QTest::newRow("a < inside the text") << QByteArray("Runs take < 2 minutes; a <b> is no tag here\r\n") << true;
        // These bytes are not valid UTF-8, so the check must not demand that encoding.
        QTest::newRow("8-bit text") << QByteArray("Caf\xe9 \xae\r\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blanks only") << QByteArray(" \r\n\t\r\n") << false;
        QTest::newRow("NUL") << QByteArray("text\0more", 9) << false;
        QTest::newRow("HTML page") << QByteArray("<html><body>Error 404</body></html>") << false;
        QTest::newRow("HTML after blank lines") << QByteArray("\r\n  <!doctype html>\r\n<p>x</p>\r\n") << false;
        QTest::newRow("XML") << QByteArray("<?xml version=\"1.0\"?><error/>") << false;
        QTest::newRow("page after a line of text") << QByteArray("Error\r\n<HTML><BODY>gone</BODY></HTML>\r\n") << false;
        QTest::newRow("tabs and a form feed") << QByteArray("a\tb\r\n\fpage two\r\n") << true;
        QTest::newRow("a byte order mark before text") << QByteArray("\xEF\xBB\xBFNews\r\n") << true;
        // An opening bracket alone does not make JSON: these lines start with [ and { and pass,
        // while the object and the array below are refused.
        QTest::newRow("brackets in text") << QByteArray("[News] a new release\r\n{and more}\r\n") << true;
        QTest::newRow("largest") << QByteArray(static_cast<qsizetype>(MaxInformationTextBytes), 'x') << true;
        // What is no text: a file of bytes, escape sequences, a web page after
        // a byte order mark, an API's answer, or more than the log view takes.
        QTest::newRow("binary without a NUL") << QByteArray("GIF89a\x01\x02\x03\x04\xff\xfe\x10\x11") << false;
        QTest::newRow("an escape sequence") << QByteArray("News\x1b[2J\x1b]0;title\x07\r\n") << false;
        QTest::newRow("DEL") << QByteArray("News\x7f\r\n") << false;
        // The byte order mark must not hide the tag behind it; the same three bytes before plain
        // text are accepted above.
        QTest::newRow("a fragment of a page after a byte order mark")
            << QByteArray("\xEF\xBB\xBF<body><p>Maintenance</p></body>") << false;
        QTest::newRow("JSON object") << QByteArray("{\"error\": \"not found\"}") << false;
        QTest::newRow("JSON array") << QByteArray("  [1, 2, 3]\r\n") << false;
        // Together with the row "largest" this fixes the cap as inclusive: exactly
        // MaxInformationTextBytes passes, one more does not. The cast comes before the + 1, so the
        // sum is done in qsizetype.
        QTest::newRow("one byte over the cap")
            << QByteArray(static_cast<qsizetype>(MaxInformationTextBytes) + 1, 'x') << false;
    }
    void informationText()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, usable);
        QCOMPARE(UsableInformationText(body.toStdString()), usable);
    }
};

// Runs without an application object, which is enough here because both checks are plain function
// calls on bytes in memory.
QTEST_APPLESS_MAIN(TestDownloadChecks)
#include "TestDownloadChecks.moc"
