/*
 * Checks that text arriving in pieces gets CR LF line ends, with a CR added only before an LF that
 * does not already follow one. The table rows feed their reads in order through one converter and
 * compare the joined output; a separate test pins what each single call returns. The converter has
 * to remember between calls whether the last byte was a CR, so the split into reads is part of the
 * input.
 */
#include "platform/process/Process.h"

#include <QtTest/QTest>

using namespace tachyra;

class TestConsoleNewlines : public QObject {
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void crEndingOneReadCoversTheLfOfTheNext();
};

void TestConsoleNewlines::convert_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("lone LF") << QByteArrayList{"a\nb\n"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF unchanged") << QByteArrayList{"a\r\nb\r\n"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR alone unchanged") << QByteArrayList{"[1%]\r[2%]\r"} << QByteArray("[1%]\r[2%]\r");
    QTest::newRow("LF first") << QByteArrayList{"\nx"} << QByteArray("\r\nx");
    QTest::newRow("two LFs") << QByteArrayList{"\n\n"} << QByteArray("\r\n\r\n");
    QTest::newRow("LF CR") << QByteArrayList{"a\n\rb"} << QByteArray("a\r\n\rb");
    QTest::newRow("CR CR LF") << QByteArrayList{"\r\r\n"} << QByteArray("\r\r\n");
    QTest::newRow("CR then LF in the next read") << QByteArrayList{"a\r", "\nb"} << QByteArray("a\r\nb");
    QTest::newRow("LF then LF in the next read") << QByteArrayList{"a\n", "\nb"} << QByteArray("a\r\n\r\nb");
    // An empty read must leave the remembered CR in place; forgetting it would turn these reads
    // into a CR CR LF.
    QTest::newRow("empty read keeps the CR") << QByteArrayList{"a\r", "", "\n"} << QByteArray("a\r\n");
    QTest::newRow("other byte after the CR") << QByteArrayList{"a\r", "b", "\n"} << QByteArray("a\rb\r\n");
    // The explicit lengths carry the bytes after the NUL, where a plain literal would end.
    QTest::newRow("NUL passes") << QByteArrayList{QByteArray("a\0b\n", 4)} << QByteArray("a\0b\r\n", 5);
    QTest::newRow("no line ends") << QByteArrayList{"plain text"} << QByteArray("plain text");
}

void TestConsoleNewlines::convert()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, expected);
    ConsoleNewlines newlines;
    QByteArray converted;
    for (const QByteArray& read : reads) {
        const std::string out = newlines.convert(std::string_view(read.constData(), std::size_t(read.size())));
        converted.append(out.data(), qsizetype(out.size()));
    }
    QCOMPARE(converted, expected);
}

void TestConsoleNewlines::crEndingOneReadCoversTheLfOfTheNext()
{
    ConsoleNewlines newlines;
    QCOMPARE(newlines.convert("line\r"), std::string("line\r"));
    // This LF passes bare because the call before ended in a CR. It is now the last byte itself,
    // so the next LF needs a CR of its own.
    QCOMPARE(newlines.convert("\n"), std::string("\n"));
    QCOMPARE(newlines.convert("\n"), std::string("\r\n"));
}

QTEST_GUILESS_MAIN(TestConsoleNewlines)
#include "TestConsoleNewlines.moc"
