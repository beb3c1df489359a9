#pragma once
// The machine probe: the processor's name, measured clock and counts, and the
// machine's label built from them.
#include <cstdint>
#include <functional>
#include <string>

namespace tachyra {

// Removes "(R)", "(TM)", "CPU", "Processor" (letter case ignored), folds runs
// of blanks, ends with one blank, cuts at the first "@".
std::string CleanProcessorName(const std::string& name);

// "[N x ]<name>@ <GHz>GHz ( <C>C / <T>T )" from an already cleaned name.
std::string BuildSystemLabel(const std::string& cleanedName, double ghz, int64_t processors, int64_t cores,
                             int64_t logical);

// CPU.RawFreq in MHz to CpuGHz: / 1000 in extended precision, then 2 places.
double ClockToGHz(int64_t rawMHz);

// Where the probe's readings come from; the platform's by default, a test's own
// to drive the probe with given inputs.
struct ProbeInputs {
    std::function<std::string()> cpuName;
    std::function<int64_t()> rawFreqMHz;
    std::function<std::string(const std::string& server, const std::string& className, const std::string& propertyName)>
        wmiProperty;
};
ProbeInputs PlatformProbeInputs();

// The probe task's body: writes SystemLabel, CpuGHz, ProcessorCount, CoreCount
// and LogicalCount in the documented order; a count that is not a number
// throws Error and leaves the later values as they stand.
void JvThread3Execute(const ProbeInputs& inputs = PlatformProbeInputs());

// The warning both front ends give on an operating system that is not 64-bit,
// before they refuse to run (UI thread).
void ShowNot64BitWarning();

} // namespace tachyra
