#include "common/Extended.h"

#include <cstring>
#include <vector>

namespace tachyra {

namespace {

using u128 = unsigned __int128;

// The smallest normal number has the exponent 1 - 16383 = -16382, and denormals share that scale.
constexpr int ExponentBias = 16383;
constexpr uint16_t MaxField = 0x7FFF;
constexpr uint64_t TopBit = uint64_t{1} << 63;
// The x87's default NaN ("real indefinite"), the result of an invalid operation.
constexpr uint16_t IndefiniteSignExponent = 0xFFFF;
constexpr uint64_t IndefiniteSignificand = 0xC000000000000000ULL;

// Finite means finite and not zero, so code that has ruled out the other kinds may rely on a
// nonzero significand.
enum class Kind { Zero, Finite, Infinite, NaN };

// A value taken apart: for a finite one m x 2^e, m with its top bit set.
struct Parts {
    bool negative = false;
    Kind kind = Kind::Zero;
    // The exponent belongs to the lowest bit of m, not to the leading one: 1.0 is m = 2^63 with e
    // = -63.
    int32_t e = 0;
    uint64_t m = 0;
};

// x must not be 0, because __builtin_clzll has no defined result for 0.
int LeadingZeros(u128 x)
{
    const auto high = static_cast<uint64_t>(x >> 64);
    if (high != 0)
        return __builtin_clzll(high);
    return 64 + __builtin_clzll(static_cast<uint64_t>(x));
}

Parts Decode(uint16_t signExponent, uint64_t significand)
{
    Parts p;
    p.negative = (signExponent & 0x8000) != 0;
    const int field = signExponent & MaxField;
    if (field == MaxField) {
        // The shift drops the explicit leading bit, so only the fraction decides between infinity
        // and NaN.
        p.kind = (significand << 1) == 0 ? Kind::Infinite : Kind::NaN;
        p.m = significand;
        return p;
    }
    if (field == 0) {
        if (significand == 0)
            return p;
        // Denormal (or pseudo-denormal): the same scale as the smallest normal.
        const int shift = __builtin_clzll(significand);
        p.kind = Kind::Finite;
        p.m = significand << shift;
        // The smallest denormal has the significand 1: shift is 63, m becomes 2^63 and e is -16382
        // - 63 - 63 = -16508, which is 2^-16445 again.
        p.e = 1 - ExponentBias - 63 - shift;
        return p;
    }
    if ((significand & TopBit) == 0) {
        // An unnormal: the x87 takes it for an invalid operand.
        p.kind = Kind::NaN;
        p.m = IndefiniteSignificand;
        return p;
    }
    p.kind = Kind::Finite;
    p.m = significand;
    p.e = field - ExponentBias - 63;
    return p;
}

// A significand of at most `precision` bits and the exponent of its last bit.
struct Rounded {
    // The rounded value is s x 2^q. s is 0 when the value underflows completely, and it has fewer
    // than `precision` bits for a denormal.
    bool overflow = false;
    uint64_t s = 0;
    int32_t q = 0;
};

// Rounds the exact value (M + d) x 2^E, with 0 < d < 1 when `sticky` and d = 0
// otherwise, to nearest (ties to even) in a binary format of `precision` bits
// whose normal numbers have leading-bit exponents minExponent..maxExponent,
// with gradual underflow below. M is not 0.
Rounded Round(u128 M, int64_t E, bool sticky, int precision, int32_t minExponent, int32_t maxExponent)
{
    // Moves the leading bit to bit 127, so the leading exponent becomes E + 127. The tail d is
    // scaled up as well, so with `sticky` M needs more than `precision` bits; then the tail stays
    // below every bit compared with the half and can only decide a tie.
    const int normalise = LeadingZeros(M);
    M <<= normalise;
    E -= normalise;
    const int64_t leading = E + 127;
    // q is the exponent of the last bit kept. It stops falling at the format's lowest unit, -16445
    // for 64 bits, so smaller values keep fewer bits instead of dropping to zero at once.
    const int64_t q = (leading < minExponent ? minExponent : leading) - (precision - 1);
    const int64_t shift = q - E; // at least 128 - precision
    u128 s = 0;
    u128 rest = 0;
    u128 half = 0;
    bool below = false; // the whole value is below half a unit
    // M is below 2^128, so from a shift of 129 on it is less than half a unit and rounds to 0. A
    // shift of exactly 128 has its own branch because shifting a 128-bit integer by its full width
    // is undefined; there the whole of M is the remainder.
    if (shift >= 129) {
        below = true;
    } else if (shift == 128) {
        rest = M;
        half = u128{1} << 127;
    } else {
        s = M >> shift;
        rest = M & ((u128{1} << shift) - 1);
        half = u128{1} << (shift - 1);
    }
    // A sticky tail turns an exact half into more than half, so the test for an odd s matters only
    // for a true tie.
    if (!below && (rest > half || (rest == half && (sticky || (s & 1) != 0))))
        ++s;
    Rounded r;
    r.q = static_cast<int32_t>(q);
    // Rounding up a significand of all ones carries into one bit too many. With 53 bits, s = 2^53
    // becomes 2^52 and q grows by one; the halving loses nothing.
    if (s == u128{1} << precision) {
        s >>= 1;
        ++r.q;
    }
    r.s = static_cast<uint64_t>(s);
    // Tested after rounding, so a value just under the limit that rounds up past it overflows too.
    // Without a bit at place precision - 1 the result is denormal and cannot overflow.
    if (r.s >> (precision - 1) != 0 && r.q + (precision - 1) > maxExponent)
        r.overflow = true;
    return r;
}

// Encodes (M + d) x 2^E, with M and `sticky` as Round takes them. Too large a value becomes an
// infinity and too small a one a zero, both with the sign kept.
Extended Pack(bool negative, u128 M, int64_t E, bool sticky)
{
    const uint16_t sign = negative ? 0x8000 : 0;
    const Rounded r = Round(M, E, sticky, 64, 1 - ExponentBias, ExponentBias);
    if (r.overflow)
        return Extended::Infinity(negative);
    if (r.s == 0)
        return Extended::FromBits(sign, 0);
    // q + 63 is the exponent of the leading bit: 1.0 has q = -63 and gets the field 16383. A
    // denormal that rounds up to 2^63 has q = -16445 and gets field 1, the smallest normal, with
    // no special case.
    if ((r.s & TopBit) != 0)
        return Extended::FromBits(static_cast<uint16_t>(sign | (r.q + 63 + ExponentBias)), r.s);
    return Extended::FromBits(sign, r.s); // denormal
}

// Encodes an operand afresh, so a pseudo-denormal (field 0 with the top bit set) comes out as the
// normal number of field 1.
Extended PackFinite(const Parts& p) { return Pack(p.negative, p.m, p.e, false); }

Extended Indefinite() { return Extended::FromBits(IndefiniteSignExponent, IndefiniteSignificand); }

// An operation with a NaN operand gives that NaN made quiet. Of two, a quiet
// one before a signalling one, else the larger significand, else the positive
// one (the x87's rules).
Extended PropagateNaN(const Extended& a, const Extended& b)
{
    constexpr uint64_t QuietBit = TopBit >> 1;
    const bool aNaN = a.IsNaN();
    const bool bNaN = b.IsNaN();
    const Extended* pick = &a;
    if (aNaN && bNaN) {
        const bool aQuiet = (a.Significand() & QuietBit) != 0;
        const bool bQuiet = (b.Significand() & QuietBit) != 0;
        const uint64_t am = a.Significand() | QuietBit;
        const uint64_t bm = b.Significand() | QuietBit;
        if (aQuiet != bQuiet)
            pick = bQuiet ? &b : &a;
        else if (am != bm)
            pick = bm > am ? &b : &a;
        else
            pick = b.IsNegative() ? &a : &b;
    } else if (bNaN) {
        pick = &b;
    }
    return Extended::FromBits(pick->SignAndExponent(), pick->Significand() | TopBit | QuietBit);
}

} // namespace

Extended Extended::FromBits(uint16_t signAndExponent, uint64_t significand)
{
    Extended x;
    x.signExponent_ = signAndExponent;
    x.significand_ = significand;
    return x;
}

// The explicit leading bit is set in the significand, as the format has it for infinities.
Extended Extended::Infinity(bool negative) { return FromBits(negative ? 0xFFFF : MaxField, TopBit); }

Extended Extended::QuietNaN() { return FromBits(MaxField, IndefiniteSignificand); }

Extended::Extended(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const uint16_t sign = negative ? 0x8000 : 0;
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field == 0x7FF) {
        // Infinity, or a NaN keeping its payload (a signalling one made quiet).
        *this = FromBits(static_cast<uint16_t>(sign | MaxField),
                         fraction == 0 ? TopBit : TopBit | (TopBit >> 1) | (fraction << 11));
        return;
    }
    // Zero is settled here because Pack cannot take a zero significand.
    if (field == 0 && fraction == 0) {
        *this = FromBits(sign, 0);
        return;
    }
    // A normal double has an implied leading bit that must be added; a denormal has none and
    // counts in units of 2^-1074. For 1.0 the field is 1023, so m = 2^52 and e = -52. With at most
    // 53 bits, Pack has nothing to round away.
    const uint64_t m = field == 0 ? fraction : (fraction | (uint64_t{1} << 52));
    const int32_t e = field == 0 ? -1074 : field - 1023 - 52;
    *this = Pack(negative, m, e, false);
}

Extended::Extended(int64_t value)
{
    // The members' defaults are already +0.
    if (value == 0)
        return;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63
    // does not fit the signed type.
    const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    *this = Pack(negative, magnitude, 0, false);
}

Extended::Extended(uint64_t value)
{
    if (value != 0)
        *this = Pack(false, value, 0, false);
}

// These three ask Decode instead of testing bits, so they agree with the arithmetic: an unnormal
// counts as a NaN here too.
bool Extended::IsNaN() const { return Decode(signExponent_, significand_).kind == Kind::NaN; }
bool Extended::IsInfinite() const { return Decode(signExponent_, significand_).kind == Kind::Infinite; }
bool Extended::IsZero() const { return Decode(signExponent_, significand_).kind == Kind::Zero; }

double Extended::ToDouble() const
{
    const Parts p = Decode(signExponent_, significand_);
    const uint64_t sign = p.negative ? uint64_t{1} << 63 : 0;
    uint64_t bits = sign;
    switch (p.kind) {
    case Kind::Zero:
        break;
    case Kind::Infinite:
        bits |= uint64_t{0x7FF} << 52;
        break;
    case Kind::NaN:
        // Shifting by 11 lines the upper payload bits up with the double's fraction, and the mask
        // removes the explicit leading bit. Bit 51 makes the result quiet and keeps the fraction
        // nonzero, so it cannot turn into an infinity.
        bits |= (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | ((p.m >> 11) & ((uint64_t{1} << 52) - 1));
        break;
    case Kind::Finite: {
        // Goes from the full significand to 53 bits in one rounding, with the denormal limit of a
        // double already applied.
        const Rounded r = Round(p.m, p.e, false, 53, -1022, 1023);
        // Bit 52 of s marks a normal result and is masked off, as a double implies it: 1.0 has q =
        // -52 and the field 1023. A denormal goes in as it is with field 0.
        if (r.overflow)
            bits |= uint64_t{0x7FF} << 52;
        else if ((r.s >> 52) != 0)
            bits |= (static_cast<uint64_t>(r.q + 52 + 1023) << 52) | (r.s & ((uint64_t{1} << 52) - 1));
        else
            bits |= r.s; // denormal, or zero
        break;
    }
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Extended operator+(const Extended& a, const Extended& b)
{
    const Parts pa = Decode(a.signExponent_, a.significand_);
    const Parts pb = Decode(b.signExponent_, b.significand_);
    if (pa.kind == Kind::NaN || pb.kind == Kind::NaN)
        return PropagateNaN(a, b);
    if (pa.kind == Kind::Infinite || pb.kind == Kind::Infinite) {
        if (pa.kind == Kind::Infinite && pb.kind == Kind::Infinite && pa.negative != pb.negative)
            return Indefinite();
        return pa.kind == Kind::Infinite ? Extended::Infinity(pa.negative) : Extended::Infinity(pb.negative);
    }
    // The sum of two zeros is -0 only when both are -0.
    if (pa.kind == Kind::Zero && pb.kind == Kind::Zero)
        return Extended::FromBits(pa.negative && pb.negative ? 0x8000 : 0, 0);
    if (pa.kind == Kind::Zero)
        return PackFinite(pb);
    if (pb.kind == Kind::Zero)
        return PackFinite(pa);

    // Both significands have their top bit set, so the larger exponent is the larger magnitude and
    // m matters only when the exponents are equal.
    const bool aLarger = pa.e > pb.e || (pa.e == pb.e && pa.m >= pb.m);
    const Parts& big = aLarger ? pa : pb;
    const Parts& small = aLarger ? pb : pa;
    const int64_t d = static_cast<int64_t>(big.e) - small.e;
    // A shift of 63 leaves bit 127 free for the carry of an addition and gives 63 spare bits below
    // for aligning the smaller operand.
    const u128 bigM = u128{big.m} << 63;
    const u128 smallFull = u128{small.m} << 63;
    u128 smallM = 0;
    bool sticky = false;
    // At this distance the smaller operand lies wholly below the last bit and only its presence
    // counts. The branch also keeps the shifts below the width of 128.
    if (d >= 128) {
        sticky = true;
    } else if (d > 0) {
        smallM = smallFull >> d;
        sticky = (smallFull & ((u128{1} << d) - 1)) != 0;
    } else {
        smallM = smallFull;
    }
    const int64_t E = static_cast<int64_t>(big.e) - 63;
    if (big.negative == small.negative)
        return Pack(big.negative, bigM + smallM, E, sticky);
    // Exact cancellation gives +0, whichever operand was negative.
    if (bigM == smallM && !sticky)
        return Extended::FromBits(0, 0);
    u128 difference = bigM - smallM;
    // The bits cut from the smaller operand must be subtracted too. Borrowing one unit leaves a
    // tail between 0 and 1, as Round expects. Bits are cut only from d = 64 on, since the low 63
    // bits of smallFull are zero, so the difference still has at least 126 bits.
    if (sticky)
        --difference;
    return Pack(big.negative, difference, E, sticky);
}

Extended operator-(const Extended& a, const Extended& b)
{
    // A NaN goes through as it is, its sign unchanged.
    if (a.IsNaN() || b.IsNaN())
        return PropagateNaN(a, b);
    return a + (-b);
}

Extended operator*(const Extended& a, const Extended& b)
{
    const Parts pa = Decode(a.signExponent_, a.significand_);
    const Parts pb = Decode(b.signExponent_, b.significand_);
    if (pa.kind == Kind::NaN || pb.kind == Kind::NaN)
        return PropagateNaN(a, b);
    const bool negative = pa.negative != pb.negative;
    if (pa.kind == Kind::Infinite || pb.kind == Kind::Infinite) {
        if (pa.kind == Kind::Zero || pb.kind == Kind::Zero)
            return Indefinite();
        return Extended::Infinity(negative);
    }
    if (pa.kind == Kind::Zero || pb.kind == Kind::Zero)
        return Extended::FromBits(negative ? 0x8000 : 0, 0);
    // The product of two 64-bit significands fits 128 bits exactly, so there is no tail to report.
    return Pack(negative, u128{pa.m} * pb.m, static_cast<int64_t>(pa.e) + pb.e, false);
}

Extended operator/(const Extended& a, const Extended& b)
{
    const Parts pa = Decode(a.signExponent_, a.significand_);
    const Parts pb = Decode(b.signExponent_, b.significand_);
    if (pa.kind == Kind::NaN || pb.kind == Kind::NaN)
        return PropagateNaN(a, b);
    const bool negative = pa.negative != pb.negative;
    if (pa.kind == Kind::Infinite)
        return pb.kind == Kind::Infinite ? Indefinite() : Extended::Infinity(negative);
    if (pb.kind == Kind::Infinite)
        return Extended::FromBits(negative ? 0x8000 : 0, 0);
    // A finite value divided by zero gives a signed infinity; zero divided by zero is invalid.
    if (pb.kind == Kind::Zero)
        return pa.kind == Kind::Zero ? Indefinite() : Extended::Infinity(negative);
    if (pa.kind == Kind::Zero)
        return Extended::FromBits(negative ? 0x8000 : 0, 0);

    // 126 or more quotient bits, then whether anything remains.
    const u128 n1 = u128{pa.m} << 64;
    // Long division in two steps of 64 bits. Both significands are at least 2^63, so q1 has at
    // most 65 bits, and r1 < pb.m keeps q2 within 64.
    const u128 q1 = n1 / pb.m;
    const auto r1 = static_cast<uint64_t>(n1 % pb.m);
    const u128 n2 = u128{r1} << 64;
    const auto q2 = static_cast<uint64_t>(n2 / pb.m);
    const auto r2 = static_cast<uint64_t>(n2 % pb.m);
    // The joined quotient could need 129 bits, so the two lowest go into `sticky` and the exponent
    // drops by 126 instead of 128. For 1/1, q1 = 2^64 gives M = 2^126 and E = -126, which is 1.
    const u128 M = (q1 << 62) | (q2 >> 2);
    const bool sticky = (q2 & 3) != 0 || r2 != 0;
    return Pack(negative, M, static_cast<int64_t>(pa.e) - pb.e - 64 - 62, sticky);
}

bool operator==(const Extended& a, const Extended& b)
{
    const Parts pa = Decode(a.signExponent_, a.significand_);
    const Parts pb = Decode(b.signExponent_, b.significand_);
    if (pa.kind == Kind::NaN || pb.kind == Kind::NaN)
        return false;
    if (pa.kind == Kind::Zero || pb.kind == Kind::Zero)
        return pa.kind == pb.kind;
    // Decode normalises, so equal finite values have equal e and m even when their stored bits
    // differ.
    return pa.negative == pb.negative && pa.kind == pb.kind && pa.e == pb.e && pa.m == pb.m;
}

bool operator<(const Extended& a, const Extended& b)
{
    const Parts pa = Decode(a.signExponent_, a.significand_);
    const Parts pb = Decode(b.signExponent_, b.significand_);
    if (pa.kind == Kind::NaN || pb.kind == Kind::NaN)
        return false;
    if (pa.kind == Kind::Zero && pb.kind == Kind::Zero)
        return false;
    // -1, 0, +1 for a's sign; magnitudes compared when the signs agree.
    auto signOf = [](const Parts& p) { return p.kind == Kind::Zero ? 0 : (p.negative ? -1 : 1); };
    const int sa = signOf(pa);
    const int sb = signOf(pb);
    if (sa != sb)
        return sa < sb;
    auto magnitudeLess = [](const Parts& x, const Parts& y) {
        if (x.kind != y.kind)
            return x.kind == Kind::Finite; // finite < infinite
        if (x.kind == Kind::Infinite)
            return false;
        return x.e < y.e || (x.e == y.e && x.m < y.m);
    };
    // The signs agree and neither value is zero here. Among negative numbers the larger magnitude
    // is the smaller value, hence the swap.
    return sa > 0 ? magnitudeLess(pa, pb) : magnitudeLess(pb, pa);
}

Extended Extended::Truncated() const
{
    const Parts p = Decode(signExponent_, significand_);
    if (p.kind != Kind::Finite || p.e >= 0)
        return *this;
    const uint16_t sign = p.negative ? 0x8000 : 0;
    // m is below 2^64, so the value is below 1. Returning here also keeps the shift that follows
    // under 64.
    if (p.e <= -64)
        return FromBits(sign, 0);
    // Clears the fraction bits in place: 2.5 is m = 2^63 + 2^61 with e = -62, and clearing the low
    // 62 bits leaves 2^63, which is 2.
    const uint64_t whole = p.m & ~((uint64_t{1} << -p.e) - 1);
    if (whole == 0)
        return FromBits(sign, 0);
    return Pack(p.negative, whole, p.e, false);
}

Extended Extended::RoundedHalfEven() const
{
    const Parts p = Decode(signExponent_, significand_);
    if (p.kind != Kind::Finite || p.e >= 0)
        return *this;
    // k is the number of fraction bits in m. Above 64 the value is below one half and whole stays
    // 0; at 64 the whole of m is fraction and the value lies from 0.5 up to 1.
    const int k = -p.e;
    uint64_t whole = 0;
    if (k <= 64) {
        const uint64_t fraction = k == 64 ? p.m : p.m & ((uint64_t{1} << k) - 1);
        const uint64_t half = uint64_t{1} << (k - 1);
        whole = k == 64 ? 0 : p.m >> k;
        // 2.5 has whole = 2 and an exact half, so it stays 2; 3.5 has the odd whole 3 and goes to
        // 4.
        if (fraction > half || (fraction == half && (whole & 1) != 0))
            ++whole;
    }
    if (whole == 0)
        return FromBits(0, 0);
    return Pack(p.negative, whole, 0, false);
}

Extended Extended::PowerOfTen(int64_t n)
{
    if (n < 0)
        return QuietNaN();
    // 10^4932 is the last power below the largest extended number.
    if (n > 4932)
        return Infinity();
    // 10^38 is the last power that fits 128 bits, so the product is exact and rounds only in Pack.
    if (n <= 38) {
        u128 value = 1;
        for (int64_t i = 0; i < n; ++i)
            value *= 10;
        return Pack(false, value, 0, false);
    }
    // 10^n as a big integer, least significant 32-bit word first; its top
    // 128 bits then round with whatever lies below them.
    std::vector<uint32_t> words{1};
    int64_t left = n;
    while (left > 0) {
        // Nine digits at a time, because 10^9 is the largest power of ten that fits a 32-bit word.
        const int step = left >= 9 ? 9 : static_cast<int>(left);
        uint32_t factor = 1;
        for (int i = 0; i < step; ++i)
            factor *= 10;
        uint64_t carry = 0;
        for (uint32_t& word : words) {
            const uint64_t product = uint64_t{word} * factor + carry;
            word = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0)
            words.push_back(static_cast<uint32_t>(carry));
        left -= step;
    }
    // From 10^39 on there are at least five words, so the top four exist. The topmost is never 0,
    // which gives M at least 97 bits, enough for a sticky rounding to 64.
    const std::size_t top = words.size();
    u128 M = 0;
    for (std::size_t i = 0; i < 4; ++i)
        M = (M << 32) | words[top - 1 - i];
    bool sticky = false;
    for (std::size_t i = 0; i + 4 < top; ++i)
        sticky = sticky || words[i] != 0;
    // Each word left out of M counts 32 binary places: 10^39 has five words, so E is 32.
    return Pack(false, M, static_cast<int64_t>(top - 4) * 32, sticky);
}

} // namespace tachyra
