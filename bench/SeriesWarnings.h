#pragma once
// Warnings about a finished series whose figures should not be trusted as
// they stand: the frame rates spread too far, or a hypervisor took time from
// the encodes. Each says which it is and what to do.
#include "bench/SeriesRecord.h"
#include "report/SubmittedConditions.h"

#include <string>
#include <vector>

namespace tachyra {

// A coefficient of variation above this makes the result a matter of luck.
inline constexpr double SpreadWarningLimit = 0.035;
// Steal above this per cent of an encode's processor time (the server marks such a run).
inline constexpr double StealWarningPercent = StealMarkPercent;
// Other processes above this per cent are named as the likely cause of a spread.
inline constexpr double OtherProcessesNotablePercent = OtherProcessesMarkPercent;

enum class SeriesWarningKind { Spread, Steal };
std::string SeriesWarningKindText(SeriesWarningKind kind); // "spread", "steal"

struct SeriesWarning {
    SeriesWarningKind kind;
    std::string text; // one line, "Warning: ..."
};

std::vector<SeriesWarning> SeriesWarnings(const SeriesRecord& series);

} // namespace tachyra
