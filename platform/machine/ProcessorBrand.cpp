/*
 * Asks the CPUID instruction for the processor's brand text; builds for anything but x86 get an
 * empty string.
 */
#include "platform/machine/ProcessorBrand.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TACHYRA_HAVE_CPUID 1
#endif

namespace tachyra {

std::string CpuidBrand()
{
#ifdef TACHYRA_HAVE_CPUID
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u)
        return {};
    std::array<unsigned, 12> words{};
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __cpuid(0x80000002u + leaf, words[leaf * 4], words[leaf * 4 + 1], words[leaf * 4 + 2], words[leaf * 4 + 3]);
    char brand[48];
    std::memcpy(brand, words.data(), sizeof brand);
    // A brand that fills all 48 bytes has no terminating NUL, so the length is bounded by the
    // buffer.
    return std::string(brand, strnlen(brand, sizeof brand));
#else
    return {};
#endif
}

} // namespace tachyra
