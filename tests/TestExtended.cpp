// The software extended format against the x87 itself (on x86-64, where long
// double is the x87's 80-bit format), bit for bit, and against fixed bit
// patterns everywhere, so that a build on another processor is held to the
// same values.
#include "common/Extended.h"
#include "common/Sha256.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

using namespace tachyra;

namespace {

#if LDBL_MANT_DIG == 64
// Feeds the same operands to Extended and to the processor's long double and compares the results
// bit by bit, then holds Extended alone to written-out bit patterns. FromNative and ToNative carry
// values between the two forms without arithmetic, AnyOperand draws the random operands, and Bits
// gives the hex text used in tables and failure messages. Where long double has no 64-bit
// significand, the conversions and the random loops are not compiled and the three tests built on
// them skip themselves.
constexpr bool HaveX87 = true;

// The x87 layout has the significand in bytes 0 to 7 and the sign with the exponent in bytes 8 and
// 9. The rest of a long double is padding with no defined content, so it is never read.
Extended FromNative(long double value)
{
    uint64_t significand = 0;
    uint16_t signExponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&value) + 8, sizeof signExponent);
    return Extended::FromBits(signExponent, significand);
}

long double ToNative(const Extended& value)
{
    long double native = 0;
    const uint64_t significand = value.Significand();
    const uint16_t signExponent = value.SignAndExponent();
    std::memcpy(&native, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char*>(&native) + 8, &signExponent, sizeof signExponent);
    return native;
}
#else
constexpr bool HaveX87 = false;
#endif

// Pads both parts to a fixed width so that texts can be compared directly: 1.0 gives
// 3fff:8000000000000000.
QByteArray Bits(const Extended& value)
{
    return QByteArray::number(value.SignAndExponent(), 16).rightJustified(4, '0') + ":" +
           QByteArray::number(static_cast<qulonglong>(value.Significand()), 16).rightJustified(16, '0');
}

QByteArray Bits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return QByteArray::number(static_cast<qulonglong>(bits), 16).rightJustified(16, '0');
}

#if LDBL_MANT_DIG == 64
// Operands of every kind: zeros, denormals, numbers near 1, near both ends
// of the range, infinities and NaNs, with significands of few bits too.
Extended AnyOperand(std::mt19937_64& random)
{
    // Kind 0 gives exponent fields 0 to 4, kind 1 gives 32760 to 32767 (the last is the field of
    // infinities and NaNs), kind 2 stays between 16318 and 16447, around the 16383 of 1.0, and the
    // others spread over 0 to 32766.
    const auto kind = random() % 10;
    uint64_t significand = random();
    uint16_t exponent = 0;
    if (kind == 0)
        exponent = static_cast<uint16_t>(random() % 5);
    else if (kind == 1)
        exponent = static_cast<uint16_t>(32760 + random() % 8);
    else if (kind == 2)
        exponent = static_cast<uint16_t>(16383 + static_cast<int>(random() % 130) - 65);
    else
        exponent = static_cast<uint16_t>(random() % 32767);
    if (random() % 2)
        exponent |= 0x8000;
    // This format stores its leading significand bit. It is set for a nonzero exponent field and
    // cleared for a zero one, so no unnormal or pseudo-denormal encoding is drawn.
    if ((exponent & 0x7FFF) != 0)
        significand |= uint64_t{1} << 63;
    else
        significand &= ~(uint64_t{1} << 63);
    // Keeps the top 20 bits only. The product of two such significands needs at most 40 bits, so
    // it is exact.
    if (kind == 3)
        significand &= 0xFFFFF00000000000ULL | (uint64_t{1} << 63);
    return Extended::FromBits(exponent, significand);
}
#endif

} // namespace

class TestExtended : public QObject {
    Q_OBJECT

private slots:
    void operationsMatchTheX87();
    void narrowingMatchesTheX87();
    void roundingToIntegersMatchesTheFloorForm();
    void knownResults_data();
    void knownResults();
    void powersOfTenAreCorrectlyRounded();
    void narrowing_data();
    void narrowing();
    void comparisons();
};

void TestExtended::operationsMatchTheX87()
{
    if (!HaveX87)
        QSKIP("no x87 here: the fixed bit patterns below hold this build to its values");
#if LDBL_MANT_DIG == 64
    // The fixed seed draws the same pairs in every run, so a failure can be repeated.
    std::mt19937_64 random(20270104);
    for (int i = 0; i < 1000000; ++i) {
        const Extended a = AnyOperand(random);
        // About one time in three this is replaced by a times a factor from 1 to 1.000999. A
        // factor of exactly 1 also tries equal operands.
        Extended b = AnyOperand(random);
        // Close operands too, where a subtraction cancels.
        if (random() % 3 == 0)
            b = FromNative(ToNative(a) * (1 + static_cast<long double>(random() % 1000) / 1e6L));
        const long double x = ToNative(a);
        const long double y = ToNative(b);
        // SameBits is needed because == calls a NaN unequal to itself and -0 equal to +0. QFAIL
        // returns from the lambda only, so the loop goes on after a mismatch.
        const auto check = [&](const char* op, const Extended& got, long double want) {
            if (!got.SameBits(FromNative(want)))
                QFAIL(qPrintable(Bits(a) + " " + op + " " + Bits(b) + " gave " + Bits(got) + ", the x87 " +
                                 Bits(FromNative(want))));
        };
        check("+", a + b, x + y);
        check("-", a - b, x - y);
        check("*", a * b, x * y);
        check("/", a / b, x / y);
        // For a NaN the expected value is x itself, so Truncated has to give back the same NaN
        // bits.
        check("trunc", a.Truncated(), std::isnan(x) ? x : std::truncl(x));
        if ((a < b) != (x < y) || (a == b) != (x == y) || (a > b) != (x > y))
            QFAIL(qPrintable("comparison of " + Bits(a) + " and " + Bits(b)));
    }
#endif
}

void TestExtended::narrowingMatchesTheX87()
{
    if (!HaveX87)
        QSKIP("no x87 here: the fixed bit patterns below hold this build to its values");
#if LDBL_MANT_DIG == 64
    std::mt19937_64 random(4);
    for (int i = 0; i < 1000000; ++i) {
        // Most drawn exponents lie outside the double range and narrow to an infinity or a zero;
        // the draws near 1 are the ones that try the rounding.
        const Extended a = AnyOperand(random);
        const double want = static_cast<double>(ToNative(a));
        const double got = a.ToDouble();
        // Two NaNs count as a match whatever their bits; all else, the sign of a zero included,
        // must agree exactly.
        if (Bits(got) != Bits(want) && !(std::isnan(got) && std::isnan(want)))
            QFAIL(qPrintable(Bits(a) + " narrowed to " + Bits(got) + ", the x87 " + Bits(want)));
        // And back: every double widens exactly.
        if (!std::isnan(want) && !Extended(want).SameBits(FromNative(static_cast<long double>(want))))
            QFAIL(qPrintable(Bits(want) + " widened wrongly"));
    }
#endif
}

void TestExtended::roundingToIntegersMatchesTheFloorForm()
{
    if (!HaveX87)
        QSKIP("no x87 here: the fixed bit patterns below hold this build to its values");
#if LDBL_MANT_DIG == 64
    // The form the rounding had as x87 code: floor, the exact fraction, and
    // an exact half to the even neighbour.
    const auto floorForm = [](long double x) {
        // For 2.5 this gives whole 2 and fraction 0.5, and the even 2 stays; 3.5 goes up to 4. For
        // -0.3 whole is -1 and the fraction is 0.7, so the result is -1 + 1 = +0, not -0. The
        // comparison by bits holds RoundedHalfEven to that sign as well.
        const long double whole = std::floor(x);
        const long double fraction = x - whole;
        if (fraction > 0.5L)
            return whole + 1;
        if (fraction < 0.5L)
            return whole;
        return std::fmod(whole, 2.0L) == 0 ? whole : whole + 1;
    };
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
        Extended a = AnyOperand(random);
        // Every second value is a multiple of 1/8 from -1250 to 1250, so about one in eight of
        // these is an exact half, which random significands would hardly ever hit.
        if (i % 2)
            a = FromNative(static_cast<long double>(static_cast<int64_t>(random() % 20001) - 10000) / 8);
        // For an infinity x - whole is a NaN, so the floor form has no fraction to decide by.
        if (a.IsNaN() || a.IsInfinite())
            continue;
        const Extended want = FromNative(floorForm(ToNative(a)));
        if (!a.RoundedHalfEven().SameBits(want))
            QFAIL(qPrintable(Bits(a) + " rounded to " + Bits(a.RoundedHalfEven()) + ", the floor form " + Bits(want)));
    }
#endif
}

void TestExtended::knownResults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QByteArray>("bits");

    // op: 0 +, 1 -, 2 *, 3 /
    QTest::newRow("1 / 3") << 3 << 1.0 << 3.0 << QByteArray("3ffd:aaaaaaaaaaaaaaab");
    QTest::newRow("2 / 3") << 3 << 2.0 << 3.0 << QByteArray("3ffe:aaaaaaaaaaaaaaab");
    QTest::newRow("1 / 10") << 3 << 1.0 << 10.0 << QByteArray("3ffb:cccccccccccccccd");
    QTest::newRow("49 / 100") << 3 << 49.0 << 100.0 << QByteArray("3ffd:fae147ae147ae148");
    // The digits go on with 3d, less than half a unit, so this rounds down, while 1 / 10 above
    // rounds up to a final d.
    QTest::newRow("1 / 100") << 3 << 1.0 << 100.0 << QByteArray("3ff8:a3d70a3d70a3d70a");
    QTest::newRow("3405 / 1000") << 3 << 3405.0 << 1000.0 << QByteArray("4000:d9eb851eb851eb85");
    // The operands are widened doubles and bring their own errors along, so the result lies just
    // under 340.5, which would be 4007:aa40000000000000.
    QTest::newRow("3.405 / 0.01") << 3 << 3.405 << 0.01 << QByteArray("4007:aa3ffffffffffc41");
    QTest::newRow("10 x 12.35") << 2 << 10.0 << 12.35 << QByteArray("4005:f6fffffffffffe00");
    QTest::newRow("12.24 + 0.01") << 0 << 12.24 << 0.01 << QByteArray("4002:c4000000000000f6");
    // 2^-64 is half a unit in the last place of 1, but below 1 the units are half as large, so the
    // result is exact: 64 one bits.
    QTest::newRow("1 - 2^-64 cancels") << 1 << 1.0 << 5.421010862427522e-20 << QByteArray("3ffe:ffffffffffffffff");
    QTest::newRow("x - x is +0") << 1 << 2.5 << 2.5 << QByteArray("0000:0000000000000000");
    QTest::newRow("-0 + -0 is -0") << 0 << -0.0 << -0.0 << QByteArray("8000:0000000000000000");
    QTest::newRow("far beyond the double range") << 2 << 1e308 << 1e308 << QByteArray("47fd:9e6e366733f8565c");
    QTest::newRow("1 / 0 is an infinity") << 3 << 1.0 << 0.0 << QByteArray("7fff:8000000000000000");
    QTest::newRow("0 / 0 is the default NaN") << 3 << 0.0 << 0.0 << QByteArray("ffff:c000000000000000");
    QTest::newRow("inf - inf is the default NaN")
        << 1 << std::numeric_limits<double>::infinity() << std::numeric_limits<double>::infinity()
        << QByteArray("ffff:c000000000000000");
}

void TestExtended::knownResults()
{
    QFETCH(int, op);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QByteArray, bits);
    const Extended a(x);
    const Extended b(y);
    const Extended got = op == 0 ? a + b : op == 1 ? a - b : op == 2 ? a * b : a / b;
    QCOMPARE(Bits(got), bits);
}

void TestExtended::powersOfTenAreCorrectlyRounded()
{
    // Every power of ten the format holds, correctly rounded; the digest was
    // made from exact integer powers, independently of this code.
    Sha256 digest;
    for (int n = 0; n <= 4932; ++n) {
        const Extended p = Extended::PowerOfTen(n);
        const uint16_t e = p.SignAndExponent();
        const uint64_t m = p.Significand();
        // Two bytes and then eight go in for each power, in the machine's byte order. The expected
        // digest depends on that layout and on the order of the loop.
        digest.add(&e, sizeof e);
        digest.add(&m, sizeof m);
    }
    QCOMPARE(HexDigest(digest.finish()), std::string("914db31699ca517d2ba68738621ecc38ecc2f69edc83458b14e8b25f9b538544"));
    // The last power held exactly: 5^27 fits in 64 bits and 5^28 does not.
    QCOMPARE(Bits(Extended::PowerOfTen(27)), QByteArray("4058:cecb8f27f4200f3a"));
    // The C library's powl gives ...c71a here: one unit above the nearest.
    QCOMPARE(Bits(Extended::PowerOfTen(43)), QByteArray("408d:e596b7b0c643c719"));
    QCOMPARE(Bits(Extended::PowerOfTen(4932)), QByteArray("7ffe:d72cb2a95c7ef6cd"));
    // The largest finite value is about 1.19e4932, so the next power overflows.
    QVERIFY(Extended::PowerOfTen(4933).IsInfinite());
}

void TestExtended::narrowing_data()
{
    QTest::addColumn<QByteArray>("extended");
    QTest::addColumn<QByteArray>("narrowed");

    // 0.1 in extended narrows to the double 0.1.
    QTest::newRow("0.1") << QByteArray("3ffb:cccccccccccccccd") << QByteArray("3fb999999999999a");
    // A tie below the 53rd bit goes to the even double.
    QTest::newRow("tie to even, down") << QByteArray("3fff:8000000000000400") << QByteArray("3ff0000000000000");
    // A double drops the low 11 of the 64 bits, so 800 is one unit and 400 a half. Here c00 is one
    // and a half and goes up to the even 2; the row above is a half over 0 and goes down.
    QTest::newRow("tie to even, up") << QByteArray("3fff:8000000000000c00") << QByteArray("3ff0000000000002");
    // 43ff is 1024 above 3fff, so the value is 2^1024, the first power of two a double cannot
    // hold.
    QTest::newRow("beyond the double range") << QByteArray("43ff:8000000000000000") << QByteArray("7ff0000000000000");
    // 3bcd is 1074 below 3fff: 2^-1074, the least double above zero.
    QTest::newRow("to a double denormal") << QByteArray("3bcd:8000000000000000") << QByteArray("0000000000000001");
    QTest::newRow("below half the least double") << QByteArray("3bcb:ffffffffffffffff") << QByteArray("0000000000000000");
}

void TestExtended::narrowing()
{
    QFETCH(QByteArray, extended);
    QFETCH(QByteArray, narrowed);
    // The column has the form that Bits prints, so the two parts are read back as hex numbers.
    const QList<QByteArray> parts = extended.split(':');
    const Extended value =
        Extended::FromBits(static_cast<uint16_t>(parts[0].toUInt(nullptr, 16)), parts[1].toULongLong(nullptr, 16));
    QCOMPARE(Bits(value.ToDouble()), narrowed);
}

void TestExtended::comparisons()
{
    const Extended nan = Extended::QuietNaN();
    QVERIFY(!(nan == nan));
    QVERIFY(!(nan < Extended(1)));
    QVERIFY(Extended(-0.0) == Extended(0.0));
    QVERIFY(!(Extended(-0.0) < Extended(0.0)));
    // Among negative numbers the larger magnitude is the smaller value, so an order taken from
    // exponent and significand alone would fail here.
    QVERIFY(Extended(-1) < Extended(-0.5));
    QVERIFY(Extended(1e308) < Extended::Infinity());
    QVERIFY(-Extended::Infinity() < Extended(-1e308));
    QVERIFY(Extended::PowerOfTen(400) > Extended(1e308));
}

QTEST_APPLESS_MAIN(TestExtended)
#include "TestExtended.moc"
