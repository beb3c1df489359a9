// What else took the processors during an encode, from a pair of /proc/stat
// files laid out as kernel trees (tests/data/kernel) and given process times.
#include "bench/EncodeNoise.h"

#include <QtTest>

#include <cmath>

using namespace tachyra;

namespace {

std::string Tree(const QString& name) { return std::string(TACHYRA_TEST_DATA "/kernel/") + name.toStdString(); }

constexpr double None = -1; // in the tables: not available

double Value(const std::optional<double>& value) { return value ? *value : None; }

} // namespace

class TestEncodeNoise : public QObject {
    Q_OBJECT

private slots:
    void counters_data();
    void counters();
    void figures_data();
    void figures();
    void thisMachine();
};

void TestEncodeNoise::counters_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<double>("total"); // seconds; None: no reading
    QTest::addColumn<double>("steal");

    // The first line sums the processors, in hundredths of a second.
    QTest::newRow("before") << "stat-before" << 514.35 << 0.05;
    QTest::newRow("after") << "stat-after" << 554.35 << 1.05;
    QTest::newRow("first line is one processor") << "stat-garbled" << None << None;
    QTest::newRow("no such file") << "cpufreq" << None << None;
}

void TestEncodeNoise::counters()
{
    QFETCH(QString, tree);
    QFETCH(double, total);
    QFETCH(double, steal);
    const std::optional<SystemCpuTimes> times = ReadSystemCpuTimes(Tree(tree));
    QCOMPARE(times.has_value(), total != None);
    if (times) {
        QVERIFY2(std::fabs(times->total() - total) < 1e-9, QByteArray::number(times->total(), 'g', 17).constData());
        QVERIFY(std::fabs(times->steal - steal) < 1e-9);
    }
}

void TestEncodeNoise::figures_data()
{
    QTest::addColumn<QString>("before"); // trees; "" for no counters
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("encoder"); // the children's time that passed; None: no process times
    QTest::addColumn<double>("self");
    QTest::addColumn<double>("steal"); // the figures expected
    QTest::addColumn<double>("others");
    QTest::addColumn<double>("encoderSeconds");

    // Four processors for 10 s: 40 s in all, 1 s of it stolen, 30.2 s busy,
    // 28 s of that the encoder's and 0.6 s this program's.
    QTest::newRow("steal and other processes") << "stat-before"
                                               << "stat-after" << 28.0 << 0.6 << 2.5 << 4.0 << 28.0;
    QTest::newRow("nothing else ran") << "stat-before"
                                      << "stat-after" << 29.6 << 0.6 << 2.5 << 0.0 << 29.6;
    // The processes' clocks and the ticks round apart: never below nothing.
    QTest::newRow("more than the busy time") << "stat-before"
                                             << "stat-after" << 30.5 << 0.6 << 2.5 << 0.0 << 30.5;
    QTest::newRow("no process times") << "stat-before"
                                      << "stat-after" << None << 0.0 << 2.5 << None << None;
    QTest::newRow("no counters") << ""
                                 << "" << 28.0 << 0.6 << None << None << 28.0;
    QTest::newRow("no tick passed") << "stat-before"
                                    << "stat-before" << 0.0 << 0.0 << None << None << 0.0;
}

void TestEncodeNoise::figures()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(double, encoder);
    QFETCH(double, self);
    QFETCH(double, steal);
    QFETCH(double, others);
    QFETCH(double, encoderSeconds);

    NoiseReading first;
    NoiseReading second;
    if (!before.isEmpty()) {
        first.system = ReadSystemCpuTimes(Tree(before));
        second.system = ReadSystemCpuTimes(Tree(after));
        QVERIFY(first.system && second.system);
    }
    if (encoder != None) {
        first.process = ProcessCpuTimes{1.5, 100};
        second.process = ProcessCpuTimes{1.5 + self, 100 + encoder};
    }
    const EncodeNoise noise = NoiseBetween(first, second);
    QVERIFY2(std::fabs(Value(noise.stealPercent) - steal) < 1e-9, QByteArray::number(Value(noise.stealPercent)));
    QVERIFY2(std::fabs(Value(noise.otherProcessesPercent) - others) < 1e-9,
             QByteArray::number(Value(noise.otherProcessesPercent)));
    QVERIFY(std::fabs(Value(noise.encoderCpuSeconds) - encoderSeconds) < 1e-9);
}

void TestEncodeNoise::thisMachine()
{
    // Linux always has the counters and the process times.
    const NoiseReading before = NoiseReading::Take();
    QVERIFY(before.system && before.process);
    QVERIFY(before.system->total() > 0);
    QVERIFY(before.process->self > 0);
}

QTEST_APPLESS_MAIN(TestEncodeNoise)
#include "TestEncodeNoise.moc"
