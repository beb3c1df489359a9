// The published rows as the results index keeps them and publications share
// them: after any run of changes each order, lookup and rank is the one a
// ranking made afresh has; a publication made before a change still shows
// its own rows, table and validators; equal figures stay in label order in
// both directions of every sort; the table is made again exactly when a row
// it was made from changed.
#include "publish/Publication.h"
#include "publish/ResultsTable.h"
#include "report/TableLimits.h"

#include <QtTest>

#include <map>
#include <random>

using namespace tachyra;
using namespace tachyra::server;

namespace {

MachineSummary Summary(const std::string& label, int64_t tenths, int64_t reports = 1, int64_t latestMs = 1798700000000LL)
{
    MachineSummary figures;
    figures.label = label;
    figures.medianTenths = tenths;
    figures.reports = reports;
    figures.medianOf = reports;
    figures.encoderVersion = "x264 core 164";
    figures.latestMs = latestMs;
    figures.latestId = tenths * 1000 + reports;
    return figures;
}

std::string Described(const TableRow& row)
{
    return row.label + " " + std::to_string(row.fpsTenths) + " " + std::to_string(row.reports) + " " +
           std::to_string(row.latestMs) + " " + std::to_string(row.latestId);
}

QStringList Described(const std::vector<const TableRow*>& rows)
{
    QStringList lines;
    for (const TableRow* row : rows)
        lines << QString::fromStdString(Described(*row));
    return lines;
}

QStringList Labels(const std::vector<const TableRow*>& rows)
{
    QStringList labels;
    for (const TableRow* row : rows)
        labels << QString::fromStdString(row->label);
    return labels;
}

std::vector<TableRow> RowsOf(const std::map<std::string, MachineSummary>& machines)
{
    std::vector<TableRow> rows;
    for (const auto& [label, m] : machines)
        rows.push_back({m.label, m.medianTenths, static_cast<int>(m.reports), m.encoderVersion, m.latestMs, m.latestId});
    return rows;
}

std::shared_ptr<const Publication> Published(const ResultsIndex& index, std::size_t maxRows, int64_t nowMs,
                                             const std::shared_ptr<const Publication>& previous)
{
    return std::make_shared<const Publication>(index.rows(), index.reportCount(), maxRows, nowMs, previous.get());
}

const RankingSort Sorts[] = {RankingSort::Median, RankingSort::Reports, RankingSort::Name, RankingSort::Latest};

} // namespace

class TestServerPublications : public QObject {
    Q_OBJECT

private slots:
    void olderPublicationKeepsItsRows();
    void indexAgreesWithARankingMadeAfresh();
    void equalFiguresInLabelOrder_data();
    void equalFiguresInLabelOrder();
    void tableIsMadeAgainWhenItsRowsChange_data();
    void tableIsMadeAgainWhenItsRowsChange();
    void tableOfFewerMachinesThanRowsGrows();
};

void TestServerPublications::olderPublicationKeepsItsRows()
{
    ResultsIndex index;
    index.fill({Summary("A", 300, 3), Summary("B", 200, 2), Summary("C", 100, 1)});
    const auto before = Published(index, 1000, 1798700000000LL, nullptr);
    const std::string text = *before->resultsText();
    const std::string etag = before->etag();
    const QStringList rows = Described(before->ranking());

    index.apply({{"B", Summary("B", 400, 5)}, {"C", std::nullopt}, {"D", Summary("D", 50, 1)}});
    const auto after = Published(index, 1000, 1798700100000LL, before);

    // The older one as it was: rows, lookups, ranks, sorts, table.
    QCOMPARE(Described(before->ranking()), rows);
    QCOMPARE(before->machine("B")->fpsTenths, int64_t(200));
    QCOMPARE(before->rankOfRow(before->machine("B")), std::size_t(2));
    QVERIFY(before->machine("C"));
    QVERIFY(!before->machine("D"));
    QCOMPARE(before->reportCount(), std::size_t(6));
    RankingQuery byReports;
    byReports.sort = RankingSort::Reports;
    QCOMPARE(Labels(before->slice(byReports).rows), (QStringList{"A", "B", "C"}));
    QCOMPARE(*before->resultsText(), text);
    QCOMPARE(before->etag(), etag);

    // The newer one with the changes.
    QCOMPARE(Labels(after->ranking()), (QStringList{"B", "A", "D"}));
    QCOMPARE(after->machine("B")->fpsTenths, int64_t(400));
    QCOMPARE(after->rankOfRow(after->machine("B")), std::size_t(1));
    QVERIFY(!after->machine("C"));
    QCOMPARE(after->machine("D")->fpsTenths, int64_t(50));
    QCOMPARE(after->reportCount(), std::size_t(9));
    QCOMPARE(Labels(after->slice(byReports).rows), (QStringList{"B", "A", "D"}));
    QVERIFY(after->etag() != etag);
    // The unchanged machine's row is the same one, not a copy.
    QCOMPARE(after->machine("A"), before->machine("A"));
}

void TestServerPublications::indexAgreesWithARankingMadeAfresh()
{
    // A seeded, bounded run of changes: machines come, change and go, a few
    // at a time (some twice in one change, the last counts), with many equal
    // medians, counts and times. After each, the index's rows and a
    // publication made from them match a ranking made afresh from the same
    // figures; every older publication still matches what it showed.
    std::mt19937 random(2323);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::map<std::string, MachineSummary> machines;
    ResultsIndex index;
    constexpr std::size_t MaxRows = 12;
    std::shared_ptr<const Publication> last;
    std::vector<std::pair<std::shared_ptr<const Publication>, QStringList>> kept;
    for (int step = 0; step < 300; ++step) {
        std::vector<std::pair<std::string, std::optional<MachineSummary>>> changes;
        for (int n = 1 + below(4); n > 0; --n) {
            const std::string label = "CPU " + std::to_string(below(40)) + " ( 4C / 8T )";
            if (below(4) == 0) {
                changes.emplace_back(label, std::nullopt);
                machines.erase(label);
            } else {
                const MachineSummary figures =
                    Summary(label, 100 + below(8) * 10, 1 + below(5), 1798700000000LL + below(6) * 1000);
                changes.emplace_back(label, figures);
                machines[label] = figures;
            }
        }
        if (step == 150) {
            index.fill([&] {
                std::vector<MachineSummary> all;
                for (const auto& [label, figures] : machines)
                    all.push_back(figures);
                return all;
            }());
        } else {
            index.apply(changes);
        }

        const std::shared_ptr<const RankedRows> fresh = RankRows(RowsOf(machines));
        const RankedRows& rows = *index.rows();
        QCOMPARE(Described(rows.byLabel), Described(fresh->byLabel));
        QCOMPARE(Described(rows.byMedian), Described(fresh->byMedian));
        QCOMPARE(Described(rows.byReports), Described(fresh->byReports));
        QCOMPARE(Described(rows.byLatest), Described(fresh->byLatest));
        QCOMPARE(rows.rows.size(), machines.size());
        std::size_t reports = 0;
        for (const auto& [label, figures] : machines) {
            reports += static_cast<std::size_t>(figures.reports);
            const TableRow* row = rows.find(label);
            QVERIFY(row);
            QCOMPARE(row->fpsTenths, figures.medianTenths);
            QCOMPARE(index.rankOf(label), fresh->rankOf(*fresh->find(label)));
            QCOMPARE(rows.byMedian[index.rankOf(label) - 1], row);
        }
        QCOMPARE(index.reportCount(), reports);
        QVERIFY(!rows.find("CPU 40 ( 4C / 8T )"));
        QCOMPARE(index.rankOf("CPU 40 ( 4C / 8T )"), std::size_t(0));

        const int64_t now = 1798700000000LL + step * 1000LL;
        const auto publication = Published(index, MaxRows, now, last);
        const Publication alone(fresh, reports, MaxRows, now, nullptr);
        QCOMPARE(*publication->resultsText(), *alone.resultsText());
        QCOMPARE(publication->etag(), alone.etag());
        QCOMPARE(publication->lastModifiedSeconds(),
                 last && last->etag() == alone.etag() ? last->lastModifiedSeconds() : now / 1000);
        for (const RankingSort sort : Sorts)
            for (const bool ascending : {false, true}) {
                RankingQuery query;
                query.sort = sort;
                query.ascending = ascending;
                const RankingSlice slice = publication->slice(query);
                const RankingSlice expected = alone.slice(query);
                QCOMPARE(Described(slice.rows), Described(expected.rows));
                QCOMPARE(slice.ranks, expected.ranks);
            }
        QStringList shown = Described(publication->ranking());
        shown << QString::fromStdString(*publication->resultsText() + publication->etag());
        if (step % 20 == 0)
            kept.emplace_back(publication, shown);
        last = publication;
    }
    for (const auto& [publication, shown] : kept) {
        QStringList now = Described(publication->ranking());
        now << QString::fromStdString(*publication->resultsText() + publication->etag());
        QCOMPARE(now, shown);
    }
}

void TestServerPublications::equalFiguresInLabelOrder_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("labels");
    // A, C, D share a median; B, C, E a count of reports; A, B, E a time.
    QTest::newRow("median, fastest first") << int(RankingSort::Median) << false << QStringList{"E", "A", "C", "D", "B"};
    QTest::newRow("median, slowest first") << int(RankingSort::Median) << true << QStringList{"B", "A", "C", "D", "E"};
    QTest::newRow("reports, most first") << int(RankingSort::Reports) << false << QStringList{"D", "B", "C", "E", "A"};
    QTest::newRow("reports, fewest first") << int(RankingSort::Reports) << true << QStringList{"A", "B", "C", "E", "D"};
    QTest::newRow("latest, newest first") << int(RankingSort::Latest) << false << QStringList{"C", "A", "B", "E", "D"};
    QTest::newRow("latest, oldest first") << int(RankingSort::Latest) << true << QStringList{"D", "A", "B", "E", "C"};
    QTest::newRow("name") << int(RankingSort::Name) << true << QStringList{"A", "B", "C", "D", "E"};
    QTest::newRow("name, backwards") << int(RankingSort::Name) << false << QStringList{"E", "D", "C", "B", "A"};
}

void TestServerPublications::equalFiguresInLabelOrder()
{
    QFETCH(int, sort);
    QFETCH(bool, ascending);
    QFETCH(QStringList, labels);
    ResultsIndex index;
    // Made in an order of their own, then changed, so that the index's merge
    // places them and not only a sort of all.
    index.fill({Summary("D", 200, 9, 1000), Summary("E", 300, 4, 2000), Summary("B", 100, 1, 2000)});
    index.apply({{"C", Summary("C", 200, 4, 3000)}, {"A", Summary("A", 200, 1, 2000)}, {"B", Summary("B", 100, 4, 2000)}});
    const auto publication = Published(index, 1000, 0, nullptr);
    RankingQuery query;
    query.sort = static_cast<RankingSort>(sort);
    query.ascending = ascending;
    const RankingSlice slice = publication->slice(query);
    QCOMPARE(Labels(slice.rows), labels);
    // The ranks are the places by median, fastest first, equal ones by label.
    const std::map<std::string, std::size_t> rankOf = {{"E", 1}, {"A", 2}, {"C", 3}, {"D", 4}, {"B", 5}};
    for (std::size_t i = 0; i < slice.rows.size(); ++i) {
        QCOMPARE(slice.ranks[i], rankOf.at(slice.rows[i]->label));
        QCOMPARE(publication->rankOfRow(slice.rows[i]), slice.ranks[i]);
        QCOMPARE(index.rankOf(slice.rows[i]->label), slice.ranks[i]);
    }
}

void TestServerPublications::tableIsMadeAgainWhenItsRowsChange_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("tenths"); // -1: the machine goes
    QTest::addColumn<bool>("changes");
    // A table of 3 rows from R1 .. R5 (medians 500 .. 100), after X, whose
    // label is too long for a row of the table and is left out.
    QTest::newRow("the last row of the table") << "R3" << 301 << true;
    QTest::newRow("the first row below it") << "R4" << 201 << false;
    QTest::newRow("the slowest") << "R5" << 99 << false;
    QTest::newRow("one below moves into it") << "R5" << 350 << true;
    QTest::newRow("a row of it goes") << "R2" << -1 << true;
    QTest::newRow("one below goes") << "R4" << -1 << false;
    QTest::newRow("a new machine below it") << "R6" << 50 << false;
    QTest::newRow("a new machine at its top") << "R0" << 600 << true;
    QTest::newRow("the row left out, as many digits") << "X" << 1100 << false;
    QTest::newRow("the row left out, fewer digits") << "X" << 900 << true;
    QTest::newRow("the row left out goes below") << "X" << 250 << true;
}

void TestServerPublications::tableIsMadeAgainWhenItsRowsChange()
{
    QFETCH(QString, label);
    QFETCH(int, tenths);
    QFETCH(bool, changes);
    ResultsIndex index;
    const std::string tooLong = std::string(MaxTableRowLength, 'x') + " ( 1C / 1T )";
    index.fill({Summary(tooLong, 1000), Summary("R1", 500), Summary("R2", 400), Summary("R3", 300), Summary("R4", 200),
                Summary("R5", 100)});
    const auto before = Published(index, 3, 1798700000000LL, nullptr);
    const std::string name = label == "X" ? tooLong : label.toStdString();
    index.apply({{name, tenths < 0 ? std::nullopt : std::optional(Summary(name, tenths))}});
    const auto after = Published(index, 3, 1798700100000LL, before);
    QCOMPARE(*after->resultsText() != *before->resultsText(), changes);
    QCOMPARE(after->etag() != before->etag(), changes);
    QCOMPARE(after->lastModifiedSeconds(), changes ? int64_t(1798700100) : int64_t(1798700000));
    const Publication alone(index.rows(), index.reportCount(), 3, 0, nullptr);
    QCOMPARE(*after->resultsText(), *alone.resultsText());
}

void TestServerPublications::tableOfFewerMachinesThanRowsGrows()
{
    // The table ends with the slowest machine: one more below it is a row of
    // the table.
    ResultsIndex few;
    few.fill({Summary("R1", 500), Summary("R2", 400)});
    const auto two = Published(few, 3, 1798700000000LL, nullptr);
    few.apply({{"R3", Summary("R3", 300)}});
    const auto three = Published(few, 3, 1798700100000LL, two);
    QVERIFY(three->resultsText()->find("R3") != std::string::npos);
    QVERIFY(three->etag() != two->etag());
}

QTEST_APPLESS_MAIN(TestServerPublications)
#include "TestServerPublications.moc"
