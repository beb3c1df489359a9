#include "probe/MachineProbe.h"

#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Text.h"
#include "platform/machine/MachineInfo.h"
#include "platform/machine/Wmi.h"
#include "ui/MessageBox.h"

namespace tachyra {

std::string CleanProcessorName(const std::string& name)
{
    // Each mark is one pass over what the previous pass left.
    std::string text = name;
    for (const char* mark : {"(R)", "(TM)", "CPU", "Processor"})
        text = ReplaceAllNoCase(text, mark, "");

    // Runs of blanks, leading and trailing ones too, become one blank.
    std::string folded;
    folded.reserve(text.size());
    for (const char c : text)
        if (c != ' ' || folded.empty() || folded.back() != ' ')
            folded += c;

    // The label's "@ " follows the name after one blank.
    if (folded.empty() || folded.back() != ' ')
        folded += ' ';

    // The nominal clock from "@" on gives way to the measured one.
    if (const std::size_t at = Pos("@", folded); at > 0)
        folded = Copy(folded, 1, static_cast<long long>(at) - 1);
    return folded;
}

std::string BuildSystemLabel(const std::string& cleanedName, double ghz, int64_t processors, int64_t cores,
                             int64_t logical)
{
    std::string label;
    if (processors >= 2)
        label += IntToStr(processors) + " x ";
    label += cleanedName;
    label += "@ ";
    label += FormatNumber(ghz);
    label += "GHz ( ";
    label += IntToStr(cores);
    label += "C / ";
    label += IntToStr(logical);
    label += "T )";
    return label;
}

double ClockToGHz(int64_t rawMHz)
{
    const double quotient = static_cast<double>(static_cast<long double>(rawMHz) / 1000.0L);
    return RoundToPlaces(quotient, 2);
}

ProbeInputs PlatformProbeInputs() { return ProbeInputs{CpuName, CpuRawFreqMHz, GetWmiProperty}; }

void JvThread3Execute(const ProbeInputs& inputs)
{
    // Each value is written as soon as it is known: a count that fails to
    // parse leaves the earlier ones in place and the label uncleaned.
    SystemLabel = inputs.cpuName();
    CpuGHz = ClockToGHz(inputs.rawFreqMHz());
    ProcessorCount = StrToInt(inputs.wmiProperty("", "Win32_ComputerSystem", "NumberOfProcessors"));
    CoreCount = StrToInt(inputs.wmiProperty("", "Win32_Processor", "NumberOfCores"));
    LogicalCount = StrToInt(inputs.wmiProperty("", "Win32_Processor", "NumberOfLogicalProcessors"));
    SystemLabel = CleanProcessorName(SystemLabel);
    SystemLabel = BuildSystemLabel(SystemLabel, CpuGHz, ProcessorCount, CoreCount, LogicalCount);
}

void ShowNot64BitWarning() { ShowWarningBox("To run test you need 64 bit operating system", "Warning"); }

} // namespace tachyra
