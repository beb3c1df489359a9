// Statistics of repeated runs: mean, median, sample standard deviation,
// coefficient of variation, the run that stands for the series, and when an
// "auto" series goes on.
#include "bench/RunStatistics.h"

#include <QtTest>

#include <cmath>

using namespace tachyra;

// The rows below store whole vectors of rates, and QFETCH reads each cell back through Qt's
// meta-type system, so the vector type is made known to it here.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// A standard deviation is never negative, so -1 cannot be mistaken for a real one. The value is
// only copied, not computed, so the exact comparisons with != below are reliable.
constexpr double None = -1; // in the tables: no value

} // namespace

class TestRunStatistics : public QObject {
    Q_OBJECT

private slots:
    void statistics_data();
    void statistics();
    void autoRule_data();
    void autoRule();
};

void TestRunStatistics::statistics_data()
{
    QTest::addColumn<std::vector<double>>("rates");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("deviation"); // None: not available
    QTest::addColumn<double>("variation"); // fraction; None: not available
    QTest::addColumn<int>("medianRun");

    // With one run n - 1 is 0, so there is no sample deviation, and without a deviation there is
    // no variation either.
    QTest::newRow("one run") << std::vector<double>{23.87} << 23.87 << 23.87 << None << None << 0;
    QTest::newRow("three runs") << std::vector<double>{20.5, 22.25, 21} << 21.25 << 21.0 << std::sqrt(0.8125)
                                << std::sqrt(0.8125) / 21.25 << 2;
    // Divided by n - 1: the two rates 10 and 12 give the square root of 2, not 1.
    QTest::newRow("two runs, sample deviation")
        << std::vector<double>{10, 12} << 11.0 << 11.0 << std::sqrt(2.0) << std::sqrt(2.0) / 11 << 0;
    // Sorted, the rates are 10, 20, 30, 40: the median is the mean of the middle pair, 25, a rate
    // that no run had. The run that stands for the series is the lower of that pair, 20, and its
    // index 2 counts in the order of the runs, not in sorted order.
    QTest::newRow("even count: lower middle run") << std::vector<double>{30, 10, 20, 40} << 25.0 << 25.0
                                                  << std::sqrt(500.0 / 3) << std::sqrt(500.0 / 3) / 25 << 2;
    QTest::newRow("median run is the earlier of equal rates")
        << std::vector<double>{9, 7, 3, 7} << 6.5 << 7.0 << std::sqrt(19.0 / 3) << std::sqrt(19.0 / 3) / 6.5 << 1;
    QTest::newRow("no spread") << std::vector<double>{5, 5, 5} << 5.0 << 5.0 << 0.0 << 0.0 << 0;
    // The variation divides by the mean, so a mean of 0 leaves it without a value, while the
    // deviation is still available as 0.
    QTest::newRow("mean of zero has no variation") << std::vector<double>{0, 0} << 0.0 << 0.0 << 0.0 << None << 0;
    QTest::newRow("unsorted odd count") << std::vector<double>{48.1, 47.2, 49.9, 47.8, 48.6} << 48.32 << 48.1
                                        << std::sqrt(1.037) << std::sqrt(1.037) / 48.32 << 0;
}

void TestRunStatistics::statistics()
{
    QFETCH(std::vector<double>, rates);
    QFETCH(double, mean);
    QFETCH(double, median);
    QFETCH(double, deviation);
    QFETCH(double, variation);
    QFETCH(int, medianRun);

    const RunStatistics statistics = ComputeRunStatistics(rates);
    QCOMPARE(statistics.count, rates.size());
    QCOMPARE(statistics.mean, mean);
    QCOMPARE(statistics.median, median);
    // A mismatch here ends the test function, so the dereference below is reached only when the
    // optional holds a value.
    QCOMPARE(statistics.standardDeviation.has_value(), deviation != None);
    if (deviation != None)
        QVERIFY2(std::fabs(*statistics.standardDeviation - deviation) < 1e-12,
                 QByteArray::number(*statistics.standardDeviation, 'g', 17).constData());
    QCOMPARE(statistics.coefficientOfVariation.has_value(), variation != None);
    if (variation != None)
        QVERIFY(std::fabs(*statistics.coefficientOfVariation - variation) < 1e-12);
    QCOMPARE(statistics.medianRun, static_cast<std::size_t>(medianRun));
    QCOMPARE(MedianRunIndex(rates), static_cast<std::size_t>(medianRun));
}

void TestRunStatistics::autoRule_data()
{
    QTest::addColumn<std::vector<double>>("rates");
    QTest::addColumn<bool>("another");

    QTest::newRow("no run yet") << std::vector<double>{} << true;
    // The deviation is 0, yet two runs are not enough to stop.
    QTest::newRow("two runs, no spread") << std::vector<double>{10, 10} << true;
    // Mean 10 and deviation 0.1 give 1 %, within the limit, at an odd count.
    QTest::newRow("three close runs") << std::vector<double>{10, 10.1, 9.9} << false;
    QTest::newRow("three runs spread") << std::vector<double>{10, 11, 12} << true;
    // A deviation of exactly 2 % of the mean is not above the limit.
    QTest::newRow("exactly 2 %") << std::vector<double>{100, 102, 98} << false;
    // The mean is about 100.003 and the deviation about 2.005, so the variation is about 2.005 %.
    QTest::newRow("just above 2 %") << std::vector<double>{100, 102.01, 98} << true;
    // It stops at an odd count only: an even one goes on however close.
    QTest::newRow("four close runs") << std::vector<double>{10, 10.1, 9.9, 10} << true;
    QTest::newRow("five close runs") << std::vector<double>{10, 10.1, 9.9, 10, 10} << false;
    QTest::newRow("eight runs spread") << std::vector<double>{10, 20, 10, 20, 10, 20, 10, 20} << true;
    // The variation is still about 36 % here, so it is the count of nine that ends the series, not
    // the spread.
    QTest::newRow("nine runs spread: enough") << std::vector<double>{10, 20, 10, 20, 10, 20, 10, 20, 10} << false;
}

void TestRunStatistics::autoRule()
{
    QFETCH(std::vector<double>, rates);
    QFETCH(bool, another);
    QCOMPARE(AutoWantsAnotherRun(rates), another);
}

QTEST_APPLESS_MAIN(TestRunStatistics)
#include "TestRunStatistics.moc"
