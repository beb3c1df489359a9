// The machine label's form as the server takes it: every label the probe
// builds, from processor names as odd as machines give them, and no other;
// and the key under which labels that differ only in case and blanks are
// one machine.
#include "probe/MachineProbe.h"
#include "publish/MachineLabel.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace tachyra;
using namespace tachyra::server;

// QtTest runs a test once for each row added by the function of the same name ending in _data, so
// a new case needs only a new row. The type given to addColumn has to be the one QFETCH names, or
// the test stops at run time.
class TestServerLabel : public QObject {
    Q_OBJECT

private slots:
    void everyBuiltLabelFits_data();
    void everyBuiltLabelFits();
    void otherLabelsDoNot_data();
    void otherLabelsDoNot();
    void keys_data();
    void keys();
};

void TestServerLabel::everyBuiltLabelFits_data()
{
    QTest::addColumn<QByteArray>("name"); // as the processor gives it
    // Cutting the inner word out of "CPProcessorU" leaves "CPU", and out of "ProcessProcessoror"
    // leaves "Processor", so a cleaner that goes over the name only once can create a word it was
    // meant to remove.
    const char* const names[] = {
        "Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz",
        // Brand strings right-justified with blanks, or padded after.
        "       Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz",
        "AMD Ryzen 9 5950X 16-Core Processor             ",
        "Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz",
        "QEMU Virtual CPU version 2.5+",
        "Genuine Intel(R) CPU 0000 @ 2.00GHz",
        "Cortex-A72",
        "x",
        "",
        "   ",
        "@",
        "@ 3GHz",
        "Foo@Bar",
        " @ ",
        "CPU",
        "(R)(TM)",
        "CPProcessorU",
        "ProcessProcessoror",
        "2 x Foo",
        "Foo x  Bar",
        "A (engineering sample",
        "Name with 'quotes' and \"more\" & <markup>",
    };
    // The quotes keep the empty name and the one of three blanks apart in the test's output.
    for (const char* name : names)
        QTest::newRow(qPrintable(QString("'%1'").arg(name))) << QByteArray(name);
}

void TestServerLabel::everyBuiltLabelFits()
{
    QFETCH(QByteArray, name);
    const std::string cleaned = CleanProcessorName(name.toStdString());
    // Clocks as measured, counts as the system gives them, one processor or several.
    for (const int64_t mhz : {0LL, 1LL, 5LL, 999LL, 800LL, 3455LL, 3456LL, 4000LL, 12345LL, 5000000LL})
        for (const int64_t processors : {0LL, 1LL, 2LL, 16LL})
            for (const auto& [cores, logical] :
                 std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {4, 8}, {64, 128}, {0, 0}}) {
                // Ten clocks, four processor counts and four pairs of cores and threads make 160
                // labels for each name, the zeros standing for values a machine does not give.
                const std::string label = BuildSystemLabel(cleaned, ClockToGHz(mhz), processors, cores, logical);
                // An empty fault means that the label fits. The label goes into the message
                // because the row names only the processor, not the numbers that broke the form.
                QVERIFY2(LabelFormFault(label).empty(), (label + ": " + LabelFormFault(label)).c_str());
            }
}

void TestServerLabel::otherLabelsDoNot_data()
{
    QTest::addColumn<QByteArray>("label");
    // Part of the expected message, so that a label refused for some other reason fails its row.
    QTest::addColumn<QString>("fault");
    QTest::newRow("()") << QByteArray("()") << "no \"@\"";
    QTest::newRow(")") << QByteArray(")") << "no \"@\"";
    QTest::newRow("no clock") << QByteArray("Core i7-4790K ( 4C / 8T )") << "no \"@\"";
    QTest::newRow("two @") << QByteArray("Core @ i7 @ 4GHz ( 4C / 8T )") << "more than one \"@\"";
    QTest::newRow("two blanks in the name") << QByteArray("Core  i7-4790K @ 4GHz ( 4C / 8T )") << "two blanks";
    QTest::newRow("two blanks before the @") << QByteArray("Core i7-4790K  @ 4GHz ( 4C / 8T )") << "two blanks";
    QTest::newRow("two leading blanks") << QByteArray("  Core i7-4790K @ 4GHz ( 4C / 8T )") << "two blanks";
    QTest::newRow("one processor counted") << QByteArray("1 x  Core i7 @ 4GHz ( 4C / 8T )") << "two blanks";
    QTest::newRow("no blank after the @") << QByteArray("Core i7 @4GHz ( 4C / 8T )") << "does not end with";
    // The ending still has its form here and only the text before GHz is wrong, hence the clock's
    // fault and not the ending's.
    QTest::newRow("a blank before GHz") << QByteArray("Core i7 @ 4 GHz ( 4C / 8T )") << "clock is not written";
    QTest::newRow("lower-case ghz") << QByteArray("Core i7 @ 4ghz ( 4C / 8T )") << "does not end with";
    QTest::newRow("no blanks in the counts") << QByteArray("Core i7 @ 4GHz (4C/8T)") << "does not end with";
    QTest::newRow("a trailing blank") << QByteArray("Core i7 @ 4GHz ( 4C / 8T ) ") << "does not end with";
    // Equal in value to 4GHz, but a clock has one spelling, so that one machine does not come
    // under two labels.
    QTest::newRow("4.00GHz") << QByteArray("Core i7 @ 4.00GHz ( 4C / 8T )") << "clock is not written";
    QTest::newRow("thousandths of a GHz") << QByteArray("Core i7 @ 4.005GHz ( 4C / 8T )") << "clock is not written";
    QTest::newRow("a clock with a comma") << QByteArray("Core i7 @ 4,5GHz ( 4C / 8T )") << "clock is not written";
    QTest::newRow("no clock number") << QByteArray("Core i7 @ GHz ( 4C / 8T )") << "clock is not written";
    // A lenient number reader takes both "04" and "+4" for 4, so the spelling has to be checked as
    // well as the value.
    QTest::newRow("04 cores") << QByteArray("Core i7 @ 4GHz ( 04C / 8T )") << "counts are not written";
    QTest::newRow("+4 cores") << QByteArray("Core i7 @ 4GHz ( +4C / 8T )") << "counts are not written";
    QTest::newRow("no cores") << QByteArray("Core i7 @ 4GHz ( C / 8T )") << "counts are not written";
    // 4294967300 is 2^32 + 4: cut to 32 bits it would read as 4 cores and pass.
    QTest::newRow("cores past 32 bits") << QByteArray("Core i7 @ 4GHz ( 4294967300C / 8T )") << "counts are not written";
}

void TestServerLabel::otherLabelsDoNot()
{
    QFETCH(QByteArray, label);
    QFETCH(QString, fault);
    const std::string found = LabelFormFault(label.toStdString());
    // A label that is accepted gives an empty fault, which contains none of the expected texts, so
    // wrong acceptance fails here too.
    QVERIFY2(QString::fromStdString(found).contains(fault), found.c_str());
}

void TestServerLabel::keys_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    const QByteArray label = "Core i7-4790K @ 4GHz ( 4C / 8T )";
    QTest::newRow("itself") << label << label << true;
    QTest::newRow("a leading blank") << label << " " + label << true;
    QTest::newRow("lower case") << label << label.toLower() << true;
    QTest::newRow("two blanks") << label << QByteArray("Core  i7-4790K @ 4GHz ( 4C / 8T )") << true;
    QTest::newRow("two processors, a name with a leading blank")
        << QByteArray("2 x Xeon @ 2.6GHz ( 8C / 16T )") << QByteArray("2 x  Xeon @ 2.6GHz ( 8C / 16T )") << true;
    QTest::newRow("another model") << label << QByteArray("Core i7-4770K @ 4GHz ( 4C / 8T )") << false;
    QTest::newRow("another clock") << label << QByteArray("Core i7-4790K @ 4.4GHz ( 4C / 8T )") << false;
    QTest::newRow("other counts") << label << QByteArray("Core i7-4790K @ 4GHz ( 4C / 4T )") << false;
    // Runs of blanks count as one blank but are not removed. With all blanks taken out, "4790 K"
    // and "4790K" would become one machine.
    QTest::newRow("a blank within a word") << label << QByteArray("Core i7-4790 K @ 4GHz ( 4C / 8T )") << false;
}

void TestServerLabel::keys()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    // Only the equality of the keys is compared, so the key's own form may change without touching
    // these rows. The rows with false catch a key that merges too much.
    QCOMPARE(LabelKey(a.toStdString()) == LabelKey(b.toStdString()), same);
}

QTEST_GUILESS_MAIN(TestServerLabel)
#include "TestServerLabel.moc"
