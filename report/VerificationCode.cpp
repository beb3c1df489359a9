#include "report/VerificationCode.h"

#include "common/Numbers.h"

#include <cstdint>

namespace tachyra {

unsigned VerificationKeyShift(std::string_view key)
{
    unsigned sum = 0;
    for (const char c : key)
        sum += static_cast<unsigned char>(c);
    return sum & 0xFF;
}

std::string MakeVerificationCode(std::string_view data, std::string_view key)
{
    // Only the key's byte sum, and of that only its low 8 bits, enters the code.
    const int64_t keySum = VerificationKeyShift(key);

    int64_t total = 0;
    std::string pairs;
    pairs.reserve(2 * data.size());
    for (const char c : data) {
        const int64_t reduced = (keySum + static_cast<unsigned char>(c)) & 0xFF;
        pairs += IntToHex(static_cast<uint64_t>(reduced), 2);
        total += reduced;
    }
    return IntToHex(static_cast<uint64_t>(total & 0xFFFF), 4) + pairs;
}

} // namespace tachyra
