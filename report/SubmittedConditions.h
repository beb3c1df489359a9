#pragma once
// The run's conditions as a submission carries them beside the sealed report,
// and the limits above which a run is marked. The headless program warns
// about a run past the same limits (bench/SeriesWarnings.h), and the results
// server marks such a run and leaves it out of its machine's median when the
// machine has unmarked ones.
//
// The form: a multipart/form-data body with the part "report" (the report's
// bytes exactly as saved) and the part "conditions" (a JSON object of the
// fields below, each optional). A body without parts is a report by itself.
// Nothing of the conditions is sealed: they are what the sender says.
#include "common/Sha256.h"

#include <cstddef>
#include <string_view>

namespace tachyra {

// Steal above this per cent of an encode's processor time.
inline constexpr double StealMarkPercent = 1.0;
// Other processes above this per cent of the processors' time during an encode.
inline constexpr double OtherProcessesMarkPercent = 2.0;

namespace conditions {

inline constexpr std::string_view ReportPart = "report";
inline constexpr std::string_view ConditionsPart = "conditions";

// The JSON fields.
inline constexpr std::string_view Priority = "priority";       // "real-time", "raised nice value", "normal"
inline constexpr std::string_view ClockMinMHz = "clockMinMHz"; // during the encode
inline constexpr std::string_view ClockMeanMHz = "clockMeanMHz";
inline constexpr std::string_view ClockMaxMHz = "clockMaxMHz";
inline constexpr std::string_view StealPercent = "stealPercent"; // of the encode's processor time
inline constexpr std::string_view OtherProcessesPercent = "otherProcessesPercent";
inline constexpr std::string_view LoadAverage = "loadAverage"; // before the runs, one minute
inline constexpr std::string_view LogicalProcessors = "logicalProcessors";
inline constexpr std::string_view Governor = "governor";
inline constexpr std::string_view Kernel = "kernel"; // the kernel's release
inline constexpr std::string_view ProgramVersion = "programVersion";
inline constexpr std::string_view ClipSha256 = "clipSha256"; // 64 lower-case hex digits
// An object of texts that describe the system, each at most MostSystemTextLength.
inline constexpr std::string_view System = "system";
inline constexpr std::string_view SystemOs = "os";
inline constexpr std::string_view SystemMemory = "memory";
inline constexpr std::string_view SystemBoard = "board";
inline constexpr std::string_view SystemEncoderVersion = "encoderVersion";
inline constexpr std::string_view SystemEncoderBuild = "encoderBuild";
inline constexpr std::string_view SystemProgramBuild = "programBuild";
inline constexpr std::size_t MostSystemTextLength = 200;

inline constexpr std::string_view RealTime = "real-time";

// What the server takes: clocks from LeastClockMHz to MostClockMHz,
// percentages from 0 to MostPercent, a load average from 0 to
// MostLoadAverage, 1 to MostLogicalProcessors processors, texts of printable
// ASCII up to these lengths, the clip's SHA-256 as 64 lower-case hexadecimal
// digits. A sender leaves out a reading outside them rather than have the
// whole report refused.
inline constexpr double LeastClockMHz = 1;
inline constexpr double MostClockMHz = 20000;
inline constexpr double MostPercent = 100;
inline constexpr double MostLoadAverage = 100000;
inline constexpr long long MostLogicalProcessors = 65536;
inline constexpr std::size_t MostGovernorLength = 64;
inline constexpr std::size_t MostKernelLength = 128;
inline constexpr std::size_t MostProgramVersionLength = 32;

// Whether `text` may stand in a text field of at most `most` characters.
constexpr bool IsConditionText(std::string_view text, std::size_t most)
{
    if (text.size() > most)
        return false;
    for (const char c : text)
        if (c < 32 || c > 126)
            return false;
    return true;
}

// Whether `text` is a clip's SHA-256 as the field holds it: sha256sum's form.
inline bool IsClipSha256Text(std::string_view text) { return IsHexDigest(text); }

} // namespace conditions

} // namespace tachyra
