/*
 * Maps each request to a reply and hands it to the callback `done`. Answers come from the current
 * publication where they can; report pages and machine pages need the storage readers, and
 * submitted reports go to the storage worker, so in those cases `done` is passed on and called
 * from their callbacks. Pages made for a publication are kept on it under a key and reused while
 * it is current. Errors on most paths are a page for a browser and JSON for a script.
 */
#include "server/Routes.h"

#include "server/ReceivedReport.h"
#include "server/RunConditions.h"
#include "server/SiteAddresses.h"
#include "server/SiteFigures.h"
#include "server/SiteJson.h"
#include "server/SitePages.h"
#include "server/SubmissionForm.h"
#include "server/WebText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace tachyra::server {

namespace {

constexpr const char* TextType = "text/plain";
constexpr const char* JsonType = "application/json";
constexpr const char* HtmlType = "text/html; charset=utf-8";
constexpr const char* ReportsPath = "/reports";

const char* const Favicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" rx=\"3\" "
    "fill=\"#205080\"/><rect x=\"3\" y=\"9\" width=\"2\" height=\"4\" fill=\"#fff\"/><rect x=\"7\" y=\"6\" "
    "width=\"2\" height=\"7\" fill=\"#fff\"/><rect x=\"11\" y=\"3\" width=\"2\" height=\"10\" fill=\"#53BBFF\"/></svg>\n";

// With dump()'s default handler such a byte would throw instead, and the request would get no
// reply from here.
Reply JsonReply(unsigned code, const nlohmann::json& body)
{
    // Labels are 8-bit text; a byte that is no UTF-8 becomes U+FFFD here.
    return {code, JsonType,
            std::make_shared<const std::string>(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"),
            {}};
}

// A browser asks for HTML first; scripts ask for anything or for JSON.
bool WantsHtml(const Request& request) { return AsciiLower(request.accept).find("text/html") != std::string::npos; }

// An error as a page for a browser, as JSON for a script.
Reply Failure(const Request& request, unsigned code, const std::string& status, const std::string& title,
              const std::string& message)
{
    Reply reply = WantsHtml(request)
                      ? Reply{code, HtmlType, std::make_shared<const std::string>(ErrorPage(code, title, message)), {}}
                      : ErrorReply(code, status, message);
    // One address gives either form depending on the Accept header, so a cache must not hand the
    // page to a script or the JSON to a browser.
    reply.headers.emplace_back("Vary", "Accept");
    return reply;
}

Reply NotFound(const Request& request, const std::string& message)
{
    return Failure(request, 404, "not found", "Not found", message);
}

// For reads that failed, as opposed to things that do not exist: the client is told to try again
// in 5 seconds.
Reply Unavailable(const Request& request)
{
    Reply reply = Failure(request, 503, "unavailable", "Unavailable", "the reports cannot be read just now");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

// `allowed` goes into both the message and the Allow header, so it has to be a comma-separated
// list of methods.
Reply MethodNotAllowed(const std::string& allowed)
{
    Reply reply = ErrorReply(405, "method not allowed", "this path answers " + allowed);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

Reply Page(std::string html) { return {200, HtmlType, std::make_shared<const std::string>(std::move(html)), {}}; }
Reply Json(std::string json) { return {200, JsonType, std::make_shared<const std::string>(std::move(json)), {}}; }

// A CachedAnswer holds no headers, so Cache-Control is added again here. "no-cache" lets a client
// store the answer but makes it ask again before each use.
Reply FromCache(const CachedAnswer& answer)
{
    return {answer.status, answer.contentType, answer.body, {{"Cache-Control", "no-cache"}}};
}

// Errors are not kept, so a 404 or a 503 is worked out afresh at the next request. The body is
// shared with the reply, not copied.
void Keep(const Publication& publication, const std::string& key, const Reply& reply)
{
    if (reply.status == 200 && reply.body)
        publication.keep(key, std::make_shared<const CachedAnswer>(CachedAnswer{reply.status, reply.contentType, reply.body}));
}

// `etag` comes with its quotes, so a hit covers a whole quoted tag. In the list W/"a1", "b2" the
// tag "b2" is found after a blank and at the end of the text, and so matches; "a1" matches through
// the "/" in front of it.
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
        // Goes on behind a hit that did not stand by itself, as a later one may.
        at = end;
    }
    return false;
}

nlohmann::json Placement(const std::string& resultLine, const SubmitAnswer& answer, int64_t id)
{
    nlohmann::json body = {{"id", id}, {"result", ToUtf8(resultLine)}};
    // An unranked label has rank 0 inside the server and null in the JSON.
    body["rank"] = answer.rank > 0 ? nlohmann::json(answer.rank) : nlohmann::json();
    body["rows"] = answer.publication ? answer.publication->ranking().size() : 0;
    // The report's page, for the front ends to show; only once it is published.
    if (answer.outcome.published)
        body["page"] = ReportPath(id);
    return body;
}

} // namespace

// Gives JSON errors one shape, a short status and a message. Failure uses it for scripts, and
// submit for its storage errors.
Reply ErrorReply(unsigned code, const std::string& status, const std::string& message)
{
    return JsonReply(code, {{"status", status}, {"message", message}});
}

// Keeps references to the worker and the readers, so both must outlive this object. The readme is
// held through a shared pointer so that each reply can share the one text.
Routes::Routes(StorageWorker& worker, StorageReaders& readers, std::string readme, std::string key)
    : worker_(worker), readers_(readers), readme_(std::make_shared<const std::string>(std::move(readme))), key_(std::move(key))
{
}

// Sorts out the path in a fixed order: submissions, unknown addresses, wrong methods, fixed files,
// then what depends on the publication. HEAD takes the same way as GET and gets the same reply,
// body included.
void Routes::answer(const Request& request, std::function<void(Reply)> done)
{
    // Without a "?" this is npos, and substr(0, npos) yields the whole target as the path.
    const std::size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    const bool get = request.method == "GET" || request.method == "HEAD";
    // Only the bare path takes a POST; the addresses of single reports below it are for reading.
    if (path == ReportsPath) {
        if (request.method != "POST")
            return done(MethodNotAllowed("POST"));
        return submit(request, std::move(done));
    }
    // The path is tried against every pattern up front, as the test for a known address needs all
    // the results. An id above 0 means that the pattern fits.
    const int64_t reportId = IdOfPath(path, ReportsPrefix);
    const int64_t reportFileId = IdOfPath(path, ReportsPrefix, ".txt");
    const int64_t reportApiId = IdOfPath(path, ReportsApiPrefix);
    const std::optional<std::string> machine = LabelOfPath(path, MachinesPrefix);
    const std::optional<std::string> machineApi = LabelOfPath(path, MachinesApiPrefix);
    const bool known = path == "/Results.txt" || path == "/Readme.txt" || path == "/" || path == "/api/results" ||
                       path == "/api/machines" || path == "/compare" || path == "/favicon.svg" || reportId > 0 ||
                       reportFileId > 0 || reportApiId > 0 || machine || machineApi;
    // Comes before the method check, so an unknown address gives 404 for every method and 405 is
    // kept for paths that exist.
    if (!known)
        return done(NotFound(request, "there is nothing at this address"));
    if (!get)
        return done(MethodNotAllowed("GET, HEAD"));

    if (path == "/Results.txt")
        return done(results(request));
    if (path == "/Readme.txt")
        return done({200, TextType, readme_, {}});
    if (path == "/favicon.svg") {
        // Made at the first request and shared by later ones; the initialization of a local static
        // is thread-safe.
        static const auto icon = std::make_shared<const std::string>(Favicon);
        return done({200, "image/svg+xml", icon, {{"Cache-Control", "max-age=86400"}}});
    }
    // Taken once and used for the rest of the request, so that the rows, the cache and the page
    // agree even if a new publication replaces this one meanwhile. The shared pointer keeps it
    // alive until then.
    const std::shared_ptr<const Publication> publication = worker_.publication();
    if (path == "/api/results")
        return done({200, JsonType, publication->json(), {{"Cache-Control", "no-cache"}}});

    // The raw report: at NAME.txt for everyone, at its page's address for
    // whoever does not ask for HTML (scripts and peers read it there).
    const bool html = WantsHtml(request);
    // An address ending in .txt gives the raw bytes whatever the Accept header says. Without the
    // ending, a request that asks for HTML goes on to the report's page further down.
    if (reportFileId > 0 || (reportId > 0 && !html)) {
        const int64_t id = reportFileId > 0 ? reportFileId : reportId;
        const bool asFile = reportFileId > 0;
        // The callback holds copies of `done` and the request, because it may run after this
        // function has returned.
        return readers_.readReport(id, [done, request, id, asFile](std::optional<std::string> bytes, bool failed) {
            // A failed read is checked first: bytes are missing then too, and the client would be
            // told that the report does not exist.
            if (failed)
                return done(Unavailable(request));
            if (!bytes)
                return done(NotFound(request, "no such report"));
            Reply reply{200, TextType, std::make_shared<const std::string>(std::move(*bytes)), {{"Vary", "Accept"}}};
            if (asFile)
                reply.headers.emplace_back("Content-Disposition",
                                           "inline; filename=\"tachyra-report-" + std::to_string(id) + ".txt\"");
            done(std::move(reply));
        });
    }

    // Takes in the query, so each page, search or comparison has its own entry: a browser's
    // request for /compare?m=A is kept under "h/compare?m=A". The first letter separates browsers
    // from scripts, which can get different answers at one address.
    const std::string key = (html ? "h" : "j") + request.target;
    if (const std::shared_ptr<const CachedAnswer> cached = publication->cached(key))
        return done(FromCache(*cached));

    if (path == "/" || path == "/api/machines") {
        const RankingQuery ranking = ParseRankingQuery(query);
        // The query is read into a RankingQuery once, and the same slice feeds either the page or
        // the JSON, so both show the same rows.
        const RankingSlice slice = publication->slice(ranking);
        Reply reply = path == "/" ? Page(RankingPage(*publication, ranking, slice))
                                  : Json(RankingJson(*publication, ranking, slice));
        Keep(*publication, key, reply);
        reply.headers.emplace_back("Cache-Control", "no-cache");
        return done(std::move(reply));
    }
    if (path == "/compare") {
        // Points into the publication's rows, which `publication` keeps alive here. Names without
        // a row, repeated names and names past MostCompared are passed over, so the page is made
        // from what remains.
        std::vector<const TableRow*> chosen;
        for (const auto& [name, value] : QueryValues(query))
            if (name == "m" && chosen.size() < MostCompared)
                if (const TableRow* row = publication->machine(value);
                    row && std::find(chosen.begin(), chosen.end(), row) == chosen.end())
                    chosen.push_back(row);
        Reply reply = Page(ComparePage(*publication, chosen));
        Keep(*publication, key, reply);
        return done(std::move(reply));
    }
    if (machine || machineApi) {
        const std::string label = machine ? *machine : *machineApi;
        // Asks the publication in memory first, so a name without published reports costs no
        // storage read.
        if (!publication->machine(label))
            return done(NotFound(request, "no machine of this name has published reports"));
        const std::size_t page = PageOfQuery(query);
        const bool json = machineApi.has_value();
        return fromStorage(
            request, key, publication,
            [label, page, json, request](Storage& storage, const Publication& shown) {
                // The read happens later than the check against the publication, and the reports
                // may be gone by then, hence the second 404.
                const std::vector<ReportFacts> reports = storage.machineReports(label);
                if (reports.empty())
                    return NotFound(request, "no machine of this name has published reports");
                const MachineFigures figures = FiguresOf(label, reports);
                return json ? Json(MachineJson(shown, figures, reports, page))
                            : Page(MachinePage(shown, figures, reports, page));
            },
            std::move(done));
    }
    // A report's page, or its JSON.
    const int64_t id = reportApiId > 0 ? reportApiId : reportId;
    // Every other known path has returned by now, so the request is for the API address of a
    // report, or for its page by a client that wants HTML.
    const bool json = reportApiId > 0;
    fromStorage(
        request, key, publication,
        [id, json, request](Storage& storage, const Publication& shown) {
            const std::optional<ReportFacts> report = storage.publishedReport(id);
            if (!report)
                return NotFound(request, "no such report");
            // Compares the report with all the reports of its label as storage has them now, and
            // with the publication the request started with.
            const ReportStanding standing = StandingOf(*report, storage.machineReports(report->label), shown);
            return json ? Json(ReportJson(*report, standing)) : Page(ReportPage(*report, standing));
        },
        std::move(done));
}

// Runs `make` on a storage reader, keeps a good result on the publication and answers. `make` must
// return its reply and not call `done` itself.
void Routes::fromStorage(const Request& request, std::string key, std::shared_ptr<const Publication> publication,
                         std::function<Reply(Storage&, const Publication&)> make, std::function<void(Reply)> done)
{
    // `make` throws StorageError before anything is answered; the reader
    // then answers through the second function, as it does when the
    // database is unavailable and the read never runs.
    auto answer = std::make_shared<std::function<void(Reply)>>(std::move(done));
    readers_.read(
        [request, key = std::move(key), publication = std::move(publication), make = std::move(make),
         answer](Storage& storage) {
            // Uses the publication captured with the request, not the current one, so that the
            // reply is kept on the publication it was made from.
            Reply reply = make(storage, *publication);
            Keep(*publication, key, reply);
            reply.headers.emplace_back("Cache-Control", "no-cache");
            (*answer)(std::move(reply));
        },
        [request, answer] { (*answer)(Unavailable(request)); });
}

// Answers with the table, or with 304 when the client's copy is still current. The text, the tag,
// the date and the file come from one publication, so they belong together.
Reply Routes::results(const Request& request) const
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    Reply reply{200, TextType, publication->resultsText(),
                {{"ETag", publication->etag()}, {"Last-Modified", publication->lastModified()}, {"Cache-Control", "no-cache"}},
                publication->resultsFile()};
    bool notModified = false;
    // If-None-Match takes precedence: when it is there, the date is not looked at, even if no tag
    // matches. A table changed twice in one second has the same date but a different tag.
    if (!request.ifNoneMatch.empty()) {
        notModified = Matches(request.ifNoneMatch, publication->etag());
    } else if (!request.ifModifiedSince.empty()) {
        // A text that is no date, or a date still to come, is ignored.
        const int64_t since = ParseHttpDate(request.ifModifiedSince);
        // A table last modified at second 1000 is unchanged for a client that names 1000 or later,
        // and is sent in full to one that names 999.
        notModified = since >= 0 && since <= NowMs() / 1000 && publication->lastModifiedSeconds() <= since;
    }
    // A 304 has no body, so both forms of it are dropped; the tag and the date stay in the
    // headers.
    if (notModified) {
        reply.status = 304;
        reply.body = nullptr;
        reply.bodyFile = nullptr;
    }
    return reply;
}

// Checks the submission here and leaves storing it to the worker, whose callback turns the outcome
// into a reply. A refused submission goes to the worker as well, with no report in it.
void Routes::submit(const Request& request, std::function<void(Reply)> done)
{
    // The report by itself, or beside the run's conditions in a form.
    SubmissionParts parts = ReadSubmissionBody(request.contentType, request.body);
    ReceivedReport received;
    if (!parts.ok) {
        received.verdict = ReportVerdict::Unfit;
        received.reason = parts.error;
    } else {
        received = ReadReport(parts.report, key_);
        // Conditions are optional, and looked at only when the report itself is accepted. If they
        // are given but do not pass, the whole submission is refused, not just the conditions.
        if (received.accepted && parts.conditions) {
            const CheckedConditions conditions = CheckConditions(*parts.conditions);
            if (conditions.ok) {
                received.report.conditions = conditions.json;
                received.report.marks = conditions.marks;
            } else {
                received.accepted = false;
                received.verdict = ReportVerdict::Unfit;
                received.reason = conditions.error;
            }
        }
    }
    // A label that differs from a machine's only in case and blanks is that
    // machine's (the report's own bytes keep it as it came).
    if (received.accepted) {
        // Done before the report is handed over, so that it is stored under the machine's existing
        // label and does not open a second row.
        const std::shared_ptr<const Publication> publication = worker_.publication();
        if (const TableRow* row = publication->machineLike(received.report.label))
            received.report.label = row->label;
    }
    // The answer shows the result line and the label's rank; the report itself goes to storage.
    const std::string label = received.report.label;
    const std::string resultLine = received.report.resultLine;
    const std::string marks = received.report.marks;
    const bool conditionsKnown = !received.report.conditions.empty();
    Submission submission{request.sender, NowMs(), std::nullopt};
    // The move leaves received.report unspecified, so what the answer needs from it was copied
    // above.
    if (received.accepted)
        submission.report = std::move(received.report);
    const std::string verdict = ReportVerdictText(received.verdict);
    const std::string reason = received.reason.empty() ? verdict : verdict + " (" + received.reason + ")";
    // Captures by value, because the callback may run after submit() has returned.
    worker_.submit(std::move(submission), [done, label, resultLine, verdict, reason, marks,
                                           conditionsKnown](SubmitAnswer answer) {
        // Adds what became of the conditions to a body. Without marks the list is an empty array,
        // not null, so a client can go through it either way.
        const auto withConditions = [&](nlohmann::json body) {
            body["conditions"] = conditionsKnown ? "known" : "not known";
            nlohmann::json list = nlohmann::json::array();
            for (const std::string& mark : SplitMarks(marks))
                list.push_back(mark);
            body["marks"] = std::move(list);
            return body;
        };
        // Checked before the outcome, which is only read once storing did not fail. Both cases ask
        // the client to wait 60 seconds.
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
            // Rounds up so that a client does not come back too early: 1500 ms gives 2 seconds,
            // and 0 ms still gives 1.
            const int64_t seconds = std::max<int64_t>(1, (outcome.retryAfterMs + 999) / 1000);
            Reply reply = JsonReply(429, {{"status", "rate limited"},
                                          {"message", "too many reports from this address; try again later"},
                                          {"retryAfter", seconds}});
            reply.headers.emplace_back("Retry-After", std::to_string(seconds));
            return done(std::move(reply));
        }
        // The reply for a submission that was refused; the verdict and the reason were worked out
        // before it went to the worker.
        case SubmitStatus::Counted:
            return done(JsonReply(422, {{"status", "rejected"}, {"verdict", verdict}, {"reason", reason}}));
        case SubmitStatus::Deleted:
            return done(JsonReply(422, {{"status", "rejected"},
                                        {"verdict", "deleted"},
                                        {"reason", "deleted by the moderators; it is not taken again"}}));
        // Answers 202, not 201, since the report still waits for a decision. Placement adds the
        // page's address only if the outcome says it is published.
        case SubmitStatus::Held: {
            // Stored, and in the table once a moderator has looked at it.
            nlohmann::json body = withConditions(Placement(resultLine, answer, outcome.id));
            body["status"] = "accepted";
            body["held"] = "held for review: " + outcome.heldReason;
            return done(JsonReply(202, body));
        }
        // 201 goes with a Location header that names the new report's page.
        case SubmitStatus::Stored: {
            nlohmann::json body = withConditions(Placement(resultLine, answer, outcome.id));
            body["status"] = "accepted";
            Reply reply = JsonReply(201, body);
            reply.headers.emplace_back("Location", ReportPath(outcome.id));
            return done(std::move(reply));
        }
        // Counts as a success, so a client that sends a report again gets an id and a rank, not an
        // error. The conditions of the repeated submission are not reported back.
        case SubmitStatus::Duplicate: {
            nlohmann::json body = Placement(resultLine, answer, outcome.id);
            body["status"] = "duplicate";
            return done(JsonReply(200, body));
        }
        }
    });
}

} // namespace tachyra::server
