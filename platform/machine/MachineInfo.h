#pragma once
// What the machine says about its processors.
#include <cstdint>
#include <string>

namespace tachyra {

// The processor's brand text as the processor reports it (CPUID leaves
// 0x80000002..4, at most 48 characters); elsewhere the system's own name for
// it. Trailing NULs dropped; "" when nothing can be read.
std::string CpuName();

// The processor clock in whole MHz, measured now by counting processor cycles
// against the system's monotonic high-resolution clock over short intervals.
int64_t CpuRawFreqMHz();

// Whether the operating system is 64-bit.
bool Is64BitOperatingSystem();

// The system's own figure for the first processor's clock, 0 when it has
// none: what CpuRawFreqMHz gives where cycles cannot be counted.
double SystemCpuMHz();

} // namespace tachyra
