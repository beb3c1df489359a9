// The kernel's readings of the run conditions from trees laid out like /sys
// and /proc (tests/data/kernel), the clock sampler on such a tree, and the
// busy-system rule.
#include "bench/ClockSampler.h"
#include "bench/SeriesRecord.h"
#include "platform/machine/RunConditions.h"

#include "support/TempFolder.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace tachyra;
using namespace tachyra::test;

// Lets these types travel in the columns of a QTest table. The macro belongs outside any
// namespace, hence the full name of ClockSource.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(tachyra::ClockSource)

namespace {

// TACHYRA_TEST_DATA has to be a string literal, since it is joined to "/kernel/" at compile time.
std::string Tree(const QString& name) { return std::string(TACHYRA_TEST_DATA "/kernel/") + name.toStdString(); }

// Keeps a reading that is absent apart from one that is there but says "off" or 0.
const QString Missing = QStringLiteral("-"); // in the tables: not available

QString Text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : Missing; }

// The outer test asks whether there is a reading, the inner one what it says, so false becomes
// "off" and not Missing.
QString Text(const std::optional<bool>& value) { return value ? (*value ? "on" : "off") : Missing; }

// QString::number gives six significant digits by default, enough for loads such as 0.25.
QString Text(const std::optional<double>& value) { return value ? QString::number(*value) : Missing; }

} // namespace

// Tests that need kernel readings pass a root folder, which fixes the expected numbers;
// thisMachine leaves the root out and can only check bounds.
class TestRunConditions : public QObject {
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void thisMachine();
    void samplerSummary();
    void samplerWithoutClock();
    void summaryOfSeveral();
    void busy_data();
    void busy();
};

void TestRunConditions::readings_data()
{
    QTest::addColumn<QString>("tree"); // below tests/data/kernel; "" for an empty folder
    QTest::addColumn<ClockSource>("source");
    // In MHz and in the reader's order, as the vectors are compared whole: 800500 kHz is expected
    // as 800.5.
    QTest::addColumn<std::vector<double>>("clocks");
    QTest::addColumn<QString>("governor");
    QTest::addColumn<QString>("boost");
    QTest::addColumn<QString>("load");
    // A plain number, because the processor count has no missing state: an empty folder gives 1.
    QTest::addColumn<int>("processors");
    QTest::addColumn<QString>("release");

    // cpufreq is read in kHz and wins over /proc/cpuinfo; governors once each.
    QTest::newRow("cpufreq") << "cpufreq" << ClockSource::CpuFreq << std::vector<double>{2400, 3000, 800.5, 4200}
                             << "performance, powersave"
                             << "on"
                             << "1.5" << 4 << "6.1.0-test-amd64";
    // /proc/cpuinfo gives MHz already, so these clocks need no conversion. Boost is a real "off"
    // here, while the governor is missing.
    QTest::newRow("cpuinfo only") << "cpuinfo-only" << ClockSource::CpuInfo
                                  << std::vector<double>{2893.202, 3100.5, 1200} << Missing << "off"
                                  << "0.25" << 3 << Missing;
    // Files that hold nothing usable or are folders: those readings only are missing.
    QTest::newRow("partial") << "partial" << ClockSource::CpuFreq << std::vector<double>{1800, 2200} << "schedutil"
                             << Missing << Missing << 5 << Missing;
    QTest::newRow("nothing there") << "" << ClockSource::None << std::vector<double>{} << Missing << Missing << Missing
                                   << 1 << Missing;
}

void TestRunConditions::readings()
{
    QFETCH(QString, tree);
    QFETCH(ClockSource, source);
    QFETCH(std::vector<double>, clocks);
    QFETCH(QString, governor);
    QFETCH(QString, boost);
    QFETCH(QString, load);
    QFETCH(int, processors);
    QFETCH(QString, release);

    // Declared outside the choice below so that the folder lasts as long as root names it.
    TempFolder empty;
    const std::string root = tree.isEmpty() ? empty.path() : Tree(tree);
    const ProcessorClockReader reader(root);
    QCOMPARE(reader.source(), source);
    QCOMPARE(reader.read(), clocks);
    QCOMPARE(Text(FrequencyGovernor(root)), governor);
    QCOMPARE(Text(BoostEnabled(root)), boost);
    QCOMPARE(Text(LoadAverage(root)), load);
    QCOMPARE(OnlineLogicalProcessors(root), processors);
    QCOMPARE(Text(KernelRelease(root)), release);
}

void TestRunConditions::thisMachine()
{
    // Whatever this machine has, asking never fails, and what is there is sane.
    const ProcessorClockReader reader;
    for (const double mhz : reader.read())
        QVERIFY(mhz > 0);
    // Clocks and source must agree: a reader with a source gives at least one clock, a reader
    // without gives none.
    QCOMPARE(reader.read().empty(), reader.source() == ClockSource::None);
    QVERIFY(OnlineLogicalProcessors() >= 1);
    const std::optional<std::string> release = KernelRelease();
    // The && looks into the optional only when it holds a value.
    QVERIFY(release && !release->empty());
    if (const std::optional<double> load = LoadAverage())
        QVERIFY(*load >= 0);
}

void TestRunConditions::samplerSummary()
{
    ClockSampler sampler(Tree("cpufreq"), std::chrono::milliseconds(10));
    QCOMPARE(sampler.source(), ClockSource::CpuFreq);
    QVERIFY(!sampler.stop().available()); // not started

    sampler.start();
    sampler.start(); // already going: no second thread
    // Room for about 20 readings at 10 ms each; only two are asked for, so a slow machine passes
    // too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ClockSummary summary = sampler.stop();
    QVERIFY(summary.available());
    QVERIFY2(summary.readings() >= 2, QByteArray::number(static_cast<qulonglong>(summary.readings())).constData());
    // The files in the tree do not change, so every reading repeats the same four clocks and the
    // figures do not depend on how many were taken.
    QCOMPARE(summary.minMHz(), 800.5);
    QCOMPARE(summary.maxMHz(), 4200.0);
    // 10400.5 / 4 = 2600.125.
    QCOMPARE(summary.meanMHz(), (2400 + 3000 + 800.5 + 4200) / 4);

    // Each start begins a summary of its own, with a first reading at once.
    sampler.start();
    // Stopped right after the start, so the one reading asked for cannot come from waiting out an
    // interval.
    const ClockSummary next = sampler.stop();
    QVERIFY(next.readings() >= 1);
    // The stop before has already handed over the summary, so a second one has nothing to give.
    QVERIFY(!sampler.stop().available());
}

void TestRunConditions::samplerWithoutClock()
{
    TempFolder empty;
    ClockSampler sampler(empty.path());
    QCOMPARE(sampler.source(), ClockSource::None);
    // Starting without a clock source must do no harm, and the stop must still return, with an
    // empty summary.
    sampler.start();
    const ClockSummary summary = sampler.stop();
    QVERIFY(!summary.available());
    QCOMPARE(summary.readings(), std::size_t{0});
}

void TestRunConditions::summaryOfSeveral()
{
    ClockSummary first;
    first.add({2000, 3000});
    ClockSummary second;
    second.add({1000});
    // The type is spelled out because a bare {} could also mean an empty ClockSummary.
    second.add(std::vector<double>{}); // a reading in which no processor answered
    ClockSummary all;
    all.add(ClockSummary{}); // an encode without readings changes nothing
    all.add(first);
    all.add(second);
    QCOMPARE(all.readings(), std::size_t{3});
    QCOMPARE(all.minMHz(), 1000.0);
    QCOMPARE(all.maxMHz(), 3000.0);
    // Each clock weighs the same: (2000 + 3000 + 1000) / 3 = 2000. Averaging the two summaries'
    // means would give (2500 + 1000) / 2 = 1750.
    QCOMPARE(all.meanMHz(), 2000.0);
}

// The limit is a load above a quarter of the processors: 1.0 for 4, where 1.0 itself is not yet
// busy, 8 for 32 and 3.75 for 15.
void TestRunConditions::busy_data()
{
    QTest::addColumn<double>("load"); // negative: not available
    QTest::addColumn<int>("processors");
    QTest::addColumn<bool>("busy");

    QTest::newRow("idle") << 0.3 << 4 << false;
    QTest::newRow("a quarter exactly") << 1.0 << 4 << false;
    QTest::newRow("above a quarter") << 1.01 << 4 << true;
    QTest::newRow("many processors") << 6.24 << 32 << false;
    QTest::newRow("every core busy") << 15.2 << 15 << true;
    QTest::newRow("no load reading") << -1.0 << 4 << false;
}

void TestRunConditions::busy()
{
    QFETCH(double, load);
    QFETCH(int, processors);
    QFETCH(bool, busy);

    SystemConditions conditions;
    // A negative load from the table leaves loadAverage unset, and without a reading the system
    // does not count as busy.
    if (load >= 0)
        conditions.loadAverage = load;
    conditions.logicalProcessors = processors;
    QCOMPARE(conditions.busy(), busy);
    const std::string warning = BusyWarning(conditions);
    // The warning has text exactly when the rule says busy.
    QCOMPARE(!warning.empty(), busy);
    if (busy)
        QVERIFY(warning.find(std::to_string(processors) + " logical processors") != std::string::npos);
}

// Runs without an application object, so the sampler cannot lean on an event loop of the main
// thread.
QTEST_APPLESS_MAIN(TestRunConditions)
#include "TestRunConditions.moc"
