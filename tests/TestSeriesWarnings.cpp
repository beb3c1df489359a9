// The warnings after a series: a spread above 3.5 % and steal above 1 %, each
// with its cause and what to do.
#include "bench/SeriesWarnings.h"

#include <QtTest>

using namespace tachyra;

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

constexpr double None = -1; // in the tables: not available

std::optional<double> Figure(double value) { return value == None ? std::nullopt : std::optional<double>(value); }

SeriesRecord Series(const std::vector<double>& rates, double steal, double others)
{
    SeriesRecord series;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        RunRecord run;
        run.number = static_cast<int>(i) + 1;
        run.fps = rates[i];
        // The figure given lands on the last run; the others had none of it.
        const bool last = i + 1 == rates.size();
        run.noise.stealPercent = Figure(last || steal == None ? steal : 0);
        run.noise.otherProcessesPercent = Figure(last || others == None ? others : 0);
        series.runs.push_back(run);
    }
    return series;
}

} // namespace

class TestSeriesWarnings : public QObject {
    Q_OBJECT

private slots:
    void warnings_data();
    void warnings();
};

void TestSeriesWarnings::warnings_data()
{
    QTest::addColumn<std::vector<double>>("rates");
    QTest::addColumn<double>("steal"); // per cent of the last encode; None: not available
    QTest::addColumn<double>("others");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("advice"); // a part of the texts; "" for none

    // 100, 103.5, 96.5: a coefficient of variation of exactly 3.5 %.
    QTest::newRow("spread at the limit") << std::vector<double>{100, 103.5, 96.5} << 0.0 << 0.0 << QStringList{} << "";
    QTest::newRow("spread above, other processes")
        << std::vector<double>{100, 103.6, 96.4} << 0.0 << 12.5 << QStringList{"spread"}
        << "Other processes took up to 12.5 % of the processors during an encode: close other programs";
    QTest::newRow("spread above, nothing else ran")
        << std::vector<double>{100, 110, 90} << 0.1 << 0.5 << QStringList{"spread"} << "the machine itself varied";
    QTest::newRow("spread above, figures not available")
        << std::vector<double>{100, 110, 90} << None << None << QStringList{"spread"} << "is not known here";
    QTest::newRow("steal at the limit") << std::vector<double>{100, 100.5, 99.5} << 1.0 << 0.0 << QStringList{} << "";
    QTest::newRow("steal above") << std::vector<double>{100, 100.5, 99.5} << 1.01 << 0.0 << QStringList{"steal"}
                                 << "this virtual machine shares its processors";
    QTest::newRow("both") << std::vector<double>{100, 110, 90} << 4.0 << 0.0 << QStringList{"spread", "steal"}
                          << "The hypervisor took time from the encodes as well";
    // One run has no spread; its steal still counts.
    QTest::newRow("one run") << std::vector<double>{100} << 2.0 << 0.0 << QStringList{"steal"} << "up to 2 %";
    QTest::newRow("no run") << std::vector<double>{} << None << None << QStringList{} << "";
}

void TestSeriesWarnings::warnings()
{
    QFETCH(std::vector<double>, rates);
    QFETCH(double, steal);
    QFETCH(double, others);
    QFETCH(QStringList, kinds);
    QFETCH(QString, advice);

    const std::vector<SeriesWarning> warnings = SeriesWarnings(Series(rates, steal, others));
    QStringList found;
    QString texts;
    for (const SeriesWarning& warning : warnings) {
        found << QString::fromStdString(SeriesWarningKindText(warning.kind));
        QVERIFY(warning.text.rfind("Warning: ", 0) == 0);
        QVERIFY(warning.text.find('\n') == std::string::npos);
        texts += QString::fromStdString(warning.text) + "\n";
    }
    QCOMPARE(found, kinds);
    QVERIFY2(texts.contains(advice), qPrintable(texts));
}

QTEST_APPLESS_MAIN(TestSeriesWarnings)
#include "TestSeriesWarnings.moc"
