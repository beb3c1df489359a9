#pragma once
// For the tests that hold the figures formed with a 64-bit significand to
// the x87's values over whole ranges: on x86-64 (long double is the x87's
// format) each value is compared with the processor's own; everywhere the
// digest of all of them is compared with the one the x87 gives.
#include "common/Extended.h"
#include "common/Sha256.h"

#include <cfloat>
#include <cstring>
#include <string>

namespace tachyra::test {

#if LDBL_MANT_DIG == 64
#define TACHYRA_TEST_HAVE_X87 1

inline Extended FromNative(long double value)
{
    uint64_t significand = 0;
    uint16_t signExponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&value) + 8, sizeof signExponent);
    return Extended::FromBits(signExponent, significand);
}

inline long double ToNative(const Extended& value)
{
    long double native = 0;
    const uint64_t significand = value.Significand();
    const uint16_t signExponent = value.SignAndExponent();
    std::memcpy(&native, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char*>(&native) + 8, &signExponent, sizeof signExponent);
    return native;
}
#endif

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A digest over values' bytes and texts, in the order they were added.
class FigureDigest {
public:
    void add(double value) { sha_.add(&value, sizeof value); }
    void add(int value) { sha_.add(&value, sizeof value); }
    void add(const Extended& value)
    {
        const uint16_t e = value.SignAndExponent();
        const uint64_t m = value.Significand();
        sha_.add(&e, sizeof e);
        sha_.add(&m, sizeof m);
    }
    void add(const std::string& text)
    {
        sha_.add(text);
        sha_.add("\n", 1);
    }
    std::string hex() { return HexDigest(sha_.finish()); }

private:
    Sha256 sha_{Sha256::Method::Plain};
};

} // namespace tachyra::test
