/*
 * Builds the JSON text of a run's conditions for the results server, and reads the encoder
 * priority back out of such a text. Values pass through small filters that leave a key out when
 * its value is missing or outside the server's bounds, so an absent key means "not known". The
 * encoder's version and build lines are cut from the report kept in the run record. Reading back
 * treats a text that does not parse, or has another shape, as an unknown priority and does not
 * throw.
 */
#include "bench/SubmittedRunConditions.h"

#include "bench/ClipCheck.h"
#include "common/Settings.h"
#include "report/Report.h"
#include "report/SubmittedConditions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tachyra {

namespace {

// How this program was built: the compiler and the system it was built for.
std::string ProgramBuild()
{
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so its own macro has to be tested first. The version macro
    // is a string literal, which the compiler joins to the one before it.
    std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    std::string compiler = "gcc " __VERSION__;
#else
    std::string compiler;
#endif
#if defined(_WIN32)
    const char* system = "Windows";
#else
    const char* system = "Linux";
#endif
    // The leading space lets the caller append this straight after the version number. With an
    // unknown compiler only the system is left in the brackets, as in " (Linux)".
    return " (" + compiler + (compiler.empty() ? "" : ", ") + system + ")";
}

// The encoder's version line and its "built on" line, as its version output
// stands in the report the run saved (lines end with CR LF there).
struct EncoderLines {
    std::optional<std::string> version;
    std::optional<std::string> build;
};
// The report is only viewed while it is searched; the lines found are copied into strings, so the
// result does not depend on the report's lifetime.
EncoderLines EncoderLinesOf(std::string_view report)
{
    EncoderLines lines;
    constexpr std::string_view LineEnd = "\r\n";
    constexpr std::string_view BuildPrefix = "built on ";
    std::size_t start = 0;
    for (int index = 0; start < report.size(); ++index) {
        // find gives npos when no line end follows. Limiting it to the report's size keeps a last
        // line without CR LF, and the step past the line end then ends the loop.
        const std::size_t end = std::min(report.find(LineEnd, start), report.size());
        const std::string_view line = report.substr(start, end - start);
        // Lines are counted from 0, empty ones included, so the version is found by its position
        // and not by its words.
        if (index == VersionLineIndex && !line.empty())
            lines.version = std::string(line);
        // The search stops at the first line with this prefix, so a version line further down
        // would not be found.
        if (line.starts_with(BuildPrefix)) {
            lines.build = std::string(line);
            break;
        }
        start = end + LineEnd.size();
    }
    return lines;
}

} // namespace

std::string ConditionsJson(const RunRecord& run, const SystemConditions& system)
{
    namespace names = tachyra::conditions;
    nlohmann::json conditions = nlohmann::json::object();
    // Only readings the server takes (report/SubmittedConditions.h): one
    // outside them is left out, not sent to have the report refused.
    const auto number = [&](std::string_view name, std::optional<double> value, double low, double high) {
        // Both bounds are themselves allowed. A value that fails leaves no key at all, not a null.
        if (value && std::isfinite(*value) && *value >= low && *value <= high)
            conditions[std::string(name)] = *value;
    };
    const auto text = [&](std::string_view name, const std::optional<std::string>& value, std::size_t most) {
        if (value && names::IsConditionText(*value, most))
            conditions[std::string(name)] = *value;
    };
    // Unknown is sent as no key, which PriorityInConditions turns back into Unknown.
    if (run.encoderPriority != ChildPriority::Unknown)
        conditions[std::string(names::Priority)] = ChildPriorityText(run.encoderPriority);
    // The three clock figures go together or not at all. Checking the lowest and the highest is
    // enough, as the mean lies between them.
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
    // The system table: what the machine is, never who or which one.
    nlohmann::json described = nlohmann::json::object();
    const auto describe = [&](std::string_view name, const std::optional<std::string>& value) {
        if (value && names::IsConditionText(*value, names::MostSystemTextLength))
            described[std::string(name)] = *value;
    };
    describe(names::SystemOs, system.description.os);
    describe(names::SystemMemory, system.description.memory);
    describe(names::SystemBoard, system.description.board);
    const EncoderLines encoder = EncoderLinesOf(run.report);
    describe(names::SystemEncoderVersion, encoder.version);
    describe(names::SystemEncoderBuild, encoder.build);
    describe(names::SystemProgramBuild, std::string("tachyra ") + std::string(ProgramVersion) + ProgramBuild());
    // The table is added only when at least one text passed the check, so an empty object is never
    // sent.
    if (!described.empty())
        conditions[std::string(names::System)] = std::move(described);
    // Every run checked its clip against this reference first.
    if (const std::string clip = CurrentClipReference().sha256; names::IsClipSha256Text(clip))
        conditions[std::string(names::ClipSha256)] = clip;
    // ASCII only: the server takes printable ASCII texts.
    return conditions.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

ChildPriority PriorityInConditions(const std::string& conditions)
{
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception. That value is no object, so the next check covers it.
    const nlohmann::json parsed = nlohmann::json::parse(conditions, nullptr, false);
    if (!parsed.is_object())
        return ChildPriority::Unknown;
    const auto priority = parsed.find(std::string(tachyra::conditions::Priority));
    // The type is checked before get<std::string>, which throws for a number or a null.
    if (priority == parsed.end() || !priority->is_string())
        return ChildPriority::Unknown;
    // The comparison uses the same ChildPriorityText that ConditionsJson writes with, so the two
    // cannot drift apart in wording. A priority missing from this list reads back as Unknown.
    for (const ChildPriority known : {ChildPriority::RealTime, ChildPriority::RaisedNice, ChildPriority::Normal})
        if (priority->get<std::string>() == ChildPriorityText(known))
            return known;
    return ChildPriority::Unknown;
}

} // namespace tachyra
