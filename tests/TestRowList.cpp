/*
 * Checks that RowList keeps its rows sorted without regard to letter case, and that loading from
 * and writing to a text file respect that order. The tests turn the whole list into a
 * QByteArrayList with Rows, so order, ties and empty rows all count in a comparison. Adding rows
 * one at a time is the reference for loading: the rows of keepsSortedOrder_data serve both tests.
 * The file tests write raw bytes into a temporary folder first.
 */
#include "ui/RowList.h"

#include "common/Error.h"
#include "platform/files/TextFileWrite.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

using namespace tachyra;
using tachyra::test::ReadBytes;
using tachyra::test::TempFolder;
using tachyra::test::WriteBytes;

namespace {

// Copies the bytes without decoding them, so code page letters such as 0xC4 arrive unchanged.
QByteArrayList Rows(const RowList& list)
{
    QByteArrayList rows;
    for (const std::string& row : list.rows())
        rows << QByteArray::fromStdString(row);
    return rows;
}

} // namespace

// QtTest pairs a slot with the slot of the same name ending in _data and runs it once for each
// row.
class TestRowList : public QObject {
    Q_OBJECT

private slots:
    void keepsSortedOrder_data()
    {
        QTest::addColumn<QByteArrayList>("added");
        QTest::addColumn<QByteArrayList>("sorted");
        // The first differing character decides: "10.2" comes before "100" because '.' (0x2E) is
        // below '0' (0x30), and "9.5" comes last because '9' is above '1'.
        QTest::newRow("numbers compare as text")
            << QByteArrayList{"9.5 fps", "10.2 fps", "100 fps"} << QByteArrayList{"10.2 fps", "100 fps", "9.5 fps"};
        QTest::newRow("empty row first") << QByteArrayList{"b", "", "a"} << QByteArrayList{"", "a", "b"};
        // By plain bytes "Banana" would come first, as 'B' (0x42) is below 'a' (0x61).
        QTest::newRow("letter case ignored")
            << QByteArrayList{"cherry", "Banana", "apple"} << QByteArrayList{"apple", "Banana", "cherry"};
        // A new row goes behind the rows it ties with, so the three spellings stay in the order
        // they were added.
        QTest::newRow("equal rows keep the order of adding")
            << QByteArrayList{"Same", "x", "same", "SAME"} << QByteArrayList{"Same", "same", "SAME", "x"};
        QTest::newRow("prefix first") << QByteArrayList{"abc", "ab", "a"} << QByteArrayList{"a", "ab", "abc"};
    }
    void keepsSortedOrder()
    {
        QFETCH(QByteArrayList, added);
        QFETCH(QByteArrayList, sorted);
        RowList list;
        for (const QByteArray& row : added)
            list.add(row.toStdString());
        QCOMPARE(Rows(list), sorted);
    }

    // Loading sorts the whole file at once; the order must be the one that
    // adding its rows one at a time gives.
    void loadSortsLikeAddingOneByOne_data()
    {
        keepsSortedOrder_data();
        // Many rows that tie in letter case only, in a scrambled order.
        QByteArrayList many;
        const QByteArrayList words{"Row", "row", "ROW", "rOw", "a", "A", "", "9.5", "10.2", "\xC4rger", "\xE4rger"};
        // A fixed start gives the same rows in every run, so a failure can be repeated. The
        // unsigned arithmetic wraps around by definition.
        unsigned state = 7;
        for (int i = 0; i < 3000; ++i) {
            state = state * 1103515245u + 12345u;
            // The higher bits choose the word and the digit, since the lowest bits of such a
            // generator repeat quickly. The first state is 3429651764, which gives word 1 and
            // digit 0, so "row0". Only 11 * 3 = 33 different rows are possible among the 3000.
            many << words[static_cast<int>((state >> 8) % words.size())] + QByteArray::number((state >> 20) % 3);
        }
        // The second column stays empty because this test takes its expected order from oneByOne.
        QTest::newRow("3000 rows with many ties") << many << QByteArrayList{};
    }
    void loadSortsLikeAddingOneByOne()
    {
        QFETCH(QByteArrayList, added);
        RowList oneByOne;
        QByteArray file;
        for (const QByteArray& row : added) {
            oneByOne.add(row.toStdString());
            // Each row gets its own break, the last one too, so an empty row is still a row in the
            // file.
            file += row + "\r\n";
        }
        TempFolder folder;
        WriteBytes(folder.file("table.txt"), file.toStdString());
        RowList loaded;
        // Would show up in the comparison if loading added to the list instead of replacing it.
        loaded.add("replaced by the load");
        loaded.loadFromFile(folder.file("table.txt"));
        QCOMPARE(Rows(loaded), Rows(oneByOne));
    }

    void comparesByAnsiLowerCase_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("ASCII case") << QByteArray("ABC") << QByteArray("abc") << 0;
        QTest::newRow("code page case") << QByteArray("\xC4rger") << QByteArray("\xE4rger") << 0;
        // Lower case decides: 'a' is below 'b', although the byte of 'a' (0x61) is above that of
        // 'B' (0x42).
        QTest::newRow("different") << QByteArray("a") << QByteArray("B") << -1;
        QTest::newRow("empty") << QByteArray("") << QByteArray("0") << -1;
    }
    void comparesByAnsiLowerCase()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, sign);
        // Reduces a result to -1, 0 or 1, as only its sign matters: 5 gives 1 - 0 = 1, and -5
        // gives 0 - 1 = -1.
        const auto signOf = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(signOf(CompareRows(a.toStdString(), b.toStdString())), sign);
        // Swapping the rows must flip the sign, which sorting relies on; a tie stays 0.
        QCOMPARE(signOf(CompareRows(b.toStdString(), a.toStdString())), -sign);
    }

    void rowOutOfBoundsThrows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("message");
        // With two rows in the list, 2 is the first index past the end.
        QTest::newRow("past the end") << 2 << QByteArray("List index out of bounds (2)");
        QTest::newRow("negative") << -1 << QByteArray("List index out of bounds (-1)");
    }
    void rowOutOfBoundsThrows()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, message);
        RowList list;
        list.add("a");
        list.add("b");
        try {
            list.row(index);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(QByteArray(e.what()), message);
        }
    }

    void loadsFileSortingEachLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("rows");
        // CR LF, a lone LF and a lone CR each end a row, and the final break adds no empty one.
        // "b" was read before "B", so it stays ahead of it.
        QTest::newRow("mixed breaks") << QByteArray("b\r\na\nC\rB\r\n") << QByteArrayList{"a", "b", "B", "C"};
        // The LF ends "b" and the CR then ends an empty row; "a" counts without a break.
        QTest::newRow("LF CR gives an empty row") << QByteArray("b\n\ra") << QByteArrayList{"", "a", "b"};
        // Reading stops at the NUL: "y" before it is kept, "x" after it is lost.
        QTest::newRow("NUL ends") << QByteArray("z\r\ny\0x\r\n", 8) << QByteArrayList{"y", "z"};
        QTest::newRow("empty file") << QByteArray("") << QByteArrayList{};
    }
    void loadsFileSortingEachLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, rows);
        TempFolder folder;
        WriteBytes(folder.file("rows.txt"), bytes.toStdString());
        RowList list;
        list.add("old row");
        list.loadFromFile(folder.file("rows.txt"));
        QCOMPARE(Rows(list), rows);
    }

    void loadOfMissingFileKeepsRows()
    {
        TempFolder folder;
        RowList list;
        list.add("kept");
        // The error has to come before the old rows are dropped.
        QVERIFY_THROWS_EXCEPTION(Error, list.loadFromFile(folder.file("missing.txt")));
        QCOMPARE(Rows(list), QByteArrayList{"kept"});
    }

    void rowsAreWrittenEachWithBreak()
    {
        TempFolder folder;
        RowList list;
        // Added out of order on purpose: the file must start with the empty row, a lone CR LF, and
        // have "11" before "20.1".
        list.add("20.1 fps x");
        list.add("");
        list.add("11 fps y");
        WriteTextFileLines(folder.file("out.txt"), list.rows());
        QCOMPARE(QByteArray::fromStdString(ReadBytes(folder.file("out.txt"))),
                 QByteArray("\r\n11 fps y\r\n20.1 fps x\r\n"));

        list.clear();
        QCOMPARE(list.count(), 0);
        // Writing no rows must empty the file, which still holds the rows from before.
        WriteTextFileLines(folder.file("out.txt"), list.rows());
        QCOMPARE(QByteArray::fromStdString(ReadBytes(folder.file("out.txt"))), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestRowList)
#include "TestRowList.moc"
