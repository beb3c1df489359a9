#include "bench/SubmittedRunConditions.h"

#include "bench/ClipCheck.h"
#include "common/Settings.h"
#include "report/SubmittedConditions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tachyra {

std::string ConditionsJson(const RunRecord& run, const SystemConditions& system)
{
    namespace names = tachyra::conditions;
    nlohmann::json conditions = nlohmann::json::object();
    // Only readings the server takes (report/SubmittedConditions.h): one
    // outside them is left out, not sent to have the report refused.
    const auto number = [&](std::string_view name, std::optional<double> value, double low, double high) {
        if (value && std::isfinite(*value) && *value >= low && *value <= high)
            conditions[std::string(name)] = *value;
    };
    const auto text = [&](std::string_view name, const std::optional<std::string>& value, std::size_t most) {
        if (value && names::IsConditionText(*value, most))
            conditions[std::string(name)] = *value;
    };
    if (run.encoderPriority != ChildPriority::Unknown)
        conditions[std::string(names::Priority)] = ChildPriorityText(run.encoderPriority);
    if (run.clock.available() && run.clock.minMHz() >= names::LeastClockMHz && run.clock.maxMHz() <= names::MostClockMHz) {
        conditions[std::string(names::ClockMinMHz)] = run.clock.minMHz();
        conditions[std::string(names::ClockMeanMHz)] = run.clock.meanMHz();
        conditions[std::string(names::ClockMaxMHz)] = run.clock.maxMHz();
    }
    number(names::StealPercent, run.noise.stealPercent, 0, names::MostPercent);
    number(names::OtherProcessesPercent, run.noise.otherProcessesPercent, 0, names::MostPercent);
    number(names::LoadAverage, system.loadAverage, 0, names::MostLoadAverage);
    if (system.logicalProcessors >= 1 && system.logicalProcessors <= names::MostLogicalProcessors)
        conditions[std::string(names::LogicalProcessors)] = system.logicalProcessors;
    text(names::Governor, system.governor, names::MostGovernorLength);
    text(names::Kernel, system.kernelRelease, names::MostKernelLength);
    text(names::ProgramVersion, std::string(ProgramVersion), names::MostProgramVersionLength);
    // Every run checked its clip against this reference first.
    if (const std::string clip = CurrentClipReference().sha256; names::IsClipSha256Text(clip))
        conditions[std::string(names::ClipSha256)] = clip;
    // ASCII only: the server takes printable ASCII texts.
    return conditions.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

ChildPriority PriorityInConditions(const std::string& conditions)
{
    const nlohmann::json parsed = nlohmann::json::parse(conditions, nullptr, false);
    if (!parsed.is_object())
        return ChildPriority::Unknown;
    const auto priority = parsed.find(std::string(tachyra::conditions::Priority));
    if (priority == parsed.end() || !priority->is_string())
        return ChildPriority::Unknown;
    for (const ChildPriority known : {ChildPriority::RealTime, ChildPriority::RaisedNice, ChildPriority::Normal})
        if (priority->get<std::string>() == ChildPriorityText(known))
            return known;
    return ChildPriority::Unknown;
}

} // namespace tachyra
