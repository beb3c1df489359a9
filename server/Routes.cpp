#include "server/Routes.h"

#include "server/ReceivedReport.h"
#include "server/WebText.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace tachyra::server {

namespace {

constexpr const char* TextType = "text/plain";
constexpr const char* JsonType = "application/json";
constexpr const char* ReportsPath = "/reports";
constexpr std::string_view ReportPrefix = "/reports/";

Reply JsonReply(unsigned code, const nlohmann::json& body)
{
    // Labels are 8-bit text; a byte that is no UTF-8 becomes U+FFFD here.
    return {code, JsonType,
            std::make_shared<const std::string>(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"),
            {}};
}

Reply MethodNotAllowed(const std::string& allowed)
{
    Reply reply = ErrorReply(405, "method not allowed", "this path answers " + allowed);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

// The id of "/reports/ID", or 0.
int64_t ReportId(std::string_view path)
{
    if (!path.starts_with(ReportPrefix))
        return 0;
    const std::string_view digits = path.substr(ReportPrefix.size());
    int64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0' || id <= 0)
        return 0;
    return id;
}

bool Matches(const std::string& etags, const std::string& etag)
{
    if (etags == "*")
        return true;
    // A list of entity tags, weak ones compared by their opaque part.
    std::size_t at = 0;
    while ((at = etags.find(etag, at)) != std::string::npos) {
        const bool startOk = at == 0 || etags[at - 1] == ' ' || etags[at - 1] == ',' || etags[at - 1] == '/';
        const std::size_t end = at + etag.size();
        const bool endOk = end == etags.size() || etags[end] == ',' || etags[end] == ' ';
        if (startOk && endOk)
            return true;
        at = end;
    }
    return false;
}

nlohmann::json Placement(const std::string& label, const std::string& resultLine, const SubmitAnswer& answer,
                         int64_t id)
{
    nlohmann::json body = {{"id", id}, {"result", ToUtf8(resultLine)}};
    const int rank = answer.publication ? answer.publication->rankOf(label) : 0;
    body["rank"] = rank > 0 ? nlohmann::json(rank) : nlohmann::json();
    body["rows"] = answer.publication ? answer.publication->ranking().size() : 0;
    return body;
}

} // namespace

Reply ErrorReply(unsigned code, const std::string& status, const std::string& message)
{
    return JsonReply(code, {{"status", status}, {"message", message}});
}

Routes::Routes(StorageWorker& worker, std::string readme, std::string key)
    : worker_(worker), readme_(std::make_shared<const std::string>(std::move(readme))), key_(std::move(key))
{
}

void Routes::answer(const Request& request, std::function<void(Reply)> done)
{
    const std::string path = request.target.substr(0, request.target.find('?'));
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (path == ReportsPath) {
        if (request.method != "POST")
            return done(MethodNotAllowed("POST"));
        return submit(request, std::move(done));
    }
    const bool known = path == "/Results.txt" || path == "/Readme.txt" || path == "/" || path == "/api/results" ||
                       ReportId(path) > 0;
    if (!known)
        return done(ErrorReply(404, "not found", "no such path"));
    if (!get)
        return done(MethodNotAllowed("GET, HEAD"));

    if (path == "/Results.txt")
        return done(results(request));
    if (path == "/Readme.txt")
        return done({200, TextType, readme_, {}});
    const std::shared_ptr<const Publication> publication = worker_.publication();
    if (path == "/")
        return done({200, "text/html; charset=utf-8", publication->page(), {{"Cache-Control", "no-cache"}}});
    if (path == "/api/results")
        return done({200, JsonType, publication->json(), {{"Cache-Control", "no-cache"}}});

    worker_.readReport(ReportId(path), [done](std::optional<std::string> bytes, bool failed) {
        if (failed)
            return done(ErrorReply(503, "unavailable", "the reports cannot be read just now"));
        if (!bytes)
            return done(ErrorReply(404, "not found", "no such report"));
        done({200, TextType, std::make_shared<const std::string>(std::move(*bytes)), {}});
    });
}

Reply Routes::results(const Request& request) const
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    Reply reply{200, TextType, publication->resultsText(),
                {{"ETag", publication->etag()}, {"Last-Modified", publication->lastModified()}, {"Cache-Control", "no-cache"}},
                publication->resultsFile()};
    bool notModified = false;
    if (!request.ifNoneMatch.empty()) {
        notModified = Matches(request.ifNoneMatch, publication->etag());
    } else if (!request.ifModifiedSince.empty()) {
        // A text that is no date, or a date still to come, is ignored.
        const int64_t since = ParseHttpDate(request.ifModifiedSince);
        notModified = since >= 0 && since <= NowMs() / 1000 && publication->lastModifiedSeconds() <= since;
    }
    if (notModified) {
        reply.status = 304;
        reply.body = nullptr;
        reply.bodyFile = nullptr;
    }
    return reply;
}

void Routes::submit(const Request& request, std::function<void(Reply)> done)
{
    ReceivedReport received = ReadReport(request.body, key_);
    // The answer shows the result line and the label's rank; the report itself goes to storage.
    const std::string label = received.report.label;
    const std::string resultLine = received.report.resultLine;
    Submission submission{request.sender, NowMs(), std::nullopt};
    if (received.accepted)
        submission.report = std::move(received.report);
    const std::string verdict = received.verdict;
    const std::string reason = received.reason.empty() ? verdict : verdict + " (" + received.reason + ")";
    worker_.submit(std::move(submission), [done, label, resultLine, verdict, reason](SubmitAnswer answer) {
        if (!answer.failure.empty()) {
            Reply reply = answer.storageFull
                              ? ErrorReply(503, "unavailable", "the server's storage is full; nothing was stored")
                              : ErrorReply(503, "unavailable", "the report could not be stored; nothing was stored");
            reply.headers.emplace_back("Retry-After", "60");
            return done(std::move(reply));
        }
        const SubmitOutcome& outcome = answer.outcome;
        switch (outcome.status) {
        case SubmitStatus::RateLimited: {
            const int64_t seconds = std::max<int64_t>(1, (outcome.retryAfterMs + 999) / 1000);
            Reply reply = JsonReply(429, {{"status", "rate limited"},
                                          {"message", "too many reports from this address; try again later"},
                                          {"retryAfter", seconds}});
            reply.headers.emplace_back("Retry-After", std::to_string(seconds));
            return done(std::move(reply));
        }
        case SubmitStatus::Counted:
            return done(JsonReply(422, {{"status", "rejected"}, {"verdict", verdict}, {"reason", reason}}));
        case SubmitStatus::Deleted:
            return done(JsonReply(422, {{"status", "rejected"},
                                        {"verdict", "deleted"},
                                        {"reason", "deleted by the moderators; it is not taken again"}}));
        case SubmitStatus::Held: {
            // Stored, and in the table once a moderator has looked at it.
            nlohmann::json body = Placement(label, resultLine, answer, outcome.id);
            body["status"] = "accepted";
            body["held"] = "held for review: " + outcome.heldReason;
            return done(JsonReply(202, body));
        }
        case SubmitStatus::Stored: {
            nlohmann::json body = Placement(label, resultLine, answer, outcome.id);
            body["status"] = "accepted";
            Reply reply = JsonReply(201, body);
            reply.headers.emplace_back("Location", "/reports/" + std::to_string(outcome.id));
            return done(std::move(reply));
        }
        case SubmitStatus::Duplicate: {
            nlohmann::json body = Placement(label, resultLine, answer, outcome.id);
            body["status"] = "duplicate";
            return done(JsonReply(200, body));
        }
        }
    });
}

} // namespace tachyra::server
