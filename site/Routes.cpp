/*
 * Answers the site's HTTP requests: the target is split into path and query, the first table row
 * that matches the path names the handler, and the reply goes out through `done`, at once or
 * later. Rankings and comparisons are made from the worker's current publication in memory; pages,
 * JSON and cards about single machines, processors and reports also read storage through
 * fromStorage. Successful answers of both kinds are kept with the publication they were made from,
 * so handlers ask fromCache first. Submissions are checked here and then handed to the worker,
 * whose outcome decides the status code.
 */
#include "site/Routes.h"

#include "http/WebText.h"
#include "publish/SiteFigures.h"
#include "site/ReceivedReport.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "site/SiteJson.h"
#include "site/SitePages.h"
#include "site/SubmissionForm.h"
#include "storage/StorageRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace tachyra::server {

namespace {

constexpr const char* TextType = "text/plain";
constexpr const char* JsonType = "application/json";
constexpr const char* HtmlType = "text/html; charset=utf-8";

const char* const Favicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" rx=\"3\" "
    "fill=\"#205080\"/><rect x=\"3\" y=\"9\" width=\"2\" height=\"4\" fill=\"#fff\"/><rect x=\"7\" y=\"6\" "
    "width=\"2\" height=\"7\" fill=\"#fff\"/><rect x=\"11\" y=\"3\" width=\"2\" height=\"10\" fill=\"#53BBFF\"/></svg>\n";

// A browser asks for HTML first; scripts ask for anything or for JSON.
bool WantsHtml(const Request& request) { return AsciiLower(request.accept).find("text/html") != std::string::npos; }

// An error as a page for a browser, as JSON for a script.
Reply Failure(const Request& request, unsigned code, const std::string& status, const std::string& title,
              const std::string& message)
{
    // The code and message are the same in both forms; `status` appears only in the JSON and
    // `title` only in the page.
    Reply reply = WantsHtml(request)
                      ? Reply{code, HtmlType, std::make_shared<const std::string>(ErrorPage(code, title, message)), {}}
                      : ErrorReply(code, status, message);
    // One address gives two different bodies depending on Accept, so a shared cache must not hand
    // a script's JSON to a browser.
    reply.headers.emplace_back("Vary", "Accept");
    return reply;
}

Reply NotFound(const Request& request, const std::string& message)
{
    return Failure(request, 404, "not found", "Not found", message);
}

// For a read that failed, as opposed to a report that is not there: 503 with a retry after five
// seconds tells the client that the same request may succeed soon.
Reply Unavailable(const Request& request)
{
    Reply reply = Failure(request, 503, "unavailable", "Unavailable", "the reports cannot be read just now");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

// `allowed` is the row's method list, used both in the message and as the Allow header, which a
// 405 must carry. The answer is JSON for every client, so it needs no request and no Vary.
Reply MethodNotAllowed(const std::string& allowed)
{
    Reply reply = ErrorReply(405, "method not allowed", "this path answers " + allowed);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

// The body sits behind a shared pointer so that the reply and the copy kept with the publication
// can share one string.
Reply Page(std::string html) { return {200, HtmlType, std::make_shared<const std::string>(std::move(html)), {}}; }
Reply Json(std::string json) { return {200, JsonType, std::make_shared<const std::string>(std::move(json)), {}}; }
// `name` goes into the quoted file name as it is, so callers pass fixed text without quotes and
// without the extension.
Reply Csv(std::string csv, const std::string& name)
{
    return {200,
            "text/csv; charset=utf-8",
            std::make_shared<const std::string>(std::move(csv)),
            {{"Content-Disposition", "attachment; filename=\"" + name + ".csv\""}}};
}

// One pair format=csv is enough, wherever it stands: format=json&format=csv counts as CSV. The
// comparison is exact, so format=CSV does not.
bool AsksCsv(std::string_view query)
{
    for (const auto& [name, value] : QueryValues(query))
        if (name == "format" && value == "csv")
            return true;
    return false;
}

// Every published report of a processor's machines, each machine's newest first.
std::vector<std::pair<std::string, std::vector<ReportFacts>>> ProcessorReports(Storage& storage,
                                                                               const std::string& processor)
{
    // Machines without reports are left out, so an empty result means that the processor has no
    // published report at all. Callers rely on that for their 404.
    std::vector<std::pair<std::string, std::vector<ReportFacts>>> machines;
    for (const std::string& label : storage.processorMachines(processor))
        if (std::vector<ReportFacts> reports = storage.machineReports(label); !reports.empty())
            machines.emplace_back(label, std::move(reports));
    return machines;
}

// Sets Cache-Control itself, because a kept answer holds only status, type and body.
Reply FromCache(const CachedAnswer& answer)
{
    return {answer.status, answer.contentType, answer.body, {{"Cache-Control", "no-cache"}}};
}

// Only a 200 with a body is kept. A 404, or a card that could not be drawn, is therefore worked
// out anew at the next request.
void Keep(const Publication& publication, const std::string& key, const Reply& reply)
{
    if (reply.status == 200 && reply.body)
        publication.keep(
            key, std::make_shared<const CachedAnswer>(CachedAnswer{reply.status, reply.contentType, reply.body}));
}

// Tells whether an If-None-Match value names `etag`. "*" fits anything. `etag` must not be empty,
// because the search moves on by its length.
bool Matches(const std::string& etags, const std::string& etag)
{
    if (etags == "*")
        return true;
    // A list of entity tags, weak ones compared by their opaque part.
    std::size_t at = 0;
    // The tag is searched as text and counts only when it stands alone in the list. For "b2" with
    // its quotes in W/"a1", W/"b2" the hit follows a slash and ends the text, so it matches; a hit
    // inside a longer entry fails a boundary test and the search goes on behind it.
    while ((at = etags.find(etag, at)) != std::string::npos) {
        // The slash admits the W/ in front of a weak tag.
        const bool startOk = at == 0 || etags[at - 1] == ' ' || etags[at - 1] == ',' || etags[at - 1] == '/';
        const std::size_t end = at + etag.size();
        const bool endOk = end == etags.size() || etags[end] == ',' || etags[end] == ' ';
        if (startOk && endOk)
            return true;
        at = end;
    }
    return false;
}

// Builds the part of the answer that stored, held and duplicate reports share; submit adds the
// status. Only a newly stored report gets a standing.
nlohmann::json Placement(const std::string& resultLine, const SubmitAnswer& answer, int64_t id)
{
    nlohmann::json body = {{"id", id}, {"result", ToUtf8(resultLine)}};
    // JSON null stands for "no rank", so a client cannot take 0 for a place in the table.
    body["rank"] = answer.rank > 0 ? nlohmann::json(answer.rank) : nlohmann::json();
    body["rows"] = answer.publication ? answer.publication->ranking().size() : 0;
    // How this run stands: among its processor's published reports, and
    // among the processors' medians.
    if (answer.outcome.status == SubmitStatus::Stored) {
        nlohmann::json standing = nlohmann::json::object();
        const SubmitOutcome& outcome = answer.outcome;
        standing["processorOtherReports"] = outcome.processorOthers;
        // Null when the processor has no other reports, which also avoids dividing by zero. The
        // division drops the fraction: faster than 2 of 3 gives 66.
        standing["fasterThanProcessorPercent"] =
            outcome.processorOthers > 0 ? nlohmann::json(outcome.processorSlower * 100 / outcome.processorOthers)
                                        : nlohmann::json();
        // The answer may come without a publication. The comparison among processors is then left
        // out, while the figures from the outcome remain.
        if (answer.publication) {
            const auto [others, slower] = AmongProcessors(answer.label, answer.fpsTenths, *answer.publication);
            standing["otherProcessors"] = others;
            standing["fasterThanProcessorsPercent"] = others > 0 ? nlohmann::json(slower * 100 / others)
                                                                 : nlohmann::json();
        }
        standing["processor"] = ProcessorPath(MachineProcessor(answer.label));
        body["standing"] = std::move(standing);
    }
    // The report's page, for the front ends to show; only once it is published.
    if (answer.outcome.published)
        body["page"] = ReportPath(id);
    return body;
}

} // namespace

// The worker and the readers are held by reference and must outlive this object. The readme is
// wrapped once, so that replies share its text.
Routes::Routes(StorageWorker& worker, StorageReaders& readers, std::string readme, std::string key)
    : worker_(worker), readers_(readers), readme_(std::make_shared<const std::string>(std::move(readme))),
      key_(std::move(key))
{
}

// What the matching row found out about one request. It refers to the request, and `path` and
// `query` are views into its target, so it must not outlive the handler's call; whatever answers
// later copies the request, id or label it needs.
struct Routes::Asked {
    const Request& request;
    std::string_view path;
    std::string_view query;
    bool html = false; // the client asks for HTML first
    int64_t id = 0;    // of a pattern with an id
    std::string label; // of a pattern with a label, decoded

    // What a page's answer is kept under with the publication.
    std::string key() const;
};

// "/reports/{id}" is prefix "/reports/" and an id; "/reports/{id}.txt" has
// the suffix ".txt" too; "/machines/{label}" is the prefix and a label to its
// end, percent-encoded.
struct Routes::Row {
    enum class Shape { Exact, Id, Label };
    Shape shape;
    std::string_view prefix;  // the whole path, for Shape::Exact
    std::string_view suffix;  // after the id
    std::string_view methods; // as the Allow header lists them
    void (Routes::*handler)(const Asked&, Done);

    // Whether `path` is this row's, and what it names into `asked`.
    bool matches(std::string_view path, Asked& asked) const
    {
        // May write into `asked` even without a match: a failed Id row leaves its id behind. That
        // does no harm, since the next Id row overwrites it and handlers of other shapes do not
        // read it.
        switch (shape) {
        case Shape::Exact:
            return path == prefix;
        case Shape::Id:
            asked.id = IdOfPath(path, prefix, suffix);
            // IdOfPath's result counts as an id only above 0; anything else means that the path is
            // not this row's.
            return asked.id > 0;
        case Shape::Label:
            if (std::optional<std::string> label = LabelOfPath(path, prefix)) {
                asked.label = std::move(*label);
                return true;
            }
            return false;
        }
        return false;
    }

    // Compares whole names, so a method that is merely part of a listed one does not pass.
    bool answers(std::string_view method) const
    {
        // "GET, HEAD": whole names between the ", ".
        for (std::string_view rest = methods; !rest.empty();) {
            // With "GET, HEAD" the first turn compares "GET", then drops five characters and
            // compares "HEAD". For the last name `comma` is npos and substr takes all that is
            // left.
            const std::size_t comma = rest.find(", ");
            if (rest.substr(0, comma) == method)
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 2);
        }
        return false;
    }
};

// The rows are tried from top to bottom and the first whose path matches decides, even when its
// methods do not fit. A second row for the same path would thus never be reached: one that should
// answer both GET and POST needs a single row and handler. The array is static because the span
// returned only points to it.
std::span<const Routes::Row> Routes::Table()
{
    using Shape = Row::Shape;
    constexpr std::string_view Get = "GET, HEAD";
    constexpr std::string_view Post = "POST";
    static const Row rows[] = {
        {Shape::Exact, "/reports", {}, Post, &Routes::submission},
        {Shape::Exact, "/Results.txt", {}, Get, &Routes::resultsText},
        {Shape::Exact, "/Readme.txt", {}, Get, &Routes::readmeText},
        {Shape::Exact, "/favicon.svg", {}, Get, &Routes::favicon},
        {Shape::Exact, "/api/results", {}, Get, &Routes::resultsJson},
        {Shape::Exact, "/", {}, Get, &Routes::rankingPage},
        {Shape::Exact, "/api/machines", {}, Get, &Routes::rankingJson},
        {Shape::Exact, "/api/processors", {}, Get, &Routes::processorsJson},
        {Shape::Exact, "/compare", {}, Get, &Routes::compare},
        {Shape::Id, ReportsPrefix, {}, Get, &Routes::report},
        {Shape::Id, ReportsPrefix, ".txt", Get, &Routes::reportFile},
        {Shape::Id, ReportsApiPrefix, {}, Get, &Routes::reportJson},
        {Shape::Label, MachinesPrefix, {}, Get, &Routes::machinePage},
        {Shape::Label, MachinesApiPrefix, {}, Get, &Routes::machineJson},
        {Shape::Label, ProcessorsPrefix, {}, Get, &Routes::processorPage},
        {Shape::Label, MachineCardsPrefix, {}, Get, &Routes::machineCard},
        {Shape::Label, ProcessorCardsPrefix, {}, Get, &Routes::processorCard},
        {Shape::Id, ReportCardsPrefix, ".png", Get, &Routes::reportCard},
        {Shape::Label, ProcessorsApiPrefix, {}, Get, &Routes::processorJson},
    };
    return rows;
}

// The function returned captures `this`, so the Routes object must live as long as whoever calls
// it.
Handler Routes::handler()
{
    return [this](const Request& request, std::function<void(Reply)> done) { answer(request, std::move(done)); };
}

// Finds the row for a request and runs its handler. An unknown path gives 404, a known path with
// another method 405. HEAD runs the same handler as GET, and nothing here drops the body.
void Routes::answer(const Request& request, std::function<void(Reply)> done)
{
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    // "/compare?m=A" gives path "/compare" and query "m=A". Without a question mark substr takes
    // the whole target as the path and the query stays empty. Id and label are filled in by the
    // row that matches.
    Asked asked{request,
                target.substr(0, question),
                question == std::string_view::npos ? std::string_view() : target.substr(question + 1),
                false,
                0,
                {}};
    for (const Row& row : Table()) {
        if (!row.matches(asked.path, asked))
            continue;
        if (!row.answers(request.method))
            return done(MethodNotAllowed(std::string(row.methods)));
        // Set only once a row has matched, and before the handler runs, because Asked::key reads
        // it.
        asked.html = WantsHtml(request);
        return (this->*row.handler)(asked, std::move(done));
    }
    done(NotFound(request, "there is nothing at this address"));
}

void Routes::submission(const Asked& asked, Done done) { submit(asked.request, std::move(done)); }

void Routes::resultsText(const Asked& asked, Done done) { done(results(asked.request)); }

void Routes::readmeText(const Asked&, Done done) { done({200, TextType, readme_, {}}); }

void Routes::favicon(const Asked&, Done done)
{
    // Made at the first request and shared by all later ones. The icon is fixed in the program, so
    // browsers may keep it for a day without asking.
    static const auto icon = std::make_shared<const std::string>(Favicon);
    done({200, "image/svg+xml", icon, {{"Cache-Control", "max-age=86400"}}});
}

void Routes::resultsJson(const Asked&, Done done)
{
    // The JSON comes ready-made with the publication. "no-cache" lets a client store it but makes
    // it ask again before each use, so a new publication shows at once.
    done({200, JsonType, worker_.publication()->json(), {{"Cache-Control", "no-cache"}}});
}

// Uses the whole target with its query, so another page, sort or format has an entry of its own.
// The first letter keeps answers to clients that ask for HTML apart from the rest; cards use "c"
// in its place.
std::string Routes::Asked::key() const { return (html ? "h" : "j") + request.target; }

// On true the request has already been answered and the caller must return without touching `done`
// again. It is taken by reference so that after a miss the caller still has it to use.
bool Routes::fromCache(const Publication& publication, const std::string& key, Done& done) const
{
    if (const std::shared_ptr<const CachedAnswer> cached = publication.cached(key)) {
        done(FromCache(*cached));
        return true;
    }
    return false;
}

void Routes::rankingPage(const Asked& asked, Done done) { rankingAnswer(asked, false, std::move(done)); }

void Routes::rankingJson(const Asked& asked, Done done) { rankingAnswer(asked, true, std::move(done)); }

// Works from the publication alone, so it can answer at once without a reader.
void Routes::processorsJson(const Asked& asked, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    const std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    const RankingQuery ranking = ParseRankingQuery(asked.query);
    Reply reply = Json(ProcessorRankingJson(*publication, ranking, publication->processorSlice(ranking)));
    Keep(*publication, key, reply);
    reply.headers.emplace_back("Cache-Control", "no-cache");
    done(std::move(reply));
}

void Routes::processorPage(const Asked& asked, Done done) { processorAnswer(asked, false, std::move(done)); }

void Routes::processorJson(const Asked& asked, Done done) { processorAnswer(asked, true, std::move(done)); }

// Serves the page, the JSON and the CSV of one processor. Unknown names are turned away from the
// publication in memory, which spares a storage read; only known ones go on to fromStorage.
void Routes::processorAnswer(const Asked& asked, bool json, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    const Request& request = asked.request;
    const std::string& processor = asked.label;
    if (!publication->processor(processor))
        return done(NotFound(request, "no processor of this name has published reports"));
    const bool csv = AsksCsv(asked.query);
    // Runs later on a reader, when `asked` is gone, so the name and the request are captured as
    // copies.
    fromStorage(
        request, std::move(key), publication,
        [processor, json, csv, request](Storage& storage, const Publication& shown) {
        const auto machines = ProcessorReports(storage, processor);
        // Storage is read later than the publication was taken, so the reports can be gone by now
        // although the processor was found above.
        if (machines.empty())
            return NotFound(request, "no processor of this name has published reports");
        if (csv) {
            // The CSV is one flat list with the machines one after another; it is newest first
            // within a machine, not over the whole file.
            std::vector<ReportFacts> all;
            for (const auto& [label, reports] : machines)
                all.insert(all.end(), reports.begin(), reports.end());
            return Csv(ReportsCsv(all), "tachyra-processor");
        }
        const ProcessorPageFigures figures = ProcessorPageFiguresOf(processor, machines, shown);
        return json ? Json(ProcessorJson(shown, figures)) : Page(ProcessorPage(shown, figures));
        },
        std::move(done));
}

// One path for three answers: the machines as JSON, the machines as a page and the processors as a
// page. All come from the publication in memory.
void Routes::rankingAnswer(const Asked& asked, bool json, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    const std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    RankingQuery ranking = ParseRankingQuery(asked.query);
    // The site's first page ranks processors unless asked for machines; the
    // machines' JSON stays at its address.
    ranking.machines = ranking.machines || json;
    // `json` is asked first and has already forced `machines`, so the JSON always holds machines,
    // whatever view the query names.
    Reply reply = json ? Json(RankingJson(*publication, ranking, publication->slice(ranking)))
                  : ranking.machines
                      ? Page(RankingPage(*publication, ranking, publication->slice(ranking)))
                      : Page(ProcessorRankingPage(*publication, ranking, publication->processorSlice(ranking)));
    // Kept before the header is added and the reply moved away; after the move there would be no
    // body left to keep.
    Keep(*publication, key, reply);
    reply.headers.emplace_back("Cache-Control", "no-cache");
    done(std::move(reply));
}

void Routes::compare(const Asked& asked, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    const std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    // Pointers into the publication, valid because `publication` is held until the page is made.
    std::vector<const TableRow*> chosen;
    // Takes the machines in the order of the query. Unknown names and repeats use up no place:
    // m=A&m=B&m=A compares A and B. Once MostCompared are chosen the rest is ignored without an
    // error.
    for (const auto& [name, value] : QueryValues(asked.query))
        if (name == "m" && chosen.size() < MostCompared)
            if (const TableRow* row = publication->machine(value);
                row && std::find(chosen.begin(), chosen.end(), row) == chosen.end())
                chosen.push_back(row);
    Reply reply = Page(ComparePage(*publication, chosen));
    Keep(*publication, key, reply);
    done(std::move(reply));
}

// The raw report: at NAME.txt for everyone, at its page's address for
// whoever does not ask for HTML (scripts and peers read it there).
void Routes::report(const Asked& asked, Done done)
{
    // The same address serves the report's text or its page, depending on whether Accept names
    // text/html.
    if (!asked.html)
        return rawReport(asked.request, asked.id, false, std::move(done));
    reportAnswer(asked, false, std::move(done));
}

void Routes::reportFile(const Asked& asked, Done done) { rawReport(asked.request, asked.id, true, std::move(done)); }

void Routes::reportJson(const Asked& asked, Done done) { reportAnswer(asked, true, std::move(done)); }

// Sends the report's bytes without going through the publication's cache. `asFile` adds the header
// that makes a browser save the text under a name with the report's id.
void Routes::rawReport(const Request& request, int64_t id, bool asFile, Done done)
{
    readers_.readReport(id, [done, request, id, asFile](std::optional<std::string> bytes, bool failed) {
        // `failed` has to be asked before `bytes`: a failed read has no bytes either, and would
        // otherwise be reported as a report that does not exist.
        if (failed)
            return done(Unavailable(request));
        if (!bytes)
            return done(NotFound(request, "no such report"));
        Reply reply{200, TextType, std::make_shared<const std::string>(std::move(*bytes)), {{"Vary", "Accept"}}};
        if (asFile)
            reply.headers.emplace_back("Content-Disposition",
                                       "attachment; filename=\"tachyra-report-" + std::to_string(id) + ".txt\"");
        done(std::move(reply));
    });
}

namespace {

// The card draws a single bar for each bin, so marked and unmarked runs are added up: a bin with 3
// unmarked and 2 marked gives 5.
std::vector<std::size_t> BarsOf(const MachineFigures& figures)
{
    std::vector<std::size_t> bars;
    for (const HistogramBin& bin : figures.histogram)
        bars.push_back(bin.unmarked + bin.marked);
    return bars;
}

} // namespace

// The common path of the three kinds of card: `make` collects the texts and bars on a reader, then
// the picture is drawn there and kept. A card is thus usually drawn once per publication and
// address, however often it is embedded. `make` returns nothing when there is no published report,
// which becomes a 404.
void Routes::card(const Asked& asked, std::function<std::optional<CardText>(Storage&, const Publication&)> make, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    std::string key = "c" + asked.request.target;
    if (fromCache(*publication, key, done))
        return;
    const Request& request = asked.request;
    fromStorage(
        request, std::move(key), publication,
        [make = std::move(make), request](Storage& storage, const Publication& shown) {
        const std::optional<CardText> text = make(storage, shown);
        if (!text)
            return NotFound(request, "nothing of this name has published reports");
        std::optional<std::string> png = CardPng(*text);
        // A 500 is not kept, so the next request tries to draw the card again.
        if (!png)
            return Failure(request, 500, "failed", "Failed", "the card could not be drawn");
        return Reply{200, "image/png", std::make_shared<const std::string>(std::move(*png)), {}};
        },
        std::move(done));
}

void Routes::machineCard(const Asked& asked, Done done)
{
    const std::string label = asked.label;
    card(
        asked,
        [label](Storage& storage, const Publication& shown) -> std::optional<CardText> {
            const TableRow* row = shown.machine(label);
            // A machine missing from the publication gets an empty list without a read, so the one
            // test below covers both cases, and rankOfRow further down gets a row that is not
            // null.
            const std::vector<ReportFacts> reports = row ? storage.machineReports(label) : std::vector<ReportFacts>();
            if (reports.empty())
                return std::nullopt;
            const MachineFigures figures = FiguresOf(label, reports);
            return CardText{"Machine",
                            ToUtf8(label),
                            FrameRateText(figures.medianTenths, 1) + " fps",
                            {"median of " + Count(figures.reports, "report", "reports"),
                             "rank " + std::to_string(shown.rankOfRow(row)) + " of " +
                                 std::to_string(shown.ranking().size()) + " machines"},
                            BarsOf(figures)};
        },
        std::move(done));
}

// The rate, the percentiles, the counts and the rank come from the publication's row; storage is
// read only for the bars.
void Routes::processorCard(const Asked& asked, Done done)
{
    const std::string processor = asked.label;
    card(
        asked,
        [processor](Storage& storage, const Publication& shown) -> std::optional<CardText> {
            const ProcessorRow* row = shown.processor(processor);
            if (!row)
                return std::nullopt;
            std::vector<ReportFacts> all;
            for (const auto& [label, reports] : ProcessorReports(storage, processor))
                all.insert(all.end(), reports.begin(), reports.end());
            if (all.empty())
                return std::nullopt;
            // Joining the machines' lists leaves them newest first only within each machine.
            // Sorting gives FiguresOf one list in the same order as it gets for a single machine.
            std::sort(all.begin(), all.end(),
                      [](const ReportFacts& a, const ReportFacts& b) { return a.receivedMs > b.receivedMs; });
            const ProcessorSummary& f = row->figures;
            return CardText{"Processor",
                            row->name,
                            FrameRateText(f.medianTenths, 1) + " fps",
                            {"p10 " + FrameRateText(f.p10Tenths, 1) + " to p90 " + FrameRateText(f.p90Tenths, 1) + " fps",
                             Count(static_cast<std::size_t>(f.reports), "report", "reports") + " of " +
                                 Count(static_cast<std::size_t>(f.machines), "machine", "machines"),
                             "rank " + std::to_string(shown.processors().rankOf(*row)) + " of " +
                                 std::to_string(shown.processors().byMedian.size()) + " processors"},
                            BarsOf(FiguresOf(processor, all))};
        },
        std::move(done));
}

void Routes::reportCard(const Asked& asked, Done done)
{
    const int64_t id = asked.id;
    card(
        asked,
        [id](Storage& storage, const Publication&) -> std::optional<CardText> {
            // Asks for published reports only, so a held report has no card, just like an unknown
            // id.
            const std::optional<ReportFacts> report = storage.publishedReport(id);
            if (!report)
                return std::nullopt;
            // A single report has no distribution, hence the empty bars. The encoder's line is an
            // empty text when the report has none.
            return CardText{"Report " + std::to_string(id),
                            ToUtf8(report->label),
                            FrameRateText(report->fpsTenths, 1) + " fps",
                            {"verified on receipt, " + DateTimeText(report->receivedMs),
                             report->encoderVersion.empty() ? std::string() : ToUtf8(report->encoderVersion)},
                            {}};
        },
        std::move(done));
}

void Routes::machinePage(const Asked& asked, Done done) { machineAnswer(asked, false, std::move(done)); }

void Routes::machineJson(const Asked& asked, Done done) { machineAnswer(asked, true, std::move(done)); }

// Built like processorAnswer: cache, then a check in memory, then storage. The page number shapes
// the page and the JSON; the CSV ignores it and holds all reports.
void Routes::machineAnswer(const Asked& asked, bool json, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    const Request& request = asked.request;
    const std::string& label = asked.label;
    if (!publication->machine(label))
        return done(NotFound(request, "no machine of this name has published reports"));
    const std::size_t page = PageOfQuery(asked.query);
    const bool csv = AsksCsv(asked.query);
    fromStorage(
        request, std::move(key), publication,
        [label, page, json, csv, request](Storage& storage, const Publication& shown) {
        const std::vector<ReportFacts> reports = storage.machineReports(label);
        if (reports.empty())
            return NotFound(request, "no machine of this name has published reports");
        if (csv)
            return Csv(ReportsCsv(reports), "tachyra-machine");
        // The figures need every report, so the full list is read even though `page` selects a
        // part of it for display.
        const MachineFigures figures = FiguresOf(label, reports);
        return json ? Json(MachineJson(shown, figures, reports, page)) : Page(MachinePage(shown, figures, reports, page));
        },
        std::move(done));
}

// A report's page, or its JSON.
void Routes::reportAnswer(const Asked& asked, bool json, Done done)
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    std::string key = asked.key();
    if (fromCache(*publication, key, done))
        return;
    const Request& request = asked.request;
    const int64_t id = asked.id;
    // There is no check in memory beforehand, as for machines and processors; whether the id is
    // published is settled by the read itself.
    fromStorage(
        request, std::move(key), publication,
        [id, json, request](Storage& storage, const Publication& shown) {
        const std::optional<ReportFacts> report = storage.publishedReport(id);
        if (!report)
            return NotFound(request, "no such report");
        // Gathers the rates of all the processor's machines. The report itself is not filtered
        // out, so its own rate can be among them.
        std::vector<int64_t> processorRates;
        for (const auto& [label, reports] : ProcessorReports(storage, MachineProcessor(report->label)))
            for (const ReportFacts& other : reports)
                processorRates.push_back(other.fpsTenths);
        const ReportStanding standing = StandingOf(*report, storage.machineReports(report->label), processorRates, shown);
        return json ? Json(ReportJson(*report, standing)) : Page(ReportPage(shown, *report, standing));
        },
        std::move(done));
}

// Runs `make` on a reader and answers with its reply. The publication is passed along and held, so
// that the figures, the cache entry and the earlier lookup all belong to the same one, even if a
// newer one appears while the read waits.
void Routes::fromStorage(const Request& request, std::string key, std::shared_ptr<const Publication> publication,
                         std::function<Reply(Storage&, const Publication&)> make, std::function<void(Reply)> done)
{
    // `make` throws StorageError before anything is answered; the reader
    // then answers through the second function, as it does when the
    // database is unavailable and the read never runs.
    auto answer = std::make_shared<std::function<void(Reply)>>(std::move(done));
    // Both functions need `done` but only one of them may use it, hence the shared pointer.
    // Everything else is captured by value or moved in, since the caller's request may be gone by
    // the time either runs.
    readers_.read(
        [request, key = std::move(key), publication = std::move(publication), make = std::move(make),
         answer](Storage& storage) {
        Reply reply = make(storage, *publication);
        // Must come before the reply is moved into the answer. The entry goes to the publication
        // held here, not to whichever is current by now.
        Keep(*publication, key, reply);
        reply.headers.emplace_back("Cache-Control", "no-cache");
        (*answer)(std::move(reply));
        },
        [request, answer] { (*answer)(Unavailable(request)); });
}

// Serves the results table with a conditional answer: a client that names the current tag, or a
// date not older than the last change, gets a 304 without the text.
Reply Routes::results(const Request& request) const
{
    const std::shared_ptr<const Publication> publication = worker_.publication();
    Reply reply{
        200,
        TextType,
        publication->resultsText(),
        {{"ETag", publication->etag()}, {"Last-Modified", publication->lastModified()}, {"Cache-Control", "no-cache"}},
        publication->resultsFile()};
    bool notModified = false;
    // If-None-Match takes precedence, as HTTP prescribes: when it is present, If-Modified-Since is
    // not looked at, even if no tag matches.
    if (!request.ifNoneMatch.empty()) {
        notModified = Matches(request.ifNoneMatch, publication->etag());
    } else if (!request.ifModifiedSince.empty()) {
        // A text that is no date, or a date still to come, is ignored.
        const int64_t since = ParseHttpDate(request.ifModifiedSince);
        // Compared in whole seconds, the precision of an HTTP date, with NowMs divided to fit. For
        // a table last changed at second 1000, a date of 1000 gives 304 and one of 999 the full
        // text.
        notModified = since >= 0 && since <= NowMs() / 1000 && publication->lastModifiedSeconds() <= since;
    }
    if (notModified) {
        // A 304 has no body, so both the text and the file are taken away; the tag and the dates
        // stay for the client to refresh its copy.
        reply.status = 304;
        reply.body = nullptr;
        reply.bodyFile = nullptr;
    }
    return reply;
}

// Takes a submission from body to answer: take the form apart, check the report, check the
// conditions, adopt a known label, then hand it to the worker. Each check that fails leaves a
// verdict and a reason, and the steps after it are skipped, but the worker is told in every case.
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
        // The conditions are optional and looked at only beside a report that passed. A report
        // sent by itself is stored with none.
        if (received.accepted && parts.conditions) {
            const CheckedConditions conditions = CheckConditions(*parts.conditions);
            if (conditions.ok) {
                received.report.conditions = conditions.json;
                received.report.marks = conditions.marks;
            } else {
                // Faulty conditions refuse the whole submission, even with an intact report; it is
                // not stored without them.
                received.accepted = false;
                received.verdict = ReportVerdict::Unfit;
                received.reason = conditions.error;
            }
        }
    }
    // A label that differs from a machine's only in case and blanks is that
    // machine's (the report's own bytes keep it as it came).
    if (received.accepted) {
        const std::shared_ptr<const Publication> publication = worker_.publication();
        // Changes only the label under which the report is filed. The result line was made from
        // the label as sent, and is shown to the sender in that form.
        if (const TableRow* row = publication->machineLike(received.report.label))
            received.report.label = row->label;
    }
    // The answer shows the result line and the label's rank; the report itself goes to storage.
    const std::string label = received.report.label;
    // These copies have to be taken before the report is moved into the submission below.
    const std::string resultLine = received.report.resultLine;
    const std::string marks = received.report.marks;
    const bool conditionsKnown = !received.report.conditions.empty();
    // A refused report is submitted too, with the report left empty, so the worker still learns of
    // the sender and the time and can answer with a rate limit or count the attempt.
    Submission submission{request.sender, NowMs(), std::nullopt};
    if (received.accepted)
        submission.report = std::move(received.report);
    const std::string verdict = ReportVerdictText(received.verdict);
    // Gives the verdict alone, or the verdict followed by the details in brackets.
    const std::string reason = received.reason.empty() ? verdict : verdict + " (" + received.reason + ")";
    // The function is called when the worker has decided, so it holds copies of all it shows and
    // nothing of the request.
    worker_.submit(std::move(submission),
                   [done, label, resultLine, verdict, reason, marks, conditionsKnown](SubmitAnswer answer) {
        const auto withConditions = [&](nlohmann::json body) {
            body["conditions"] = conditionsKnown ? "known" : "not known";
            nlohmann::json list = nlohmann::json::array();
            for (const std::string& mark : SplitMarks(marks))
                list.push_back(mark);
            body["marks"] = std::move(list);
            return body;
        };
        // Asked before the outcome is read, since a failed store has no outcome to report. Nothing
        // was stored, so the client may send the same report again, after a minute as the header
        // says.
        if (!answer.failure.empty()) {
            Reply reply = answer.storageFull
                              ? ErrorReply(503, "unavailable", "the server's storage is full; nothing was stored")
                              : ErrorReply(503, "unavailable", "the report could not be stored; nothing was stored");
            reply.headers.emplace_back("Retry-After", "60");
            return done(std::move(reply));
        }
        const SubmitOutcome& outcome = answer.outcome;
        // Every branch must call `done` and there is no default, so a new status without a case of
        // its own would leave the client without an answer.
        switch (outcome.status) {
        case SubmitStatus::RateLimited: {
            // Rounds milliseconds up to whole seconds, so the client does not come back too early:
            // 1500 gives 2, and 0 is raised to 1.
            const int64_t seconds = std::max<int64_t>(1, (outcome.retryAfterMs + 999) / 1000);
            Reply reply = JsonReply(429, {{"status", "rate limited"},
                                          {"message", "too many reports from this address; try again later"},
                                          {"retryAfter", seconds}});
            reply.headers.emplace_back("Retry-After", std::to_string(seconds));
            return done(std::move(reply));
        }
        // The answer for a report that was refused above; verdict and reason are those found
        // before the worker was asked.
        case SubmitStatus::Counted:
            return done(JsonReply(422, {{"status", "rejected"}, {"verdict", verdict}, {"reason", reason}}));
        case SubmitStatus::Deleted:
            return done(JsonReply(422, {{"status", "rejected"},
                                        {"verdict", "deleted"},
                                        {"reason", "deleted by the moderators; it is not taken again"}}));
        case SubmitStatus::Held: {
            // Stored, and in the table once a moderator has looked at it.
            nlohmann::json body = withConditions(Placement(resultLine, answer, outcome.id));
            // The sender is told "accepted" with 202 and the reason for the hold. Placement adds
            // no standing here, as the status is not Stored.
            body["status"] = "accepted";
            body["held"] = "held for review: " + outcome.heldReason;
            return done(JsonReply(202, body));
        }
        case SubmitStatus::Stored: {
            nlohmann::json body = withConditions(Placement(resultLine, answer, outcome.id));
            body["status"] = "accepted";
            Reply reply = JsonReply(201, body);
            // A 201 names the address of what was created; it is the report's page, built from the
            // id that storage gave.
            reply.headers.emplace_back("Location", ReportPath(outcome.id));
            return done(std::move(reply));
        }
        case SubmitStatus::Duplicate: {
            // Sent without conditions and marks, because those at hand describe the body just
            // received and not the report stored earlier.
            nlohmann::json body = Placement(resultLine, answer, outcome.id);
            body["status"] = "duplicate";
            return done(JsonReply(200, body));
        }
        }
    });
}

} // namespace tachyra::server
