/*
 * Converts numbers to text and back and rounds to decimal places, without regard to the locale.
 * Formatting takes decimal digits from snprintf and places the point itself. Parsing gathers the
 * digits in an Extended and scales once by a power of ten; ParseNumber narrows that result to a
 * double. Text that does not parse throws an Error quoting an excerpt of it. The functions share
 * no state and can be called in any order.
 */
#include "common/Numbers.h"

#include "common/Error.h"
#include "common/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tachyra {

namespace {

// The value as 15 significant decimal digits and its exponent E, with the
// value = 0.d1d2... x 10^E. Trailing zeros are dropped from `digits`.
void SignificantDigits(double magnitude, std::string& digits, int& exponent)
{
    // 18 significant digits: d.ddddddddddddddddde[+-]XXX
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17e", magnitude);
    std::string all;
    const char* p = buffer;
    // Collects only digits, so whatever decimal separator the locale puts into the buffer is
    // skipped.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            all += *p;
    // p stands on the "e". One is added because the point belongs before the first digit here: 123
    // prints as 1.23e+02 and gives the exponent 3.
    exponent = std::atoi(p + 1) + 1;

    // Round at the 15th digit; a 16th digit of 5 or more goes away from zero.
    digits = all.substr(0, 15);
    if (all[15] >= '5') {
        // The carry runs left through nines. If all 15 digits were nines they become 1 and zeros,
        // one digit is dropped to keep the length, and the exponent grows by one.
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

[[noreturn]] void ThrowInvalidFloat(std::string_view text)
{
    throw Error("'" + QuotedExcerpt(text) + "' is not a valid floating point value");
}

} // namespace

std::string FormatNumber(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Both zeros give "0". They must not go further, since dropping trailing zeros would leave no
    // digits to print.
    if (value == 0)
        return "0";

    std::string digits;
    int e = 0;
    SignificantDigits(std::fabs(value), digits, e);

    std::string out = value < 0 ? "-" : "";
    // e is one more than the usual scientific exponent. 0.00012345 has e = -3 and prints in plain
    // form, 0.000012 has e = -4 and gives "1.2E-5"; 1E14 is written out, while 1E15 stays "1E15".
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-e), '0');
            out += digits;
        } else {
            const auto whole = static_cast<std::size_t>(e);
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(e - 1);
    }
    return out;
}

Extended ParseNumberExtended(std::string_view text)
{
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::size_t i = 0;
    const std::size_t n = text.size();
    auto isDigit = [&](std::size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };

    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    const Extended ten(10);
    Extended v;
    long long scale = 0; // decimal places taken after the "."
    bool mantissa = false;
    while (isDigit(i)) {
        // Each step rounds to 64 bits, but up to 19 digits always fit, so the gathered value is
        // exact that far.
        v = v * ten + Extended(text[i++] - '0');
        mantissa = true;
    }
    if (i < n && text[i] == '.') {
        ++i;
        mantissa = true;
        while (isDigit(i)) {
            // Decimals join the same integer and are only counted: "1.25" gives v = 125 and scale
            // = -2, and a single division by 100 follows.
            v = v * ten + Extended(text[i++] - '0');
            --scale;
        }
    }
    if (!mantissa)
        ThrowInvalidFloat(text);

    long long exponent = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        while (isDigit(i)) {
            // Far past the extended range either way; stop growing.
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        ThrowInvalidFloat(text);

    // Enough digits without any exponent can already overflow to an infinity.
    if (!v.IsFinite())
        ThrowInvalidFloat(text);
    const long long power = exponent + scale;
    // Zero is left alone because 0E5000 would otherwise be zero times infinity, a NaN. A negative
    // power divides by the positive one, as 10^-n is mostly not exact in binary. 1E-5000 divides
    // by an infinity and gives 0.
    if (!v.IsZero() && power != 0)
        v = power > 0 ? v * Extended::PowerOfTen(power) : v / Extended::PowerOfTen(-power);
    if (!v.IsFinite())
        ThrowInvalidFloat(text);
    return negative ? -v : v;
}

double ParseNumber(std::string_view text)
{
    const Extended extended = ParseNumberExtended(text);
    const double value = extended.ToDouble();
    // A value that fits the extended format but not a double is no number
    // the program can keep.
    if (!std::isfinite(value)) {
        // Cuts the text at the NUL, so the message quotes the same part that was parsed.
        if (const auto nul = text.find('\0'); nul != std::string_view::npos)
            text = text.substr(0, nul);
        ThrowInvalidFloat(text);
    }
    return value;
}

double RoundToPlaces(double x, int places)
{
    // f is the double nearest to 10^-places (0.1 is just above a tenth).
    const double f = places >= 0 ? 1.0 / Extended::PowerOfTen(places).ToDouble()
                                 : Extended::PowerOfTen(-static_cast<long long>(places)).ToDouble();
    // Quotient and product stay in extended precision and are narrowed once at the end. Negative
    // places round before the point: 1234.5 with -2 has f = 100 and q = 12.345, so k is 12 and the
    // result 1200.
    const Extended q = Extended(x) / Extended(f);
    const Extended k = RoundHalfEven(q);
    return (k * Extended(f)).ToDouble();
}

Extended RoundHalfEven(const Extended& x) { return x.RoundedHalfEven(); }

int32_t StrToInt(std::string_view text)
{
    auto fail = [&]() -> int32_t { throw Error("'" + QuotedExcerpt(text) + "' is not a valid integer value"); };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Empty text, blanks alone and a bare sign end here.
    if (i == n)
        return fail();
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fail();
        magnitude = magnitude * 10 + (text[i] - '0');
        // The limit is 2^31, not 2^31 - 1, so that -2147483648 gets through; the positive
        // 2147483648 is refused after the loop. Checking at each digit keeps the magnitude from
        // overflowing on long input.
        if (magnitude > int64_t{1} << 31)
            return fail();
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max())
        return fail();
    return static_cast<int32_t>(value);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string GroupedDigits(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Works from the right, so positions still to come do not shift: 38544081 gets a comma at 5,
    // then at 2. Stopping at 0 avoids a leading comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string IntToHex(uint64_t value, int width)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The loop runs at least once, so 0 gives "0". A number longer than `width` is not cut: 255
    // gives "00FF" for width 4 and "FF" for width 1.
    do {
        out.insert(out.begin(), hex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (width > 0 && out.size() < static_cast<std::size_t>(width))
        out.insert(0, static_cast<std::size_t>(width) - out.size(), '0');
    return out;
}

} // namespace tachyra
