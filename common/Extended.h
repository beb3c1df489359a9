#pragma once
// The 80-bit extended format of the x87 (1 sign bit, 15 exponent bits, a
// 64-bit significand with its leading bit explicit), computed in software so
// that every processor forms the same figures: each operation rounds its
// exact result once to 64 significant bits, to nearest with ties to even,
// with gradual underflow, as the x87 does at its default precision. On
// x86-64 it gives bit for bit what the processor's own long double gives.
#include <cstdint>

namespace tachyra {

class Extended {
public:
    constexpr Extended() = default;
    // Exact: every double and every 64-bit integer fits.
    Extended(double value);
    Extended(int value) : Extended(static_cast<int64_t>(value)) {}
    Extended(int64_t value);
    Extended(uint64_t value);

    static Extended FromBits(uint16_t signAndExponent, uint64_t significand);
    static Extended Infinity(bool negative = false);
    static Extended QuietNaN();

    uint16_t SignAndExponent() const { return signExponent_; }
    uint64_t Significand() const { return significand_; }

    // Narrowed to the nearest double (ties to even), as storing an x87
    // register to a 64-bit number does; beyond the range an infinity.
    double ToDouble() const;
    explicit operator double() const { return ToDouble(); }

    bool IsNaN() const;
    bool IsInfinite() const;
    bool IsFinite() const { return !IsNaN() && !IsInfinite(); }
    bool IsZero() const;
    bool IsNegative() const { return (signExponent_ & 0x8000) != 0; }

    Extended operator-() const { return FromBits(signExponent_ ^ 0x8000, significand_); }
    friend Extended operator+(const Extended& a, const Extended& b);
    friend Extended operator-(const Extended& a, const Extended& b);
    friend Extended operator*(const Extended& a, const Extended& b);
    friend Extended operator/(const Extended& a, const Extended& b);

    // IEEE comparisons: a NaN is unordered, -0 equals +0.
    friend bool operator==(const Extended& a, const Extended& b);
    friend bool operator<(const Extended& a, const Extended& b);
    friend bool operator>(const Extended& a, const Extended& b) { return b < a; }
    friend bool operator<=(const Extended& a, const Extended& b) { return a < b || a == b; }
    friend bool operator>=(const Extended& a, const Extended& b) { return b < a || a == b; }

    // Bit-for-bit equality (sign of zero and NaN payload included).
    bool SameBits(const Extended& other) const
    {
        return signExponent_ == other.signExponent_ && significand_ == other.significand_;
    }

    // The integer part (toward zero); infinities and NaNs as they are, the sign of zero kept.
    Extended Truncated() const;
    // The nearest integer, an exact half going to the even one; a negative
    // value that rounds to zero gives +0 (as floor(x) + 1 does), -0 stays -0.
    Extended RoundedHalfEven() const;

    // The correctly rounded 10^n for n >= 0 (an infinity past the range).
    static Extended PowerOfTen(int64_t n);

private:
    uint16_t signExponent_ = 0;
    uint64_t significand_ = 0;
};

} // namespace tachyra
