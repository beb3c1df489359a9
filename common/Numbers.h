#pragma once
// Number <-> text conversions with fixed rules ("." as decimal separator
// whatever the locale) and the program's rounding.
#include "common/Extended.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

// 15 significant digits, plain form for exponents -3..15, else d.dddE[-]x.
std::string FormatNumber(double value);

// Parses blanks, sign, digits, ".", exponent, blanks. The value is gathered with
// a 64-bit significand (the x87's extended format, the same on every
// processor) and scaled by the correctly rounded power of ten. A NUL ends the
// text. Throws Error "'<text>' is not a valid floating point value".
Extended ParseNumberExtended(std::string_view text);
// Same, narrowed to a 64-bit double.
double ParseNumber(std::string_view text);

// x rounded to `places` decimal places: q = x / 10^-n (extended), round half
// even, times 10^-n, narrowed.
double RoundToPlaces(double x, int places);

// Round to nearest integer, an exact half to the even one.
Extended RoundHalfEven(const Extended& x);

// Decimal text to a 32-bit signed integer: optional leading blanks, optional
// sign, digits, nothing else. Throws Error "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

std::string IntToStr(int64_t value);

// Decimal digits in groups of three: 38544081 gives "38,544,081".
std::string GroupedDigits(uint64_t value);

// Upper-case hexadecimal digits, filled with leading zeros to `width`.
std::string IntToHex(uint64_t value, int width);

} // namespace tachyra
