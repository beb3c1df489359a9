#pragma once
// The processor's own name for itself, as CPUID gives it.
#include <string>

namespace tachyra {

// The brand string of CPUID leaves 0x80000002..4 (at most 48 characters);
// "" on processors or compilers without those leaves.
std::string CpuidBrand();

} // namespace tachyra
