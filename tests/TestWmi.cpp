/*
 * Checks how GetWmiPropertyFrom turns a sysfs tree and a cpuinfo file into the processor counts of
 * a WMI-style query, using the fixtures below TACHYRA_TEST_DATA. Qt Test runs a slot once for each
 * row of the table its _data partner fills, and the slot fetches the columns by name. Counts
 * travel as text because an empty string is the expected result when there is no answer. The last
 * test asks GetWmiProperty about the real machine, so it can only require plausible numbers.
 */
#include "platform/machine/linux/Wmi.h"

#include <QtTest/QTest>

using namespace tachyra;

namespace {

// Ends in a slash because tree and cpuinfo names are appended to it directly. TACHYRA_TEST_DATA
// has to be a string literal for the two pieces to join.
const std::string Trees = TACHYRA_TEST_DATA "/sysfs/";

} // namespace

class TestWmi : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a table with its test by the _data suffix, so both names must change together.
    void counts_data();
    void counts();
    void unsupportedQueries_data();
    void unsupportedQueries();
    void thisMachineAnswers();
};

// Cores and logical processors are expected for one package, while packages are counted over the
// whole machine.
void TestWmi::counts_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("cpuinfo");
    QTest::addColumn<QString>("packages");
    QTest::addColumn<QString>("cores");
    QTest::addColumn<QString>("logical");
    // The cpuinfo file named beside a complete tree answers differently, so a
    // wrong fall-back shows.
    QTest::newRow("1 package 4 cores 8 threads") << "one-package"
                                                 << "cpuinfo-two-packages"
                                                 << "1"
                                                 << "4"
                                                 << "8";
    // The tree must give 2, 2 and 4; cpuinfo-no-ids on its own gives 1, 4 and 4, as a later row
    // shows.
    QTest::newRow("2 packages") << "two-packages"
                                << "cpuinfo-no-ids"
                                << "2"
                                << "2"
                                << "4";
    // Two packages but 1 core and 1 thread: the counts describe the first package and are not
    // summed. Order matters here, since names compared as text would put cpu10 before cpu2.
    QTest::newRow("first package by cpu number") << "numeric-order"
                                                 << "cpuinfo-no-ids"
                                                 << "2"
                                                 << "1"
                                                 << "1";
    // Cores of both dies add up to 4 within the single package. Core numbers may repeat from die
    // to die, so they cannot identify a core by themselves.
    QTest::newRow("cores of two dies") << "two-dies"
                                       << "cpuinfo-no-ids"
                                       << "1"
                                       << "4"
                                       << "4";
    QTest::newRow("offline cpu left out") << "offline-cpu"
                                          << "cpuinfo-two-packages"
                                          << "1"
                                          << "2"
                                          << "2";
    QTest::newRow("no topology: cpuinfo counts") << "no-topology"
                                                 << "cpuinfo-two-packages"
                                                 << "2"
                                                 << "2"
                                                 << "4";
    // An incomplete topology is not mixed with cpuinfo: the package count, too, is the one cpuinfo
    // gives.
    QTest::newRow("no core numbers: cpuinfo counts") << "no-core-id"
                                                     << "cpuinfo-two-packages"
                                                     << "2"
                                                     << "2"
                                                     << "4";
    QTest::newRow("no sysfs: cpuinfo counts") << "no-such-tree"
                                              << "cpuinfo-two-packages"
                                              << "2"
                                              << "2"
                                              << "4";
    // Logical processors sharing a core are still told apart from cores here: 4 threads on 2
    // cores.
    QTest::newRow("cpuinfo with ids only") << "no-topology"
                                           << "cpuinfo-ids-only"
                                           << "1"
                                           << "2"
                                           << "4";
    // Without ids, each logical processor counts as a core of its own in a single package, hence
    // 1, 4 and 4.
    QTest::newRow("cpuinfo without ids") << "no-topology"
                                         << "cpuinfo-no-ids"
                                         << "1"
                                         << "4"
                                         << "4";
    // No processors found means empty text, not "0", so a caller can tell an unknown count from a
    // number.
    QTest::newRow("empty cpuinfo") << "no-topology"
                                   << "cpuinfo-empty"
                                   << ""
                                   << ""
                                   << "";
    // Both paths are absent, and the query must still return empty text; an exception would fail
    // the test.
    QTest::newRow("nothing at all") << "no-such-tree"
                                    << "no-such-cpuinfo"
                                    << ""
                                    << ""
                                    << "";
}

void TestWmi::counts()
{
    QFETCH(QString, tree);
    QFETCH(QString, cpuinfo);
    QFETCH(QString, packages);
    QFETCH(QString, cores);
    QFETCH(QString, logical);
    const std::string root = Trees + tree.toStdString();
    const std::string info = Trees + cpuinfo.toStdString();
    // The empty server argument stands for the local machine. Root and info are captured by
    // reference and stay fixed for the row.
    auto ask = [&](const char* className, const char* property) {
        return QString::fromStdString(GetWmiPropertyFrom(root, info, "", className, property));
    };
    // The package count belongs to the computer class, the other two to the processor class.
    // QCOMPARE leaves the function on a mismatch, so later properties of that row are then not
    // asked.
    QCOMPARE(ask("Win32_ComputerSystem", "NumberOfProcessors"), packages);
    QCOMPARE(ask("Win32_Processor", "NumberOfCores"), cores);
    QCOMPARE(ask("Win32_Processor", "NumberOfLogicalProcessors"), logical);
}

// Two rows expect a real answer, which shows that the empty results of the others come from the
// query and not from unreadable fixtures.
void TestWmi::unsupportedQueries_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("local machine as '.'") << "."
                                          << "Win32_Processor"
                                          << "NumberOfCores"
                                          << "4";
    QTest::newRow("names ignore letter case") << ""
                                              << "win32_processor"
                                              << "NUMBEROFCORES"
                                              << "4";
    // A named server gets no answer, even though the class and property are valid; local counts
    // must not pass for another machine's.
    QTest::newRow("another machine") << "fileserver"
                                     << "Win32_Processor"
                                     << "NumberOfCores"
                                     << "";
    QTest::newRow("unknown class") << ""
                                   << "Win32_BIOS"
                                   << "NumberOfCores"
                                   << "";
    QTest::newRow("unknown property") << ""
                                      << "Win32_Processor"
                                      << "Name"
                                      << "";
    // NumberOfCores is a known property, but only together with Win32_Processor, so class and
    // property have to be matched as a pair.
    QTest::newRow("property of the other class") << ""
                                                 << "Win32_ComputerSystem"
                                                 << "NumberOfCores"
                                                 << "";
    // An empty server is valid, so it is the empty class and property that leave this query
    // unanswered.
    QTest::newRow("empty names") << ""
                                 << ""
                                 << ""
                                 << "";
}

void TestWmi::unsupportedQueries()
{
    QFETCH(QString, server);
    QFETCH(QString, className);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    // The tree has 4 cores and the cpuinfo file would give 2, so an expected "4" also proves that
    // the tree was used.
    const std::string answer = GetWmiPropertyFrom(Trees + "one-package", Trees + "cpuinfo-two-packages",
                                                  server.toStdString(), className.toStdString(), property.toStdString());
    QCOMPARE(QString::fromStdString(answer), expected);
}

void TestWmi::thisMachineAnswers()
{
    // Every Linux machine has at least one package with a core and a thread.
    for (const char* property : {"NumberOfCores", "NumberOfLogicalProcessors"}) {
        bool number = false;
        // toInt returns 0 for empty text as well as for "0"; the flag tells a missing answer from
        // a number.
        const int count = QString::fromStdString(GetWmiProperty("", "Win32_Processor", property)).toInt(&number);
        QVERIFY(number);
        QVERIFY(count >= 1);
    }
    bool number = false;
    const int packages =
        QString::fromStdString(GetWmiProperty("", "Win32_ComputerSystem", "NumberOfProcessors")).toInt(&number);
    QVERIFY(number);
    QVERIFY(packages >= 1);
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWmi)
#include "TestWmi.moc"
