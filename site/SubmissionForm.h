#pragma once
// The body of a POST /reports: the report by itself, or a multipart/form-data
// body with the report's bytes and the run's conditions beside them
// (report/SubmittedConditions.h).
#include <optional>
#include <string>
#include <string_view>

namespace tachyra::server {

struct SubmissionParts {
    bool ok = true; // false: a multipart body out of form, `error` says how
    std::string error;
    std::string report;                    // the report's bytes as sent
    std::optional<std::string> conditions; // the conditions' JSON text, when sent
};

// `contentType` as the request gave it; any type but multipart/form-data
// means the body is the report.
SubmissionParts ReadSubmissionBody(std::string_view contentType, std::string body);

} // namespace tachyra::server
