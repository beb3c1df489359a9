// The numbered reports of the server's tests and benchmark: every number gives
// a report of its own (its label or its "encoded" line differs from every
// other number's), a valid one, with figures a run could have written.
#include "common/Settings.h"
#include "report/ReportCheck.h"
#include "tools/ReportMaker.h"

#include <QtTest>

#include <algorithm>
#include <string>
#include <unordered_set>

using namespace tachyra;

namespace {

// What the verification code of a numbered report covers beyond the fixed
// capability list and version line.
std::string CoveredFields(const tools::ReportContent& content)
{
    return content.label + '\n' + std::to_string(content.frames) + ' ' + content.fpsText + ' ' + content.kbps;
}

// A number in hundredths written as the encoder writes it: digits, a point, two digits.
bool InHundredths(const std::string& text, double low, double high)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || text.size() != point + 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return false;
    const double value = std::stod(text);
    return value >= low && value <= high;
}

} // namespace

class TestReportMaker : public QObject {
    Q_OBJECT

private slots:
    void consecutiveNumbersNeverRepeat_data();
    void consecutiveNumbersNeverRepeat();
    void reportsAreSealedWithTheirFields_data();
    void reportsAreSealedWithTheirFields();
};

void TestReportMaker::consecutiveNumbersNeverRepeat_data()
{
    QTest::addColumn<qlonglong>("labels");
    QTest::addColumn<qlonglong>("first");
    QTest::addColumn<qlonglong>("count");
    // One label for all: only the "encoded" line can tell them apart.
    QTest::newRow("one label, the first million") << 1LL << 0LL << 1'000'000LL;
    // The benchmark's machines, across the 180,000 at which the old fields cycled.
    QTest::newRow("2,000 labels, 100,000 to 700,000") << 2'000LL << 100'000LL << 600'000LL;
    QTest::newRow("20,000 labels, the first million") << 20'000LL << 0LL << 1'000'000LL;
    QTest::newRow("one label, the last numbers") << 1LL << tools::NumberedReportsDistinct - 300'000 << 300'000LL;
    QTest::newRow("a label each") << 0LL << 0LL << 200'000LL;
}

void TestReportMaker::consecutiveNumbersNeverRepeat()
{
    QFETCH(qlonglong, labels);
    QFETCH(qlonglong, first);
    QFETCH(qlonglong, count);
    std::unordered_set<std::string> seen;
    seen.reserve(static_cast<std::size_t>(count));
    for (long long n = first; n < first + count; ++n) {
        const tools::ReportContent content = tools::NumberedReportContent(n, labels);
        if (!seen.insert(CoveredFields(content)).second)
            QFAIL(qPrintable(QStringLiteral("number %1 repeats an earlier report: %2")
                                 .arg(n)
                                 .arg(QString::fromStdString(CoveredFields(content)))));
        if (!InHundredths(content.fpsText, 5.0, 205.0) || !InHundredths(content.kbps, 25000.0, 35000.0))
            QFAIL(qPrintable(QStringLiteral("number %1 has figures no run writes: %2 fps, %3 kb/s")
                                 .arg(n)
                                 .arg(QString::fromStdString(content.fpsText), QString::fromStdString(content.kbps))));
    }
    QCOMPARE(static_cast<qlonglong>(seen.size()), count);
}

void TestReportMaker::reportsAreSealedWithTheirFields_data()
{
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<qlonglong>("labels");
    QTest::newRow("0") << 0LL << 0LL;
    QTest::newRow("7 of 2,000 labels") << 7LL << 2'000LL;
    QTest::newRow("180,007 of 2,000 labels") << 180'007LL << 2'000LL;
    QTest::newRow("the last number") << tools::NumberedReportsDistinct - 1 << 20'000LL;
}

void TestReportMaker::reportsAreSealedWithTheirFields()
{
    QFETCH(qlonglong, number);
    QFETCH(qlonglong, labels);
    const tools::ReportContent content = tools::NumberedReportContent(number, labels);
    const std::string report = tools::MakeNumberedReport(number, labels, VerificationKey);
    const ReportCheck check = CheckReport(report, VerificationKey);
    QVERIFY2(check.verdict == ReportVerdict::Intact, check.reason.c_str());
    QVERIFY(report.starts_with(content.label + "\r\n"));
    const std::string encoded = "\r\nencoded 500 frames, " + content.fpsText + " fps, " + content.kbps + " kb/s\r\n";
    QVERIFY2(report.find(encoded) != std::string::npos, report.c_str());
}

QTEST_APPLESS_MAIN(TestReportMaker)
#include "TestReportMaker.moc"
