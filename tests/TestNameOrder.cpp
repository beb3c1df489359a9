// The site's order of names and its search: numbers by value (decimals as
// decimals), case ignored; search terms that match word starts only, and
// quoted phrases as a whole.
#include "publish/NameOrder.h"

#include <QtTest>

#include <algorithm>

using namespace tachyra::server;

// Each check is a pair of slots: the one ending in _data fills a table, and Qt Test runs its
// partner once per row. Sort rows hold a list of names in the order wanted; search rows hold a
// query, a name and whether they match. No state passes between rows, so a new case is just a new
// row.
class TestNameOrder : public QObject {
    Q_OBJECT

private slots:
    void namesSortNaturally_data();
    void namesSortNaturally();
    void searchMatchesWordStarts_data();
    void searchMatchesWordStarts();
};

void TestNameOrder::namesSortNaturally_data()
{
    QTest::addColumn<QStringList>("names"); // in the order wanted
    // 3.7 belongs between 3.69 and 3.74 as a decimal; read as whole numbers, 7 would come before
    // 69. 10GHz goes last by value, though its first character sorts before "3".
    QTest::newRow("clocks by value") << QStringList{"X @ 3.69GHz", "X @ 3.7GHz", "X @ 3.74GHz", "X @ 10GHz"};
    QTest::newRow("whole numbers") << QStringList{"Machine 2", "Machine 10", "Machine 100"};
    // 2 comes before 13 by value, and names that start with a number come before those that start
    // with a letter.
    QTest::newRow("counts before names") << QStringList{"2 x AMD EPYC 7763", "13th Gen Intel Core i7",
                                                        "AMD Ryzen 9 7950X", "Intel Core i5"};
    // Plain byte order would put both capitalised names ahead of "amd Athlon".
    QTest::newRow("case ignored") << QStringList{"amd Athlon", "AMD Ryzen", "intel Atom", "Intel Core"};
    // 007 counts as 7, so it precedes 8, and 09b counts as 9 and follows it. Text order would put
    // "8" last.
    QTest::newRow("leading zeros") << QStringList{"Part 007", "Part 8", "Part 09b"};
    QTest::newRow("a prefix first") << QStringList{"Ryzen", "Ryzen 5", "Ryzen 5 5600"};
    // No digit follows the point in "v1. a", so its number is 1, which is below 1.5.
    QTest::newRow("a point that is no decimal") << QStringList{"v1. a", "v1.5", "v2"};
}

void TestNameOrder::namesSortNaturally()
{
    QFETCH(QStringList, names);
    std::vector<std::string> shuffled;
    for (const QString& name : names)
        shuffled.push_back(name.toStdString());
    // Reversing and then rotating by one turns a, b, c into b, a, c: a fixed disorder, so a
    // failure repeats. Two names would end up back in order, so a row needs at least three to give
    // the sort any work.
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 1, shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    QStringList sorted;
    for (const std::string& name : shuffled)
        sorted << QString::fromStdString(name);
    // Compares the whole list, so a failure names the first index that differs; QCOMPARE then
    // leaves the slot.
    QCOMPARE(sorted, names);
    // A strict order: no name before itself.
    for (const QString& name : names)
        QVERIFY(!NaturalLess(name.toStdString(), name.toStdString()));
}

void TestNameOrder::searchMatchesWordStarts_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("words in any case") << "ryzen 9"
                                       << "AMD Ryzen 9 7950X @ 5.1GHz ( 16C / 32T )" << true;
    // The only 9 stands inside 4.69, after another digit, so it starts no word. A plain substring
    // search would wrongly find it.
    QTest::newRow("a digit inside a clock") << "ryzen 9"
                                            << "AMD Ryzen 7 7700X @ 4.69GHz ( 8C / 16T )" << false;
    QTest::newRow("a digit inside a model") << "9"
                                            << "AMD Ryzen 7 7900X" << false;
    // A point between digits does not begin a new word: 2.5 is one word, found from its 2 but not
    // from its 5.
    QTest::newRow("the decimals of a clock") << "5"
                                             << "AMD Ryzen 7 7700X @ 2.5GHz ( 8C / 16T )" << false;
    QTest::newRow("a clock from its start") << "2.5"
                                            << "AMD Ryzen 7 7700X @ 2.5GHz ( 8C / 16T )" << true;
    // A term need not reach the end of the word: 795 is enough for 7950X.
    QTest::newRow("a word start") << "795"
                                  << "AMD Ryzen 9 7950X" << true;
    QTest::newRow("inside a word") << "yzen"
                                   << "AMD Ryzen 9 7950X" << false;
    // The hyphen ends a word, so 1260P counts as a word start although no blank precedes it.
    QTest::newRow("after a mark") << "1260p"
                                  << "Intel Core i7-1260P" << true;
    QTest::newRow("a term with its mark") << "-1260p"
                                          << "Intel Core i7-1260P" << true;
    QTest::newRow("every word must match") << "ryzen threadripper"
                                           << "AMD Ryzen 9 7950X" << false;
    QTest::newRow("words in any order") << "7950x amd"
                                        << "AMD Ryzen 9 7950X" << true;
    QTest::newRow("a phrase") << "\"ryzen 9\""
                              << "AMD Ryzen 9 7950X" << true;
    QTest::newRow("a phrase out of order") << "\"9 ryzen\""
                                           << "AMD Ryzen 9 7950X" << false;
    QTest::newRow("a phrase's words apart") << "\"amd 9\""
                                            << "AMD Ryzen 9 7950X" << false;
    // A run of blanks inside the quotes counts as one blank, so this is the same phrase as "ryzen
    // 9".
    QTest::newRow("a phrase with more blanks") << "\"ryzen   9\""
                                               << "AMD Ryzen 9 7950X" << true;
    QTest::newRow("an unclosed phrase") << "\"ryzen 9"
                                        << "AMD Ryzen 9 7950X" << true;
    QTest::newRow("a phrase and a word") << "\"with radeon\" 5600g"
                                         << "AMD Ryzen 5 5600G with Radeon Graphics" << true;
    QTest::newRow("two packages") << "2 x"
                                  << "2 x AMD EPYC 7763 64-Core" << true;
    // With no terms there is nothing that could fail, so any name matches; an empty pair of quotes
    // must act the same.
    QTest::newRow("nothing asked") << ""
                                   << "anything" << true;
    QTest::newRow("only quotes") << "\"\""
                                 << "anything" << true;
}

void TestNameOrder::searchMatchesWordStarts()
{
    QFETCH(QString, search);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    // The name is lower-cased here before the call, while the search text goes in as the row has
    // it.
    QCOMPARE(MatchesTerms(name.toLower().toStdString(), SearchTerms(search.toStdString())), matches);
}

QTEST_APPLESS_MAIN(TestNameOrder)
#include "TestNameOrder.moc"
