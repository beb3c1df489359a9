// The machine label: the processor name's clean-up, the clock in GHz, the
// label's fields, and the probe's steps driven by given readings.
#include "common/Error.h"
#include "common/ProgramValues.h"
#include "platform/machine/MachineInfo.h"
#include "platform/machine/Wmi.h"
#include "probe/MachineProbe.h"

#include <QtTest>

#include <vector>

using namespace tachyra;

namespace {

// The probe leaves its results in these program-wide values. Without a reset, a count from one row
// could pass for the result of the next, above all where a probe stops early and the remaining
// counts must still be 0.
void ResetProgramValues()
{
    SystemLabel.clear();
    CpuGHz = 0;
    ProcessorCount = 0;
    CoreCount = 0;
    LogicalCount = 0;
}

// Comparing as bytes keeps characters such as a lone \xE9 as they are; a conversion to QString
// would replace what is not valid UTF-8.
QByteArray Text(const std::string& text) { return QByteArray::fromStdString(text); }

std::string Bytes(const QByteArray& bytes)
{
    // The length is passed on, so a NUL inside the data would not cut the string short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Readings as a machine would give them; the counts keyed by property name.
struct FakeMachine {
    // The tests fill this struct by position: name, clock, the three counts, then the list of
    // questions. A change in the order of the fields changes what those lines mean.
    std::string name;
    int64_t mhz = 0;
    std::string processors, cores, logical;
    std::vector<std::string> asked; // "server|class|property", in order

    // The functions hold a pointer to this object and read its fields when they are called. The
    // machine must therefore outlive the inputs and stay where it is while they are in use.
    ProbeInputs Inputs()
    {
        ProbeInputs inputs;
        inputs.cpuName = [this] { return name; };
        inputs.rawFreqMHz = [this] { return mhz; };
        inputs.wmiProperty = [this](const std::string& server, const std::string& className, const std::string& property) {
            // The question is noted before it is answered, so one that gets no usable answer is on
            // record too.
            asked.push_back(server + "|" + className + "|" + property);
            if (className == "Win32_ComputerSystem" && property == "NumberOfProcessors")
                return processors;
            if (className == "Win32_Processor" && property == "NumberOfCores")
                return cores;
            if (className == "Win32_Processor" && property == "NumberOfLogicalProcessors")
                return logical;
            // A question the tests do not expect gets the empty answer of a failed reading, which
            // the probe rejects as a number.
            return std::string();
        };
        return inputs;
    }
};

} // namespace

class TestMachineLabel : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around every test function, and for a function with data
    // around every row.
    void init() { ResetProgramValues(); }
    void cleanup() { ResetProgramValues(); }

    void cleanProcessorName_data();
    void cleanProcessorName();
    void clockToGHz_data();
    void clockToGHz();
    void buildSystemLabel_data();
    void buildSystemLabel();

    void probe_data();
    void probe();
    void probeAsksForTheCountsInOrder();
    void probeStopsAtBadCount_data();
    void probeStopsAtBadCount();
    void platformInputsAreTheMachines();
};

// The rows fix the order of the steps: cut at the first "@", then take out (R), (TM), CPU and
// Processor in one pass each, ignoring case, and bring runs of blanks down to one. A name without
// "@" ends in a blank in the result; one with "@" keeps whatever stood in front of it.
void TestMachineLabel::cleanProcessorName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("cleaned");

    // The cut leaves "... i7-2600K CPU ", and taking out CPU leaves two blanks, which become one.
    // The label later relies on that blank to separate the name from its own "@".
    QTest::newRow("nominal clock cut") << QByteArray("Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz")
                                       << QByteArray("Intel Core i7-2600K ");
    QTest::newRow("lower-case (tm), Processor at the end")
        << QByteArray("AMD Phenom(tm) II X6 1090T Processor") << QByteArray("AMD Phenom II X6 1090T ");
    QTest::newRow("two (R)") << QByteArray("Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz")
                             << QByteArray("Intel Xeon E5-2670 0 ");
    // Leading blanks are reduced like any others but not removed, so one remains. The clock stays
    // in the name because no "@" comes before it.
    QTest::newRow("leading blanks, no @")
        << QByteArray("      Intel(R) Pentium(R) 4 CPU 3.00GHz") << QByteArray(" Intel Pentium 4 3.00GHz ");
    QTest::newRow("empty name") << QByteArray("") << QByteArray(" ");
    QTest::newRow("only marks") << QByteArray("cpu Processor (r)(tm)") << QByteArray(" ");
    QTest::newRow("single-letter last word") << QByteArray("Chip X") << QByteArray("Chip X ");
    // Nothing is added after a cut, so this result has no blank at the end, unlike "Chip X" above.
    QTest::newRow("@ right after a letter") << QByteArray("Chip@3GHz") << QByteArray("Chip");
    QTest::newRow("@ first") << QByteArray("@3GHz") << QByteArray("");
    QTest::newRow("first @ counts") << QByteArray("A @ B @ C") << QByteArray("A ");
    QTest::newRow("trailing run of blanks") << QByteArray("Chip    ") << QByteArray("Chip ");
    QTest::newRow("runs inside") << QByteArray("A  B   C") << QByteArray("A B C ");
    QTest::newRow("tabs are no blanks") << QByteArray("A\t\tB") << QByteArray("A\t\tB ");
    QTest::newRow("mixed-case marks") << QByteArray("Foo(r) Bar(Tm) cPu proCESSor Baz") << QByteArray("Foo Bar Baz ");
    // The marks are matched anywhere, not as whole words only.
    QTest::newRow("CPU inside a word") << QByteArray("MyCPUChip") << QByteArray("MyChip ");
    // Later passes see what earlier ones joined ...
    QTest::newRow("(R) pass makes (TM)") << QByteArray("A(T(R)M)B") << QByteArray("AB ");
    QTest::newRow("(TM) pass makes CPU") << QByteArray("A CP(TM)U B") << QByteArray("A B ");
    QTest::newRow("CPU pass makes Processor") << QByteArray("ProcesCPUsor X") << QByteArray(" X ");
    // ... but a pass does not search again what it joined itself.
    QTest::newRow("(R) joined by its own pass") << QByteArray("(R(R))") << QByteArray("(R) ");
    // Taking out the middle CPU joins "C" and "PU" to a new one. The pass has already gone by that
    // place, and no later pass looks for CPU, so it stays.
    QTest::newRow("CPU joined by its own pass") << QByteArray("CCPUPU") << QByteArray("CPU ");
    QTest::newRow("high bytes kept") << QByteArray("Chip \xE9 Edition") << QByteArray("Chip \xE9 Edition ");
}

void TestMachineLabel::cleanProcessorName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, cleaned);
    QCOMPARE(Text(CleanProcessorName(Bytes(name))), cleaned);
}

// The result has two decimals. In these rows a clock that lies halfway goes to the lower
// hundredth, 3395 to 3.39 and 3415 to 3.41, while the others go to the nearest: 2999 to 3.0 and
// 3214 to 3.21.
void TestMachineLabel::clockToGHz_data()
{
    QTest::addColumn<qlonglong>("mhz");
    QTest::addColumn<double>("ghz");

    QTest::newRow("3395") << 3395LL << 3.39;
    QTest::newRow("3405") << 3405LL << 3.4;
    QTest::newRow("3415") << 3415LL << 3.41;
    QTest::newRow("2395") << 2395LL << 2.39;
    QTest::newRow("4005") << 4005LL << 4.0;
    QTest::newRow("2999") << 2999LL << 3.0;
    QTest::newRow("3214") << 3214LL << 3.21;
    QTest::newRow("3411") << 3411LL << 3.41;
    QTest::newRow("2600") << 2600LL << 2.6;
    QTest::newRow("not measured") << 0LL << 0.0;
}

void TestMachineLabel::clockToGHz()
{
    QFETCH(qlonglong, mhz);
    QFETCH(double, ghz);
    const double got = ClockToGHz(mhz);
    // The comparison is exact on purpose: QCOMPARE on doubles allows a small difference and would
    // accept a neighbouring value. Seventeen digits are enough to tell any two doubles apart in
    // the message.
    QVERIFY2(got == ghz, qPrintable(QString::number(got, 'g', 17)));
}

// The name is followed directly by "@", so the blank between them must come from the name. The
// package count appears only from two upwards, and the core and thread counts are printed as
// given, not multiplied by it.
void TestMachineLabel::buildSystemLabel_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<double>("ghz");
    QTest::addColumn<qlonglong>("processors");
    QTest::addColumn<qlonglong>("cores");
    QTest::addColumn<qlonglong>("logical");
    QTest::addColumn<QByteArray>("label");

    QTest::newRow("one package") << QByteArray("Intel Core i7-2600K ") << 3.41 << 1LL << 4LL << 8LL
                                 << QByteArray("Intel Core i7-2600K @ 3.41GHz ( 4C / 8T )");
    QTest::newRow("no packages counted") << QByteArray("Chip ") << 3.0 << 0LL << 2LL << 4LL
                                         << QByteArray("Chip @ 3GHz ( 2C / 4T )");
    QTest::newRow("two packages") << QByteArray("Chip ") << 2.6 << 2LL << 8LL << 16LL
                                  << QByteArray("2 x Chip @ 2.6GHz ( 8C / 16T )");
    QTest::newRow("four packages") << QByteArray("Chip ") << 2.6 << 4LL << 8LL << 16LL
                                   << QByteArray("4 x Chip @ 2.6GHz ( 8C / 16T )");
    QTest::newRow("clock not measured") << QByteArray(" ") << 0.0 << 1LL << 1LL << 1LL
                                        << QByteArray(" @ 0GHz ( 1C / 1T )");
    QTest::newRow("name without blank") << QByteArray("Chip") << 3.4 << 1LL << 1LL << 2LL
                                        << QByteArray("Chip@ 3.4GHz ( 1C / 2T )");
    // The clock is printed with fewer digits than a double can hold, so a value a tiny step above
    // 12.2 still reads 12.2.
    QTest::newRow("one step above a tenth")
        << QByteArray("Chip ") << 12.200000000000001 << 1LL << 1LL << 1LL << QByteArray("Chip @ 12.2GHz ( 1C / 1T )");
}

void TestMachineLabel::buildSystemLabel()
{
    QFETCH(QByteArray, name);
    QFETCH(double, ghz);
    QFETCH(qlonglong, processors);
    QFETCH(qlonglong, cores);
    QFETCH(qlonglong, logical);
    QFETCH(QByteArray, label);
    QCOMPARE(Text(BuildSystemLabel(Bytes(name), ghz, processors, cores, logical)), label);
}

// These rows run the whole chain from raw readings to label: clean the name, convert the clock,
// read the counts as numbers, then join the fields.
void TestMachineLabel::probe_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qlonglong>("mhz");
    QTest::addColumn<QByteArray>("processors");
    QTest::addColumn<QByteArray>("cores");
    QTest::addColumn<QByteArray>("logical");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<double>("ghz");

    QTest::newRow("i7-2600K") << QByteArray("Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz") << 3411LL << QByteArray("1")
                              << QByteArray("4") << QByteArray("8")
                              << QByteArray("Intel Core i7-2600K @ 3.41GHz ( 4C / 8T )") << 3.41;
    QTest::newRow("Phenom") << QByteArray("AMD Phenom(tm) II X6 1090T Processor") << 3214LL << QByteArray("1")
                            << QByteArray("6") << QByteArray("6")
                            << QByteArray("AMD Phenom II X6 1090T @ 3.21GHz ( 6C / 6T )") << 3.21;
    QTest::newRow("two Xeons") << QByteArray("Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz") << 2600LL << QByteArray("2")
                               << QByteArray("8") << QByteArray("16")
                               << QByteArray("2 x Intel Xeon E5-2670 0 @ 2.6GHz ( 8C / 16T )") << 2.6;
    // This name has no "@", so its nominal clock survives the clean-up and stands next to the
    // measured one, 2999 MHz shown as 3GHz.
    QTest::newRow("Pentium 4") << QByteArray("      Intel(R) Pentium(R) 4 CPU 3.00GHz") << 2999LL << QByteArray("1")
                               << QByteArray("1") << QByteArray("2")
                               << QByteArray(" Intel Pentium 4 3.00GHz @ 3GHz ( 1C / 2T )") << 3.0;
    QTest::newRow("single-letter last word") << QByteArray("Chip Q") << 3405LL << QByteArray("1") << QByteArray("2")
                                             << QByteArray("2") << QByteArray("Chip Q @ 3.4GHz ( 2C / 2T )") << 3.4;
    // The cut leaves "Chip" with no blank, hence "Chip@" in the label.
    QTest::newRow("@ after a letter") << QByteArray("Chip@3.0GHz") << 3395LL << QByteArray("1") << QByteArray("2")
                                      << QByteArray("4") << QByteArray("Chip@ 3.39GHz ( 2C / 4T )") << 3.39;
    QTest::newRow("no packages counted") << QByteArray("Chip") << 4005LL << QByteArray("0") << QByteArray("4")
                                         << QByteArray("4") << QByteArray("Chip @ 4GHz ( 4C / 4T )") << 4.0;
    QTest::newRow("empty name, clock 0") << QByteArray("") << 0LL << QByteArray("1") << QByteArray("1")
                                         << QByteArray("1") << QByteArray(" @ 0GHz ( 1C / 1T )") << 0.0;
    // Blanks in front of a number are accepted; the label shows the plain number.
    QTest::newRow("counts with leading blanks")
        << QByteArray("Chip") << 2395LL << QByteArray(" 2") << QByteArray(" 4") << QByteArray(" 8")
        << QByteArray("2 x Chip @ 2.39GHz ( 4C / 8T )") << 2.39;
}

void TestMachineLabel::probe()
{
    QFETCH(QByteArray, name);
    QFETCH(qlonglong, mhz);
    QFETCH(QByteArray, processors);
    QFETCH(QByteArray, cores);
    QFETCH(QByteArray, logical);
    QFETCH(QByteArray, label);
    QFETCH(double, ghz);

    FakeMachine machine{Bytes(name), mhz, Bytes(processors), Bytes(cores), Bytes(logical), {}};
    // The call does its work before it returns, so the program values can be checked straight
    // away.
    JvThread3Execute(machine.Inputs());

    QCOMPARE(Text(SystemLabel), label);
    QVERIFY2(CpuGHz == ghz, qPrintable(QString::number(CpuGHz, 'g', 17)));
    // The expected count is read from the same text the fake machine answered with; std::stoll
    // also skips leading blanks.
    QCOMPARE(ProcessorCount, int64_t(std::stoll(Bytes(processors))));
    QCOMPARE(CoreCount, int64_t(std::stoll(Bytes(cores))));
    QCOMPARE(LogicalCount, int64_t(std::stoll(Bytes(logical))));
}

void TestMachineLabel::probeAsksForTheCountsInOrder()
{
    FakeMachine machine{"Chip", 3000, "1", "2", "4", {}};
    JvThread3Execute(machine.Inputs());
    // The first field of each entry is the server, which the probe leaves empty. Comparing the
    // whole list also shows that nothing else is asked and nothing is asked twice.
    const std::vector<std::string> expected{
        "|Win32_ComputerSystem|NumberOfProcessors",
        "|Win32_Processor|NumberOfCores",
        "|Win32_Processor|NumberOfLogicalProcessors",
    };
    QCOMPARE(machine.asked, expected);
}

// The counts are stored one by one as they are read. Those before the bad one keep their values,
// while the bad one and those after it stay at the 0 set by init().
void TestMachineLabel::probeStopsAtBadCount_data()
{
    QTest::addColumn<QByteArray>("processors");
    QTest::addColumn<QByteArray>("cores");
    QTest::addColumn<QByteArray>("logical");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<qlonglong>("processorsAfter");
    QTest::addColumn<qlonglong>("coresAfter");
    QTest::addColumn<qlonglong>("logicalAfter");

    // The reader answers "" whenever it fails (the service stopped, say).
    QTest::newRow("no answer at all") << QByteArray("") << QByteArray("") << QByteArray("")
                                      << QByteArray("'' is not a valid integer value") << 0LL << 0LL << 0LL;
    QTest::newRow("cores missing") << QByteArray("1") << QByteArray("") << QByteArray("8")
                                   << QByteArray("'' is not a valid integer value") << 1LL << 0LL << 0LL;
    QTest::newRow("threads missing") << QByteArray("2") << QByteArray("4") << QByteArray("")
                                     << QByteArray("'' is not a valid integer value") << 2LL << 4LL << 0LL;
    // 2147483648 is one more than the largest signed 32-bit number. It is refused although the
    // count is kept in 64 bits.
    QTest::newRow("beyond 32 bits") << QByteArray("1") << QByteArray("2147483648") << QByteArray("8")
                                    << QByteArray("'2147483648' is not a valid integer value") << 1LL << 0LL << 0LL;
    // The first count already fails, so the good answers for cores and threads have no effect.
    QTest::newRow("not a number") << QByteArray("one") << QByteArray("4") << QByteArray("8")
                                  << QByteArray("'one' is not a valid integer value") << 0LL << 0LL << 0LL;
}

void TestMachineLabel::probeStopsAtBadCount()
{
    QFETCH(QByteArray, processors);
    QFETCH(QByteArray, cores);
    QFETCH(QByteArray, logical);
    QFETCH(QByteArray, error);
    QFETCH(qlonglong, processorsAfter);
    QFETCH(qlonglong, coresAfter);
    QFETCH(qlonglong, logicalAfter);

    const std::string name = "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz";
    FakeMachine machine{name, 3411, Bytes(processors), Bytes(cores), Bytes(logical), {}};
    try {
        JvThread3Execute(machine.Inputs());
        // Reached only if the probe accepted the bad count. QFAIL returns from the test function,
        // so the checks below are not run in that case.
        QFAIL("no error");
    } catch (const Error& e) {
        // The message quotes the text that could not be read, which is why a missing answer shows
        // as two quotes with nothing between them.
        QCOMPARE(QByteArray(e.what()), error);
    }
    // The label stays the name as the processor gave it; the clock is kept.
    QCOMPARE(Text(SystemLabel), Text(name));
    QVERIFY(CpuGHz == 3.41);
    QCOMPARE(ProcessorCount, int64_t(processorsAfter));
    QCOMPARE(CoreCount, int64_t(coresAfter));
    QCOMPARE(LogicalCount, int64_t(logicalAfter));
}

void TestMachineLabel::platformInputsAreTheMachines()
{
    // The clock is not read here: measuring it takes time and says nothing
    // about the wiring.
    const ProbeInputs inputs = PlatformProbeInputs();
    // Calling an empty std::function throws, so all three are checked before two of them are used.
    QVERIFY(inputs.cpuName && inputs.rawFreqMHz && inputs.wmiProperty);
    QCOMPARE(Text(inputs.cpuName()), Text(CpuName()));
    // Only the agreement of both ways is tested, not the answer. The check therefore also holds on
    // a machine where the query yields an empty text.
    QCOMPARE(Text(inputs.wmiProperty("", "Win32_Processor", "NumberOfLogicalProcessors")),
             Text(GetWmiProperty("", "Win32_Processor", "NumberOfLogicalProcessors")));
}

// No application object is created: nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestMachineLabel)
#include "TestMachineLabel.moc"
