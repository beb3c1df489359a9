#pragma once
// The run conditions that a submission carries beside its report
// (report/SubmittedConditions.h): checked for form and range, kept as the
// server's own JSON of the known fields, and the marks they give the run.
// They are the sender's word, not sealed: they mark a run, never vouch for one.
#include <string>
#include <string_view>
#include <vector>

namespace tachyra::server {

struct CheckedConditions {
    bool ok = true; // false: the form or a range is wrong, `error` says which
    std::string error;
    std::string json;  // the known fields, compact JSON; "" when none were sent
    std::string marks; // MarkSeparator-joined, "" when the run is not marked
};

// `text` is the JSON object as sent. Unknown fields are left out (a newer
// program may send more); a known field of the wrong type or out of range
// refuses the whole submission.
CheckedConditions CheckConditions(std::string_view text);

inline constexpr std::string_view MarkSeparator = "; ";
std::vector<std::string> SplitMarks(const std::string& marks);

// The conditions for a person, one row each, in a fixed order; empty for "".
struct ConditionRow {
    std::string name;  // "Priority"
    std::string value; // "real-time"; ASCII
    std::string mark;  // why this marks the run, "" when it does not
};
std::vector<ConditionRow> ConditionRows(const std::string& json);

// The system the run was on, as its sender's program described it (the
// conditions' "system" object: operating system, memory, board or system,
// the encoder's build, the program's build), one row each; empty when not sent.
std::vector<ConditionRow> SystemRows(const std::string& json);

} // namespace tachyra::server
