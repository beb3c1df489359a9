/*
 * Judges a series by two figures, the coefficient of variation of its frame rates and the highest
 * steal of its counted runs, and writes a warning for each that is above its limit. The two tests
 * are independent, so a series can get none, one or both, with the spread first. A spread warning
 * also gets a likely cause, drawn from the same steal figure and from the share of other
 * processes.
 */
#include "bench/SeriesWarnings.h"

#include "common/Numbers.h"

namespace tachyra {

namespace {

std::string Percent(double value) { return FormatNumber(RoundToPlaces(value, 2)) + " %"; }

// Each cause begins with a space because it is appended to a finished sentence. The result is
// never empty: the last branch catches what the others leave.
std::string SpreadCause(const SeriesRecord& series)
{
    const std::optional<double> other = series.highestOtherProcesses();
    const std::optional<double> steal = series.highestSteal();
    std::string cause;
    if (other && *other > OtherProcessesNotablePercent)
        cause = " Other processes took up to " + Percent(*other) +
                " of the processors during an encode: close other programs and run the series again.";
    // Appended, not assigned, so that high steal can follow the sentence about other processes or
    // stand alone.
    if (steal && *steal > StealWarningPercent)
        cause += " The hypervisor took time from the encodes as well: this virtual machine shares its processors.";
    // The machine itself is blamed only when both figures are known and neither is above its
    // limit. If one is missing and the other is low, the next branch says that the cause is not
    // known.
    if (cause.empty() && other && steal)
        cause = " Neither other processes nor the hypervisor took much of the processors, so the machine itself"
                " varied (clock, temperature): run the series again, with more runs.";
    if (cause.empty())
        cause = " What else used the processors is not known here: close other programs and run the series again.";
    return cause;
}

} // namespace

std::string SeriesWarningKindText(SeriesWarningKind kind)
{
    return kind == SeriesWarningKind::Spread ? "spread" : "steal";
}

std::vector<SeriesWarning> SeriesWarnings(const SeriesRecord& series)
{
    std::vector<SeriesWarning> warnings;
    const RunStatistics statistics = series.statistics();
    // The comparison is strict and on fractions: 0.04 is above 0.035 and warns with 4 % against
    // 3.5 %, while exactly 0.035 does not. A missing coefficient gives no warning.
    if (statistics.coefficientOfVariation && *statistics.coefficientOfVariation > SpreadWarningLimit)
        warnings.push_back({SeriesWarningKind::Spread,
                            "Warning: the frame rates spread by " + Percent(*statistics.coefficientOfVariation * 100) +
                                " (coefficient of variation, above " + Percent(SpreadWarningLimit * 100) + ")." +
                                SpreadCause(series)});
    if (const std::optional<double> steal = series.highestSteal(); steal && *steal > StealWarningPercent)
        warnings.push_back({SeriesWarningKind::Steal,
                            "Warning: the hypervisor took up to " + Percent(*steal) +
                                " of the processors' time during an encode (steal, above " + Percent(StealWarningPercent) +
                                "): this virtual machine shares its processors, and its results change with the "
                                "load of the other guests on its host."});
    return warnings;
}

} // namespace tachyra
