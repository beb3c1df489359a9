#include "platform/machine/MachineInfo.h"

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
};

void TestMachineInfo::cpuNameIsTheBrandText()
{
    const std::string name = CpuName();
    QVERIFY(!name.empty());
    QVERIFY(name.size() <= 48);
    QVERIFY(name.find('\0') == std::string::npos);
    // The kernel takes its model name from the same brand text, without the padding.
    const std::string kernel = KernelModelName();
    if (!kernel.empty())
        QCOMPARE(Trimmed(name), Trimmed(kernel));
}

void TestMachineInfo::clockIsInMegahertz()
{
    const std::int64_t first = CpuRawFreqMHz();
    const std::int64_t second = CpuRawFreqMHz();
    // Megahertz, not hertz or gigahertz: any processor of these years lies in this range.
    QVERIFY2(first >= 200 && first <= 10000, qPrintable(QString::number(first)));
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

QTEST_GUILESS_MAIN(TestMachineInfo)
#include "TestMachineInfo.moc"
