#include "platform/machine/MachineInfo.h"
#include "platform/machine/linux/ProcessorName.h"

#include <QtTest/QTest>

#include <cmath>
#include <fstream>

using namespace tachyra;

namespace {

// The kernel's "model name" of the first processor, as /proc/cpuinfo shows it.
std::string KernelModelName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.starts_with("model name")) {
            std::size_t colon = line.find(": ");
            return colon == std::string::npos ? std::string() : line.substr(colon + 2);
        }
    return {};
}

std::string Trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

class TestMachineInfo : public QObject {
    Q_OBJECT

private slots:
    void cpuNameIsTheBrandText();
    void clockIsInMegahertz();
    void operatingSystemIs64Bit();
    void armCores_data();
    void armCores();
    void processorNameOfAMachineTree_data();
    void processorNameOfAMachineTree();
    void smbiosPlaceholderIsNoName();
};

void TestMachineInfo::cpuNameIsTheBrandText()
{
    const std::string name = CpuName();
    QVERIFY(!name.empty());
    QVERIFY(name.front() != ' ' || !KernelModelName().empty());
    QVERIFY(name.find('\0') == std::string::npos);
    // The kernel takes its model name from the same brand text, without the padding.
    const std::string kernel = KernelModelName();
    if (!kernel.empty()) {
        QVERIFY(name.size() <= 48);
        QCOMPARE(Trimmed(name), Trimmed(kernel));
    }
}

void TestMachineInfo::clockIsInMegahertz()
{
    const std::int64_t first = CpuRawFreqMHz();
    const std::int64_t second = CpuRawFreqMHz();
    // Megahertz, not hertz or gigahertz: any processor of these years lies in this range.
    QVERIFY2(first >= 200 && first <= 10000, qPrintable(QString::number(first)));
#if defined(__aarch64__)
    // Under qemu-user the kernel is the host's (its cpuinfo names an x86
    // processor) and the cycles counted are the emulator's, which go as fast
    // as the host lets them: no steady clock to hold the two figures to.
    if (!KernelModelName().empty())
        QSKIP("running under emulation: the figure is the emulator's speed");
#endif
    // A counter that runs at a constant rate gives the same figure each time.
    QVERIFY2(std::abs(first - second) <= first / 50, qPrintable(QStringLiteral("%1 %2").arg(first).arg(second)));
    QVERIFY(SystemCpuMHz() >= 0);
}

void TestMachineInfo::operatingSystemIs64Bit()
{
#if defined(__x86_64__) || defined(__aarch64__)
    QVERIFY(Is64BitOperatingSystem());
#else
    QSKIP("only known for builds of a 64-bit target");
#endif
}

void TestMachineInfo::armCores_data()
{
    QTest::addColumn<QList<uint>>("midrs");
    QTest::addColumn<QString>("description");

    QTest::newRow("one kind") << QList<uint>{0x414fd0b1, 0x414fd0b1} << "Cortex-A76";
    QTest::newRow("variant and revision do not count") << QList<uint>{0x410fd0c0, 0x413fd0c1} << "Neoverse N1";
    QTest::newRow("big cores first") << QList<uint>{0x412fd050, 0x412fd050, 0x414fd0b0}
                                     << "1x Cortex-A76 + 2x Cortex-A55";
    QTest::newRow("three kinds") << QList<uint>{0x412fd050, 0x411fd410, 0x411fd440, 0x412fd050}
                                 << "1x Cortex-X1 + 1x Cortex-A78 + 2x Cortex-A55";
    QTest::newRow("Neoverse V2") << QList<uint>{0x410fd4f0} << "Neoverse V2";
    QTest::newRow("Neoverse N2") << QList<uint>{0x410fd490} << "Neoverse N2";
    QTest::newRow("Cortex-A53") << QList<uint>{0x410fd034} << "Cortex-A53";
    QTest::newRow("Cortex-A72") << QList<uint>{0x410fd083} << "Cortex-A72";
    QTest::newRow("AmpereOne") << QList<uint>{0xc00fac30} << "AmpereOne";
    QTest::newRow("Qualcomm Oryon") << QList<uint>{0x511f0011} << "Oryon";
    QTest::newRow("a part not in the table") << QList<uint>{0x410fd990} << "Arm core 0xD99";
    QTest::newRow("a maker not in the table") << QList<uint>{0x99000120} << "Arm core 0x99/0x012";
}

void TestMachineInfo::armCores()
{
    QFETCH(QList<uint>, midrs);
    QFETCH(QString, description);
    const std::vector<uint32_t> values(midrs.begin(), midrs.end());
    QCOMPARE(QString::fromStdString(ArmCoresDescription(values)), description);
}

void TestMachineInfo::processorNameOfAMachineTree_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("name");

    // Trees laid out as these machines' kernels and firmware show them, with
    // their identification values: /proc/cpuinfo, the sysfs topology with
    // MIDR_EL1 where the kernel shows it, the device tree's model, SMBIOS.
    QTest::newRow("Raspberry Pi 5") << "raspberry-pi-5"
                                    << "Raspberry Pi 5 Model B, Cortex-A76";
    QTest::newRow("Orange Pi 5 (RK3588S)") << "orange-pi-5"
                                           << "Orange Pi 5, 4x Cortex-A76 + 4x Cortex-A55";
    QTest::newRow("MacBook Air M1") << "apple-m1"
                                    << "Apple MacBook Air (M1, 2020), 4x M1 Firestorm + 4x M1 Icestorm";
    QTest::newRow("cloud Neoverse V1, cpuinfo only") << "neoverse-v1-cloud"
                                                     << "Neoverse V1";
    QTest::newRow("Ampere Altra, SMBIOS") << "ampere-altra-q80-30"
                                          << "Ampere(R) Altra(R) Processor Q80-30 CPU @ 3.0GHz";
    QTest::newRow("x86, cpuinfo's model name") << "core-i7-2600k"
                                               << "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz";
    QTest::newRow("nothing to read") << "no-such-machine"
                                     << "";
}

void TestMachineInfo::processorNameOfAMachineTree()
{
    QFETCH(QString, machine);
    QFETCH(QString, name);
    const std::string got = SystemProcessorName(std::string(TACHYRA_TEST_DATA) + "/machines/" + machine.toStdString());
    QVERIFY(!got.empty());
    if (name.isEmpty()) // this machine's own architecture, at worst
        QVERIFY(got.find(' ') == std::string::npos);
    else
        QCOMPARE(QString::fromStdString(got), name);
}

void TestMachineInfo::smbiosPlaceholderIsNoName()
{
    // A processor record (type 4) whose version is the board maker's
    // placeholder, then the end record.
    std::string table("\x04\x12\x00\x00\x01\x03\xfe\x02\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00", 18);
    table += std::string("CPU 1\0Maker\0To Be Filled By O.E.M.\0\0", 36);
    table += std::string("\x7f\x04\x01\x00\x00\x00", 6);
    QCOMPARE(QString::fromStdString(SmbiosProcessorVersion(table)), QString());
    table.replace(table.find("To Be"), 22, "Phytium FT-2000+/64 @@");
    QCOMPARE(QString::fromStdString(SmbiosProcessorVersion(table)), QString("Phytium FT-2000+/64 @@"));
}

QTEST_GUILESS_MAIN(TestMachineInfo)
#include "TestMachineInfo.moc"
