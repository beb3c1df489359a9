/*
 * Turns the run conditions sent with a submission into checked JSON, and later turns that JSON
 * into rows for display. CheckConditions takes one field after another from the sent text into a
 * fresh object and returns at the first unfit one. What survives is dumped as text, together with
 * a joined string of marks that SplitMarks can take apart again. ConditionRows and SystemRows
 * parse such text anew and skip what they can't read instead of reporting it. The field tables are
 * shared by both directions, so an entry added to one is both accepted and shown.
 */
#include "site/RunConditions.h"

#include "common/Numbers.h"
#include "report/ClipReference.h"
#include "report/SubmittedConditions.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tachyra::server {

namespace {

using nlohmann::json;
namespace names = tachyra::conditions;

// Counts bytes of the raw text, so whitespace and fields that are later dropped count too.
constexpr std::size_t MostConditionBytes = 4096;

// Both bounds are inclusive and are compared with the value as sent, before any rounding for
// display. The unit carries its own leading space because it is appended straight to the number.
struct NumberField {
    std::string_view name;
    const char* shown;
    double low, high;
    const char* unit;
};

// The order here is the order of the rows shown, and it also decides which error is reported when
// several numbers are unfit.
const NumberField NumberFields[] = {
    {names::ClockMinMHz, "Lowest clock", names::LeastClockMHz, names::MostClockMHz, " MHz"},
    {names::ClockMeanMHz, "Mean clock", names::LeastClockMHz, names::MostClockMHz, " MHz"},
    {names::ClockMaxMHz, "Highest clock", names::LeastClockMHz, names::MostClockMHz, " MHz"},
    {names::StealPercent, "Steal", 0, names::MostPercent, " %"},
    {names::OtherProcessesPercent, "Other processes", 0, names::MostPercent, " %"},
    {names::LoadAverage, "Load average before", 0, names::MostLoadAverage, ""},
};

struct TextField {
    std::string_view name;
    const char* shown;
    std::size_t most;
};

const TextField TextFields[] = {
    {names::Governor, "Frequency governor", names::MostGovernorLength},
    {names::Kernel, "Kernel", names::MostKernelLength},
    {names::ProgramVersion, "Program version", names::MostProgramVersionLength},
};

// What a system table shows, each printable ASCII of at most SystemTextLength.
struct SystemField {
    std::string_view name;
    const char* shown;
};
const SystemField SystemFields[] = {
    {"os", "Operating system"},        {"memory", "Memory"},
    {"board", "System or board"},      {"encoderVersion", "Encoder version"},
    {"encoderBuild", "Encoder build"}, {"programBuild", "Program build"},
};
constexpr std::size_t SystemTextLength = 200;

// The error is the tail of a sentence: callers pass a verb phrase such as "are not a JSON object",
// which follows "the run conditions ".
CheckedConditions Unfit(std::string error)
{
    CheckedConditions checked;
    checked.ok = false;
    checked.error = "the run conditions " + std::move(error);
    return checked;
}

std::string Shown(double value) { return FormatNumber(RoundToPlaces(value, 2)); }

// Expects the object CheckConditions has built, not raw input: steal and other processes are read
// as double without a type check, which holds because they were stored as such. A missing field
// gives no mark, and a value equal to its limit gives none either.
std::string MarksOf(const json& known)
{
    std::string marks;
    const auto add = [&](const std::string& mark) { marks += (marks.empty() ? "" : std::string(MarkSeparator)) + mark; };
    if (const auto priority = known.find(names::Priority); priority != known.end() && *priority != names::RealTime)
        add("not real-time priority");
    if (const auto steal = known.find(names::StealPercent);
        steal != known.end() && steal->get<double>() > StealMarkPercent)
        add("steal above " + Shown(StealMarkPercent) + " %");
    if (const auto other = known.find(names::OtherProcessesPercent);
        other != known.end() && other->get<double>() > OtherProcessesMarkPercent)
        add("other processes above " + Shown(OtherProcessesMarkPercent) + " %");
    return marks;
}

} // namespace

CheckedConditions CheckConditions(std::string_view text)
{
    // Comes before the parse, so an oversized text costs no parsing.
    if (text.size() > MostConditionBytes)
        return Unfit("are longer than " + std::to_string(MostConditionBytes) + " bytes");
    // With exceptions off, malformed text yields a discarded value, which is no object, so bad
    // syntax and a wrong top-level type end in the same error.
    const json sent = json::parse(text, nullptr, false);
    if (!sent.is_object())
        return Unfit("are not a JSON object");
    // Fields are copied over by name, so one that no check below asks for is dropped silently and
    // never reaches the stored text.
    json known = json::object();
    // null stands for "not measured", as a missing field does.
    const auto given = [&](std::string_view name) -> const json* {
        const auto at = sent.find(name);
        return at == sent.end() || at->is_null() ? nullptr : &*at;
    };
    if (const json* priority = given(names::Priority)) {
        // "high priority class" is the step below real time on Windows, as
        // "raised nice value" is on Linux.
        if (!priority->is_string() || (*priority != names::RealTime && *priority != "raised nice value" &&
                                       *priority != "high priority class" && *priority != "normal"))
            return Unfit("name no priority the program knows (\"" + std::string(names::RealTime) +
                         "\", \"raised nice value\", \"high priority class\" or \"normal\")");
        known[names::Priority] = *priority;
    }
    for (const NumberField& field : NumberFields) {
        const json* value = given(field.name);
        if (!value)
            continue;
        // The type test must come first, since reading a string as double would throw. The finite
        // test is needed because NaN compares false with both bounds and would pass them.
        if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < field.low ||
            value->get<double>() > field.high)
            return Unfit("give " + std::string(field.name) + " outside " + Shown(field.low) + " to " + Shown(field.high));
        known[field.name] = value->get<double>();
    }
    // Runs after the loop, when both clocks are already known to be numbers in range. Equal clocks
    // pass, and with one of them missing there is nothing to compare.
    if (known.contains(names::ClockMinMHz) && known.contains(names::ClockMaxMHz) &&
        known[names::ClockMinMHz].get<double>() > known[names::ClockMaxMHz].get<double>())
        return Unfit("give a lowest clock above the highest");
    if (const json* processors = given(names::LogicalProcessors)) {
        if (!processors->is_number_integer() || processors->get<int64_t>() < 1 ||
            processors->get<int64_t>() > names::MostLogicalProcessors)
            return Unfit("give logicalProcessors outside 1 to " + std::to_string(names::MostLogicalProcessors));
        known[names::LogicalProcessors] = processors->get<int64_t>();
    }
    for (const TextField& field : TextFields) {
        const json* value = given(field.name);
        if (!value)
            continue;
        if (!value->is_string() || !names::IsConditionText(value->get<std::string>(), field.most))
            return Unfit("give " + std::string(field.name) + " that is not printable ASCII of at most " +
                         std::to_string(field.most) + " characters");
        known[field.name] = *value;
    }
    if (const json* clip = given(names::ClipSha256)) {
        // The form is checked before the comparison, so the hash quoted in the next error is known
        // to be 64 hex digits.
        if (!clip->is_string() || !names::IsClipSha256Text(clip->get<std::string>()))
            return Unfit("give clipSha256 that is not 64 lower-case hex digits");
        // A run checks its clip against the reference before it starts; one
        // that names another clip ran on other bytes, and its rate is no result.
        if (!IsReferenceClipSha256(clip->get<std::string>()))
            return Unfit("name a clip whose SHA-256 " + clip->get<std::string>() + " is not the reference clip's " +
                         std::string(ReferenceClip.sha256) + ": a result is a frame rate on the reference clip");
        known[names::ClipSha256] = *clip;
    }
    if (const json* system = given(names::System)) {
        if (!system->is_object())
            return Unfit("give a system that is not an object");
        json kept = json::object();
        for (const SystemField& field : SystemFields) {
            const auto value = system->find(field.name);
            if (value == system->end() || value->is_null())
                continue;
            if (!value->is_string() || !names::IsConditionText(value->get<std::string>(), SystemTextLength))
                return Unfit("give system." + std::string(field.name) + " that is not printable ASCII of at most " +
                             std::to_string(SystemTextLength) + " characters");
            kept[field.name] = *value;
        }
        // An empty system is left out, so {"system":{}} counts as nothing sent and leaves known
        // empty.
        if (!kept.empty())
            known[names::System] = std::move(kept);
    }
    CheckedConditions checked;
    // With nothing known, json and marks keep their initial values instead of holding "{}".
    if (!known.empty()) {
        checked.json = known.dump();
        checked.marks = MarksOf(known);
    }
    return checked;
}

std::vector<std::string> SplitMarks(const std::string& marks)
{
    std::vector<std::string> split;
    for (std::size_t at = 0; at < marks.size();) {
        // After the last mark find gives npos, which min turns into the end of the text. With a
        // two-character separator between "A" and "B", the first pass ends at 1 and goes on from
        // 3, the second ends at 4 and moves to 6, past the size, which stops the loop.
        const std::size_t end = std::min(marks.find(MarkSeparator, at), marks.size());
        split.push_back(marks.substr(at, end - at));
        at = end + MarkSeparator.size();
    }
    return split;
}

std::vector<ConditionRow> ConditionRows(const std::string& text)
{
    std::vector<ConditionRow> rows;
    if (text.empty())
        return rows;
    const json known = json::parse(text, nullptr, false);
    if (!known.is_object())
        return rows;
    // The condition and wording repeat those in MarksOf, so the two must change together.
    if (const auto priority = known.find(names::Priority); priority != known.end() && priority->is_string())
        rows.push_back(
            {"Priority", priority->get<std::string>(), *priority == names::RealTime ? "" : "not real-time priority"});
    for (const NumberField& field : NumberFields) {
        const auto value = known.find(field.name);
        if (value == known.end() || !value->is_number())
            continue;
        const double number = value->get<double>();
        std::string mark;
        // The row already names the field, so the mark leaves the name out, unlike the one from
        // MarksOf. The limit is tested on the unrounded number.
        if (field.name == names::StealPercent && number > StealMarkPercent)
            mark = "above " + Shown(StealMarkPercent) + " %";
        if (field.name == names::OtherProcessesPercent && number > OtherProcessesMarkPercent)
            mark = "above " + Shown(OtherProcessesMarkPercent) + " %";
        rows.push_back({field.shown, Shown(number) + field.unit, mark});
    }
    if (const auto processors = known.find(names::LogicalProcessors);
        processors != known.end() && processors->is_number_integer())
        rows.push_back({"Logical processors", std::to_string(processors->get<int64_t>()), ""});
    for (const TextField& field : TextFields)
        if (const auto value = known.find(field.name); value != known.end() && value->is_string())
            rows.push_back({field.shown, value->get<std::string>(), ""});
    if (const auto clip = known.find(names::ClipSha256); clip != known.end() && clip->is_string())
        rows.push_back({"Clip SHA-256", clip->get<std::string>(), ""});
    return rows;
}

// Reads the same stored text as ConditionRows but returns just the nested system fields, which
// that function leaves out. Without a system object the result is empty.
std::vector<ConditionRow> SystemRows(const std::string& text)
{
    std::vector<ConditionRow> rows;
    if (text.empty())
        return rows;
    const json known = json::parse(text, nullptr, false);
    if (!known.is_object())
        return rows;
    const auto system = known.find(names::System);
    if (system == known.end() || !system->is_object())
        return rows;
    for (const SystemField& field : SystemFields)
        if (const auto value = system->find(field.name); value != system->end() && value->is_string())
            rows.push_back({field.shown, value->get<std::string>(), ""});
    return rows;
}

} // namespace tachyra::server
