// Number <-> text conversions and the program's rounding, checked digit for
// digit: a wrong last digit is exactly the kind of fault that matters here.
#include "common/Error.h"
#include "common/Numbers.h"
#include "support/ExactFigures.h"

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// Writes an extended value as four hex digits of sign and exponent, a colon and sixteen of
// significand. The zero fill keeps the width fixed, so a failed comparison shows both values digit
// under digit.
QByteArray Bits(const Extended& value)
{
    return QByteArray::number(value.SignAndExponent(), 16).rightJustified(4, '0') + ":" +
           QByteArray::number(static_cast<qulonglong>(value.Significand()), 16).rightJustified(16, '0');
}

} // namespace

// Covers both directions of conversion and the rounding between them. Table-driven slots take
// their rows from the slot of the same name ending in _data; the others carry their cases inline.
// Results are mostly compared exactly, since a tolerance would hide a wrong last digit, and
// failures are checked by the full text of the Error thrown.
class TestNumbers : public QObject {
    Q_OBJECT

private slots:
    void formatNumber_data();
    void formatNumber();

    void parseNumber_data();
    void parseNumber();
    void parseNumberRejects_data();
    void parseNumberRejects();
    void parseNumberStopsAtNul();
    void parseNumberExtendedKeepsPrecision();
    void parseNumberBeyondDoubleRange();
    void everySixDecimalText();
    void errorQuotesALongTextCut_data();
    void errorQuotesALongTextCut();

    void roundToPlaces_data();
    void roundToPlaces();

    void roundHalfEven_data();
    void roundHalfEven();

    void strToInt_data();
    void strToInt();
    void strToIntRejects_data();
    void strToIntRejects();

    void intToStr();
    void intToHex_data();
    void intToHex();
};

void TestNumbers::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("12.3") << 12.3 << "12.3";
    QTest::newRow("12.0") << 12.0 << "12";
    QTest::newRow("0.05") << 0.05 << "0.05";
    QTest::newRow("-1.5") << -1.5 << "-1.5";
    // The sum is stored as 0.30000000000000004; at 15 significant digits the tail rounds away and
    // the trailing zeros are dropped.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
    QTest::newRow("1e15") << 1e15 << "1E15";
    QTest::newRow("0.00001") << 0.00001 << "1E-5";
    // 0.0001 is still written plainly while 0.00001 takes an exponent. At the upper end the change
    // comes at 1E15.
    QTest::newRow("0.0001 still plain") << 0.0001 << "0.0001";
    QTest::newRow("0.00012") << 0.00012 << "0.00012";
    QTest::newRow("0.000012") << 0.000012 << "1.2E-5";
    QTest::newRow("largest plain") << 999999999999999.0 << "999999999999999";
    // The form is chosen after rounding: the value is below 1E15, but its 15 digits round up to
    // 1E15, so it takes the exponent form.
    QTest::newRow("rounds up into 1E15") << 999999999999999.9 << "1E15";
    QTest::newRow("1e16") << 1e16 << "1E16";
    QTest::newRow("1.5e20") << 1.5e20 << "1.5E20";
    QTest::newRow("-2.5e-7") << -2.5e-7 << "-2.5E-7";
    QTest::newRow("1e-300") << 1e-300 << "1E-300";
    QTest::newRow("max double") << std::numeric_limits<double>::max() << "1.79769313486232E308";
    // The digits 123456789012345|678 are cut after the fifteenth and the rest rounds it up, giving
    // ...346.
    QTest::newRow("18 digits") << 123456789012345678.0 << "1.23456789012346E17";
    QTest::newRow("1/3") << 1.0 / 3.0 << "0.333333333333333";
    QTest::newRow("2/3") << 2.0 / 3.0 << "0.666666666666667";
    QTest::newRow("-2/3") << -2.0 / 3.0 << "-0.666666666666667";
    QTest::newRow("100/3") << 100.0 / 3.0 << "33.3333333333333";
    // Sixteen nines round up through all digits, leaving a single 1. In the next row the same
    // carry also adds a digit before the point, giving 10.
    QTest::newRow("carry through nines") << 0.9999999999999999 << "1";
    QTest::newRow("carry to next power") << 9.999999999999998 << "10";
    QTest::newRow("15 digits kept") << 1.23456789012345 << "1.23456789012345";
    // The fifteenth significant digit is the fourteenth decimal here. The digits after it are 51,
    // so it goes up to 1; in the next row they start with 4 and it stays 0.
    QTest::newRow("16th digit 5 rounds up") << 1.0000000000000051 << "1.00000000000001";
    QTest::newRow("16th digit 4 rounds down") << 1.000000000000004 << "1";
    QTest::newRow("integer 100") << 100.0 << "100";
    // The product may miss 12.3 in its last bits, but that lies beyond the fifteenth digit and
    // must not show.
    QTest::newRow("fps 12.3 from long double") << static_cast<double>(123.0L * 0.1L) << "12.3";
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a zero is dropped, so "-0" never appears for it.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("clock 3.41") << 3.41 << "3.41";
    QTest::newRow("clock 3") << 3.0 << "3";
}

void TestNumbers::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatNumber(value)), text);
}

void TestNumbers::parseNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("integer") << QByteArray("42") << 42.0;
    QTest::newRow("decimal") << QByteArray("12.25") << 12.25;
    // Blanks before and after the number are skipped here, unlike in StrToInt, which refuses a
    // trailing one.
    QTest::newRow("fps with trailing blank") << QByteArray("59.73 ") << 59.73;
    QTest::newRow("blanks around") << QByteArray("   3.5   ") << 3.5;
    QTest::newRow("plus") << QByteArray("+7") << 7.0;
    QTest::newRow("minus") << QByteArray("-0.5") << -0.5;
    // A dot counts as a number even with no digits on either side, and gives 0. A sign alone does
    // not, as the rejected rows show.
    QTest::newRow("dot alone") << QByteArray(".") << 0.0;
    QTest::newRow("5.") << QByteArray("5.") << 5.0;
    QTest::newRow(".5") << QByteArray(".5") << 0.5;
    QTest::newRow("-.") << QByteArray("-.") << 0.0;
    QTest::newRow("exponent") << QByteArray("1.5E3") << 1500.0;
    QTest::newRow("lower-case exponent") << QByteArray("2e-2") << 0.02;
    QTest::newRow("signed exponent") << QByteArray("2E+2") << 200.0;
    // An E with no digits after it, signed or not, counts as exponent 0, so the value stays 7.
    QTest::newRow("E without digits") << QByteArray("7E") << 7.0;
    QTest::newRow("E and sign without digits") << QByteArray("7E-") << 7.0;
    QTest::newRow("E then blanks") << QByteArray("7E  ") << 7.0;
    QTest::newRow("0.1") << QByteArray("0.1") << 0.1;
    QTest::newRow("0.3") << QByteArray("0.3") << 0.3;
    QTest::newRow("leading zeros") << QByteArray("0007.50") << 7.5;
    // Zero stays zero whatever the exponent; this must not be taken for an overflow.
    QTest::newRow("zero with huge exponent") << QByteArray("0E99999") << 0.0;
    // Too small gives 0 without an error, whereas too large, as in 1E5000, is refused.
    QTest::newRow("tiny underflows to zero") << QByteArray("1E-99999") << 0.0;
    QTest::newRow("1e308") << QByteArray("1E308") << 1e308;
    // Scaled in extended precision and then narrowed: one step above the
    // double nearest 0.002877.
    QTest::newRow("narrowed twice") << QByteArray("0.002877") << 0.0028770000000000002;
    // Both spellings mean 2877 scaled by 10^-6, so they must end in the same bits.
    QTest::newRow("narrowed twice, exponent form") << QByteArray("2877E-6") << 0.0028770000000000002;
    QTest::newRow("small exponent") << QByteArray("1.5E-300") << 1.5e-300;
}

// Compares bit for bit, except that the sign of a zero is left open: "-." may give -0.0, whose
// bits differ from those of 0.0.
void TestNumbers::parseNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    // Built from pointer and size, so the parser gets exactly the row's bytes and no terminator is
    // relied on.
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    const double got = ParseNumber(view);
    // Exact: the last bit is what the extended gathering and narrowing give.
    QVERIFY2(SameBits(got, value) || (got == 0 && value == 0), qPrintable(QString::number(got, 'g', 17)));
}

void TestNumbers::parseNumberRejects_data()
{
    QTest::addColumn<QByteArray>("text");

    // An empty or blank text is an error, not 0, so a caller must deal with missing input itself.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("   ");
    QTest::newRow("sign only") << QByteArray("-");
    QTest::newRow("exponent only") << QByteArray("E5");
    QTest::newRow("sign and exponent") << QByteArray("+e1");
    // A comma is accepted neither as decimal point nor between thousands.
    QTest::newRow("comma") << QByteArray("12,5");
    QTest::newRow("thousands separator") << QByteArray("1,234.5");
    QTest::newRow("second dot") << QByteArray("1.2.3");
    QTest::newRow("letters") << QByteArray("abc");
    QTest::newRow("unit after number") << QByteArray("12 fps");
    QTest::newRow("hexadecimal") << QByteArray("0x1A");
    QTest::newRow("dollar hex") << QByteArray("$1A");
    // Only the space counts as a blank. A tab, CR or LF makes the text invalid, so a caller must
    // strip line ends before parsing.
    QTest::newRow("tab is no blank") << QByteArray("\t1");
    QTest::newRow("trailing CR") << QByteArray("1\r");
    QTest::newRow("trailing LF") << QByteArray("1\n");
    // At most one sign, and the number must follow it directly.
    QTest::newRow("two signs") << QByteArray("+-1");
    QTest::newRow("blank inside") << QByteArray("1 2");
    QTest::newRow("blank after sign") << QByteArray("- 1");
    // The words for infinity and not-a-number are refused like any other letters.
    QTest::newRow("inf") << QByteArray("INF");
    QTest::newRow("nan") << QByteArray("NAN");
    // The extended format ends near 1.19E4932, so this value does not fit even before it is
    // narrowed to double.
    QTest::newRow("beyond extended range") << QByteArray("1E5000");
    // The exponent itself is too long for a 64-bit integer. It must still be refused, not wrap
    // round to some small exponent that would pass.
    QTest::newRow("exponent digits run on") << QByteArray("1E99999999999999999999");
}

void TestNumbers::parseNumberRejects()
{
    QFETCH(QByteArray, text);
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    try {
        ParseNumber(view);
        // QFAIL records the failure and returns from the slot; it does not throw, so the handler
        // below cannot swallow it.
        QFAIL("no error");
    } catch (const Error& error) {
        // The text is quoted as given, blanks and line ends included: three blanks give "'   ' is
        // not a valid floating point value".
        QCOMPARE(QByteArray(error.what()), "'" + text + "' is not a valid floating point value");
    }
}

void TestNumbers::parseNumberStopsAtNul()
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the whole literal, 12 characters with the NUL inside.
    // Passed as a plain C string it would end at the NUL and the case would test nothing.
    QCOMPARE(ParseNumber("12.5\0garbage"sv), 12.5);
    try {
        ParseNumber("x\0tail"sv);
        QFAIL("no error");
    } catch (const Error& error) {
        // The quoted text ends at the NUL as well, so the tail does not get into the message.
        QCOMPARE(QByteArray(error.what()), QByteArray("'x' is not a valid floating point value"));
    }
}

void TestNumbers::parseNumberExtendedKeepsPrecision()
{
    // 2^64 - 1 needs all 64 significand bits: a double would lose the last ones.
    QCOMPARE(Bits(ParseNumberExtended("18446744073709551615")), QByteArray("403e:ffffffffffffffff"));
    // 12.25 is binary 1100.01, or 1.53125 x 2^3. The exponent is 16383 + 3 = 0x4002, and the bits
    // 11000100 at the top of the significand give c4.
    QCOMPARE(Bits(ParseNumberExtended("12.25")), QByteArray("4002:c400000000000000"));
    // A tenth repeats without end in binary: the pattern c goes on to the last hex digit, which
    // rounds up to d.
    QCOMPARE(Bits(ParseNumberExtended("0.1")), QByteArray("3ffb:cccccccccccccccd"));
    // Far beyond the double range, so the value can only come out right if no step of the scaling
    // goes through a double.
    QCOMPARE(Bits(ParseNumberExtended("1E4000")), QByteArray("73e6:d1ba8323fe558c61"));
#ifdef TACHYRA_TEST_HAVE_X87
    // Where the build defines this macro, the same four texts are also compared with native long
    // double arithmetic, not only with the written bits.
    QVERIFY(ParseNumberExtended("18446744073709551615").SameBits(FromNative(18446744073709551615.0L)));
    QVERIFY(ParseNumberExtended("12.25").SameBits(FromNative(1225.0L / 100.0L)));
    QVERIFY(ParseNumberExtended("0.1").SameBits(FromNative(1.0L / 10.0L)));
    QVERIFY(ParseNumberExtended("1E4000").SameBits(FromNative(std::pow(10.0L, 4000.0L))));
#endif
}

void TestNumbers::parseNumberBeyondDoubleRange()
{
    // Fits the extended format but no double: no infinity may come back.
    QVERIFY(ParseNumberExtended("1E400") > Extended(1e308));
    try {
        // The same text that just passed as extended must fail here: the limit is met on
        // narrowing, and it is reported with the same message as malformed text.
        ParseNumber("1E400");
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(QByteArray(error.what()), QByteArray("'1E400' is not a valid floating point value"));
    }
}

void TestNumbers::everySixDecimalText()
{
    // Every text 0.000000 to 0.999999, and whole parts up to 1000 before a
    // seventh of them: the gathered extended value and the double it narrows to.
    FigureDigest digest;
    char text[32];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 1000000; i += pass == 0 ? 1 : 7) {
            // The whole part follows from i and runs from 1 to 1000: i = 7 gives the text
            // "8.000007". The first pass keeps it at 0.
            const int whole = pass == 0 ? 0 : i % 1000 + 1;
            std::snprintf(text, sizeof text, "%d.%06d", whole, i);
            const Extended gathered = ParseNumberExtended(text);
            const double narrowed = ParseNumber(text);
#ifdef TACHYRA_TEST_HAVE_X87
            // As x87 code: the digits gathered one by one, then one division.
            long double v = 0;
            // Skipping the dot turns "8.000007" into the integer 8000007. Numbers of this size are
            // held exactly, so the division after the loop is the only step that rounds.
            for (const char* p = text; *p; ++p)
                if (*p != '.')
                    v = v * 10 + (*p - '0');
            v = v / 1000000.0L;
            // Fails at the first text that differs and names it, which the digest at the end
            // cannot do.
            if (!gathered.SameBits(FromNative(v)) || !SameBits(narrowed, static_cast<double>(v)))
                QFAIL(text);
#endif
            // The expected digest belongs to this sequence, extended value first and then the
            // double, text by text. Changing the loops or the order of these calls needs a new
            // one.
            digest.add(gathered);
            digest.add(narrowed);
        }
    }
    // Runs in all builds; where the native comparison is left out, this is the only check on these
    // figures.
    QCOMPARE(QString::fromStdString(digest.hex()),
             QString("4e30a0ff33b0fca3b31c4181f77143d6c7f967f44f6c966f62fbabc749f5ee8e"));
}

void TestNumbers::errorQuotesALongTextCut_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<QByteArray>("quoted");

    const QByteArray hundred(100, '7');
    // The limit is 100 characters: 99 digits and the x are quoted whole, while one more character
    // brings the cut to 100 followed by "...". The x is what makes the text invalid.
    QTest::newRow("100 characters whole") << QByteArray(99, '7') + "x" << false << QByteArray(99, '7') + "x";
    QTest::newRow("101 characters cut") << hundred + "x" << false << hundred + "...";
    // 10 << 20 is 10,485,760 digits, yet the quoted part of the message stays at 103 characters.
    QTest::newRow("10 MB of digits") << QByteArray(10 << 20, '9') + "x" << false << QByteArray(100, '9') + "...";
    // Needs no x: 5000 digits are already out of range for an integer.
    QTest::newRow("integer cut") << QByteArray(5000, '1') << true << QByteArray(100, '1') + "...";
}

void TestNumbers::errorQuotesALongTextCut()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, integer);
    QFETCH(QByteArray, quoted);
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    try {
        // One table serves both parsers; the flag selects the call here and the ending of the
        // message below.
        if (integer)
            StrToInt(view);
        else
            ParseNumber(view);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(QByteArray(error.what()),
                 "'" + quoted + (integer ? "' is not a valid integer value" : "' is not a valid floating point value"));
    }
}

void TestNumbers::roundToPlaces_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("places");
    QTest::addColumn<double>("result");
    QTest::addColumn<QString>("shown");

    // Decimal halves are not exact; q lands just beside the half.
    QTest::newRow("3.405") << 3.405 << 2 << 3.4 << "3.4";
    // Rounding the decimal text half up would give 3.4 here, and 3.42, 1.01 and 2.68 in the next
    // three rows. The wanted results are lower because the quotient decides, not the digits as
    // written.
    QTest::newRow("3.395") << 3.395 << 2 << 3.39 << "3.39";
    QTest::newRow("3.415") << 3.415 << 2 << 3.41 << "3.41";
    QTest::newRow("1.005") << 1.005 << 2 << 1.0 << "1";
    QTest::newRow("2.675") << 2.675 << 2 << 2.67 << "2.67";
    // Written with a final 5 like the rows above, but this one goes up, so the direction cannot be
    // read off the decimal text.
    QTest::newRow("12.345") << 12.345 << 2 << 12.35 << "12.35";
    QTest::newRow("0.125") << 0.125 << 2 << 0.12 << "0.12";
    QTest::newRow("0.135") << 0.135 << 2 << 0.14 << "0.14";
    QTest::newRow("3.456") << 3.456 << 2 << 3.46 << "3.46";
    // Rounding carries into the whole part: 300 hundredths, shown as "3".
    QTest::newRow("2.999") << 2.999 << 2 << 3.0 << "3";
    // The mirror of 3.456: a negative value rounds by its size, not towards zero or upwards.
    QTest::newRow("negative") << -3.456 << 2 << -3.46 << "-3.46";
    QTest::newRow("zero") << 0.0 << 2 << 0.0 << "0";

    // The run's frame rate, one place, after its 0.01 nudge. k x f need not
    // be the double nearest the decimal: 122 x 0.1 narrows one step above 12.2.
    QTest::newRow("12.26") << 12.26 << 1 << 12.3 << "12.3";
    QTest::newRow("12.24") << 12.24 << 1 << 12.200000000000001 << "12.2";
    QTest::newRow("12.36") << 12.36 << 1 << 12.4 << "12.4";
    QTest::newRow("12.34") << 12.34 << 1 << 12.3 << "12.3";
    QTest::newRow("12.96") << 12.96 << 1 << 13.0 << "13";
    QTest::newRow("0.04") << 0.04 << 1 << 0.0 << "0";
    // 120.49 tenths round to 120; the next row has 120.591, which rounds to 121, and 121 x 0.1
    // narrows one step above 12.1.
    QTest::newRow("12.049") << 12.049 << 1 << 12.0 << "12";
    QTest::newRow("12.0591") << 12.0591 << 1 << 12.100000000000001 << "12.1";
    QTest::newRow("10.0") << 10.0 << 1 << 10.0 << "10";
    QTest::newRow("0.25 lands below the half") << 0.25 << 1 << 0.2 << "0.2";
    // 3 tenths are kept, and 3 x 0.1 narrows to 0.30000000000000004, not to the double nearest
    // 0.3. The shown text hides the difference.
    QTest::newRow("0.35 lands below the half") << 0.35 << 1 << 0.30000000000000004 << "0.3";
    QTest::newRow("0.45 lands below the half") << 0.45 << 1 << 0.4 << "0.4";
}

void TestNumbers::roundToPlaces()
{
    QFETCH(double, x);
    QFETCH(int, places);
    QFETCH(double, result);
    QFETCH(QString, shown);
    const double got = RoundToPlaces(x, places);
    // Exact comparison: the last bit is part of the result.
    QVERIFY2(got == result, qPrintable(QString::number(got, 'g', 17)));
    // Formats the rounded value too: 12.200000000000001 differs from 12.2 only past the fifteenth
    // digit, so the text is still "12.2".
    QCOMPARE(QString::fromStdString(FormatNumber(got)), shown);
}

void TestNumbers::roundHalfEven_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("result");

    // An exact half goes to the even neighbour: 0.5 to 0, 1.5 to 2 and 2.5 to 2. These halves are
    // exact in binary, so they are true ties.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    // The result must be a plain zero; the bit comparison in the test would tell -0.0 apart.
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("2.4999") << 2.4999 << 2.0;
    // Just past the half there is no tie, so the nearer neighbour wins, even or not.
    QTest::newRow("2.5001") << 2.5001 << 3.0;
    QTest::newRow("-2.5001") << -2.5001 << -3.0;
    QTest::newRow("integer") << 7.0 << 7.0;
    // 2^53 + 1 has no double of its own, so both literals become 9007199254740992. The row asks
    // that a large whole number come back unchanged.
    QTest::newRow("large") << 9007199254740993.0 << 9007199254740993.0;
}

void TestNumbers::roundHalfEven()
{
    QFETCH(double, x);
    QFETCH(double, result);
    // Brings the result back to double so that its bits can be compared with the row's.
    const double got = static_cast<double>(RoundHalfEven(x));
    QVERIFY2(SameBits(got, result), qPrintable(QString::number(got, 'g', 17)));
}

void TestNumbers::strToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << QByteArray("8") << 8;
    // Leading blanks are skipped, but trailing ones are refused, as the rejected rows show.
    QTest::newRow("leading blanks") << QByteArray("   16") << 16;
    QTest::newRow("plus") << QByteArray("+2") << 2;
    QTest::newRow("minus") << QByteArray("-3") << -3;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    QTest::newRow("min") << QByteArray("-2147483648") << int(-2147483647 - 1);
}

void TestNumbers::strToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text.toStdString()), value);
}

void TestNumbers::strToIntRejects_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blanks") << QByteArray("  ");
    QTest::newRow("sign only") << QByteArray("-");
    QTest::newRow("trailing blank") << QByteArray("4 ");
    QTest::newRow("trailing LF") << QByteArray("4\n");
    // A decimal point is refused even when the value is whole.
    QTest::newRow("decimal") << QByteArray("4.0");
    QTest::newRow("letters") << QByteArray("four");
    QTest::newRow("hex") << QByteArray("0x10");
    // One past the largest int, and the next row one below the smallest: both must raise the
    // error, not wrap round.
    QTest::newRow("above range") << QByteArray("2147483648");
    QTest::newRow("below range") << QByteArray("-2147483649");
    // 23 digits overflow 64 bits too, so gathering them in a wider integer and checking only at
    // the end would not be enough.
    QTest::newRow("far above range") << QByteArray("99999999999999999999999");
    QTest::newRow("blank after sign") << QByteArray("- 1");
}

void TestNumbers::strToIntRejects()
{
    QFETCH(QByteArray, text);
    try {
        StrToInt(text.toStdString());
        QFAIL("no error");
    } catch (const Error& error) {
        // Out-of-range and malformed texts give the same message, so a caller cannot tell them
        // apart by it.
        QCOMPARE(QByteArray(error.what()), "'" + text + "' is not a valid integer value");
    }
}

void TestNumbers::intToStr()
{
    QCOMPARE(IntToStr(0), std::string("0"));
    QCOMPARE(IntToStr(16), std::string("16"));
    QCOMPARE(IntToStr(-42), std::string("-42"));
    // The smallest 64-bit value has no positive counterpart, so a conversion that simply negates
    // it first would overflow.
    QCOMPARE(IntToStr(std::numeric_limits<int64_t>::min()), std::string("-9223372036854775808"));
}

void TestNumbers::intToHex_data()
{
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");

    // The width is a minimum, filled with zeros on the left; zero itself still fills it.
    QTest::newRow("zero, width 4") << qulonglong(0) << 4 << "0000";
    QTest::newRow("zero, width 2") << qulonglong(0) << 2 << "00";
    QTest::newRow("upper case") << qulonglong(0xFA) << 2 << "FA";
    QTest::newRow("filled") << qulonglong(0x5) << 2 << "05";
    QTest::newRow("filled to 4") << qulonglong(0xFF) << 4 << "00FF";
    // Five digits at width 4: a longer number is written in full, not cut to the width.
    QTest::newRow("longer than width") << qulonglong(0x10000) << 4 << "10000";
    QTest::newRow("width 0") << qulonglong(0xABC) << 0 << "ABC";
    // All 64 bits set must come out as sixteen F's, so the value is taken as unsigned.
    QTest::newRow("64 bits") << qulonglong(0xFFFFFFFFFFFFFFFFull) << 4 << "FFFFFFFFFFFFFFFF";
}

void TestNumbers::intToHex()
{
    QFETCH(qulonglong, value);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(IntToHex(value, width)), text);
}

// Runs the slots without creating an application object. The moc include that follows is needed
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestNumbers)
#include "TestNumbers.moc"
