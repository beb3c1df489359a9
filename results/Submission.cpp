/*
 * Sends a report to a results server over HTTP and turns the outcome into a SubmitAnswer whose
 * words a user can read. ReadReportToSend loads and checks a report file along with any conditions
 * stored beside it. SubmitReport picks the server and passes on to SubmitReportTo, which posts the
 * report as a form with its conditions or as plain text. ReadSubmitAnswer then sorts the reply by
 * transfer outcome, JSON shape, status word and HTTP code, in that order. KeepConditionsBeside and
 * ConditionsKeptBeside share a small JSON file, tied to one exact report by its SHA-256 digest.
 */
#include "results/Submission.h"

#include "common/Sha256.h"
#include "common/Text.h"
#include "platform/files/FileSystem.h"
#include "report/Report.h"
#include "report/SubmittedConditions.h"
#include "results/ServerChoice.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace tachyra {

namespace {

// A text from the server is fit for a terminal (an escape sequence could
// rewrite the screen) and cut when it runs long.
constexpr std::size_t MostOfAnAnswer = 200;

// A missing field and one of another type both give "", so callers test for empty and need no type
// checks of their own.
std::string Text(const nlohmann::json& answer, const char* field)
{
    const auto at = answer.find(field);
    return at != answer.end() && at->is_string() ? WithoutControls(at->get<std::string>(), MostOfAnAnswer)
                                                 : std::string();
}

// A whole number of the answer; -1 when it has none.
long long Number(const nlohmann::json& answer, const char* field)
{
    // A fraction such as 17.0 is no integer to the JSON library and gives -1 too. Callers test for
    // >= 0 or > 0 before they print a number.
    const auto at = answer.find(field);
    return at != answer.end() && at->is_number_integer() ? at->get<long long>() : -1;
}

// Closes a message that may end in the server's own text: "too old" gains a full stop, "too old."
// keeps its one, and "" stays empty.
std::string Sentence(std::string text)
{
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// What the answer's marks are, in words: "" when it names none.
std::string MarkWords(const nlohmann::json& answer)
{
    // Entries that are no strings, or are empty once cleaned, are skipped, so ["a", 5, "b"] reads
    // "a, b" and a list of nothing usable adds no sentence.
    const auto marks = answer.find("marks");
    if (marks == answer.end() || !marks->is_array())
        return {};
    std::string list;
    for (const nlohmann::json& mark : *marks)
        if (mark.is_string())
            if (const std::string words = WithoutControls(mark.get<std::string>(), MostOfAnAnswer); !words.empty())
                list += (list.empty() ? "" : ", ") + words;
    if (list.empty())
        return {};
    // Each mark is cut by itself, but their number is not, so the joined list is cut again, at 400
    // bytes.
    return " The run is marked (" + list.substr(0, 2 * MostOfAnAnswer) +
           "): the machine's median leaves marked reports out while it has unmarked ones.";
}

// How this run stands among its processor's other reports and among the
// other processors, when the answer says: "" when it does not.
std::string StandingWords(const nlohmann::json& answer)
{
    const auto standing = answer.find("standing");
    if (standing == answer.end() || !standing->is_object())
        return {};
    // Each comparison is added by itself, so an answer that holds one of the two still gives a
    // whole sentence.
    std::vector<std::string> parts;
    const long long reports = Number(*standing, "processorOtherReports");
    const long long amongReports = Number(*standing, "fasterThanProcessorPercent");
    // Zero other reports is a statement of its own, while -1 means the answer does not say and
    // adds nothing. With 4 reports and 75 percent the part reads "faster than 75 % of the 4 other
    // reports of its processor".
    if (reports == 0)
        parts.push_back("the first report of its processor");
    else if (reports > 0 && amongReports >= 0)
        parts.push_back("faster than " + std::to_string(amongReports) + " % of the " + std::to_string(reports) +
                        (reports == 1 ? " other report" : " other reports") + " of its processor");
    const long long processors = Number(*standing, "otherProcessors");
    const long long amongProcessors = Number(*standing, "fasterThanProcessorsPercent");
    if (processors > 0 && amongProcessors >= 0)
        parts.push_back("faster than " + std::to_string(amongProcessors) + " % of the " + std::to_string(processors) +
                        (processors == 1 ? " other processor" : " other processors") + " by their medians");
    if (parts.empty())
        return {};
    std::string text = " This run is " + parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += ", and " + parts[i];
    return text + ".";
}

// "as report 17: 23.9 fps - label. The machine ranks 3 of 12 by its median."
// The rank the server gives is the machine's (its label's median), not the
// run's; the run's own figure is its result line.
std::string Placement(const nlohmann::json& answer)
{
    // The text continues a sentence that the caller has begun, such as "The results server
    // accepted the report", hence the leading blank. The rank branch supplies the full stop; the
    // standing, the marks and the note on conditions follow as sentences of their own.
    std::string text;
    if (const long long id = Number(answer, "id"); id >= 0)
        text += " as report " + std::to_string(id);
    if (const std::string result = Text(answer, "result"); !result.empty())
        text += ": " + result;
    const long long rank = Number(answer, "rank");
    const long long rows = Number(answer, "rows");
    // A missing rank (-1) and a rank of 0 both read as not in the table. The row count is added
    // when it is known: "ranks 3 of 12", else "ranks 3".
    if (rank > 0)
        text += ". The machine ranks " + std::to_string(rank) +
                (rows > 0 ? " of " + std::to_string(rows) : std::string()) + " by the median of its reports.";
    else
        text += ", not in the published table yet.";
    text += StandingWords(answer);
    text += MarkWords(answer);
    if (Text(answer, "conditions") == "not known")
        text += " It went without the run's conditions, so nothing marks it.";
    return text;
}

// "<server>/reports/17" when the answer names the report's page, else "".
std::string PageAddress(const std::string& url, const nlohmann::json& answer)
{
    // The page becomes part of an address shown to the user, so nothing but "/reports/" and digits
    // passes. The prefix has 9 characters, which leaves room for up to 21 digits; "/reports/"
    // alone or "/reports/17/x" gives "".
    const std::string page = Text(answer, "page");
    constexpr std::string_view Prefix = "/reports/";
    if (!page.starts_with(Prefix) || page.size() == Prefix.size() || page.size() > 30 ||
        page.find_first_not_of("0123456789", Prefix.size()) != std::string::npos)
        return {};
    std::string server = url;
    if (server.ends_with("/reports"))
        server.resize(server.size() - std::string_view("/reports").size());
    return server + page;
}

// The answer of a report that was not taken.
SubmitAnswer NotTaken(bool tryLater, bool stopped, std::string words)
{
    SubmitAnswer answer;
    answer.tryLater = tryLater;
    answer.stopped = stopped;
    answer.words = std::move(words);
    return answer;
}

// The answer of a taken report, with " Its page: <address>" when it names one.
SubmitAnswer Taken(std::string words, const std::string& url, const nlohmann::json& answer, bool held = false)
{
    SubmitAnswer taken;
    taken.taken = true;
    taken.words = std::move(words);
    taken.held = held;
    taken.id = Number(answer, "id");
    taken.duplicate = Text(answer, "status") == "duplicate";
    taken.page = PageAddress(url, answer);
    if (!taken.page.empty())
        taken.words += " Its page: " + taken.page;
    return taken;
}

// Why the server holds the report, without its "held for review: " lead.
std::string HeldReason(const nlohmann::json& answer)
{
    // The caller's sentence already says that the report is held for review, so the lead would say
    // it twice. A reason without the lead is kept whole.
    std::string reason = Text(answer, "held");
    constexpr std::string_view Lead = "held for review: ";
    if (reason.starts_with(Lead))
        reason.erase(0, Lead.size());
    return reason;
}

// The failures of a request after which the same request may well get
// through later: the server or the network was away for now.
bool MayGetThroughLater(TransferFault fault)
{
    // The switch has no default label, so that a compiler can warn when a new fault is not sorted
    // here. A fault that is not listed counts as lasting.
    switch (fault) {
    case TransferFault::Resolve:
    case TransferFault::Connect:
    case TransferFault::TimedOut:
    case TransferFault::Broken:
        return true;
    case TransferFault::BadAddress:
    case TransferFault::SecureChannel:
    case TransferFault::Certificate:
    case TransferFault::TooLarge:
    case TransferFault::Setup:
    case TransferFault::Other:
        break;
    }
    return false;
}

} // namespace

std::string ReportsUrl(const std::string& serverOption)
{
    // The same choice as the desktop program's: --server, TACHYRA_SERVER, the
    // settings file, the build's default.
    return ChooseServerHere(serverOption).url + "/reports";
}

SubmitAnswer ReadSubmitAnswer(const std::string& fullUrl, const PostAnswer& answer)
{
    // No part of the user information ("user:password@") is shown, nor goes
    // into the report page's address: the user name alone says who sends.
    const std::string url = WithoutControls(ShownServerAddress(fullUrl));
    // A stop is told before the missing answer is looked at, or the user's own stop would read as
    // a failed transfer.
    if (answer.stopped)
        return NotTaken(false, true, "The sending of the report was stopped.");
    if (!answer.answered)
        return NotTaken(MayGetThroughLater(answer.fault), false,
                        "The report could not be sent to " + url + ": " + WithoutControls(answer.failure, 1000) + ".");
    const std::string http = "HTTP " + std::to_string(answer.status);
    // With exceptions turned off, a body that is no JSON parses to a discarded value, which fails
    // the object test below. A web page from a wrong address therefore ends in the hint to check
    // the address.
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
        return NotTaken(false, false,
                        "The answer from " + url + " (" + http +
                            ") is not a results server's: check the "
                            "address (--server).");

    // The status is read through Text because the last message below shows it to the user as the
    // server sent it.
    const std::string status = Text(body, "status");
    const bool success = answer.status >= 200 && answer.status <= 299;
    // 202: stored, and published once a moderator has looked at it.
    if (success && status == "accepted" && answer.status == 202 && body.contains("held")) {
        // This case has to come before the plain "accepted" one, which would tell of a rank in the
        // table for a report that is not published yet. The field "held" need only be present:
        // without a usable reason the brackets are left out.
        const long long id = Number(body, "id");
        const std::string reason = HeldReason(body);
        return Taken("The results server took the report" +
                         (id >= 0 ? " as report " + std::to_string(id) : std::string()) + " and holds it for review" +
                         (reason.empty() ? std::string() : " (" + reason + ")") +
                         ": it is in the table once a moderator has looked at it.",
                     url, body, true);
    }
    if (success && status == "accepted")
        return Taken("The results server accepted the report" + Placement(body), url, body);
    if (success && status == "duplicate")
        return Taken("The results server has this report already" + Placement(body), url, body);
    // A rejection is final whatever the HTTP code, so it is tested before the codes and is not
    // marked for a later try. The verdict stands in when the answer gives no reason.
    if (status == "rejected") {
        const std::string reason = Text(body, "reason");
        return NotTaken(
            false, false,
            Sentence("The results server rejected the report: " + (reason.empty() ? Text(body, "verdict") : reason)));
    }
    // The wait comes from the body first and from the Retry-After text second. That text may also
    // be a date, so it is used when it is all digits. Fewer than 10 of them, at most 999999999,
    // keep std::stoll from throwing. Without either, the message names no time.
    if (answer.status == 429) {
        long long seconds = Number(body, "retryAfter");
        if (seconds < 0 && !answer.retryAfter.empty() &&
            answer.retryAfter.find_first_not_of("0123456789") == std::string::npos && answer.retryAfter.size() < 10)
            seconds = std::stoll(answer.retryAfter);
        return NotTaken(true, false,
                        "The results server takes no more reports from this address for now" +
                            (seconds >= 0 ? ": try again in " + std::to_string(seconds) + " seconds." : std::string(".")));
    }
    // The codes left over may carry a message; it is added after a colon, and Sentence sees to the
    // full stop.
    const std::string message = Text(body, "message");
    if (answer.status == 413)
        return NotTaken(false, false,
                        Sentence("The results server refused the report as too large" +
                                 (message.empty() ? std::string() : ": " + message)));
    // 503: the server is there but cannot store now (its storage, a restart).
    return NotTaken(answer.status == 503, false,
                    Sentence("The results server did not take the report (" + http + ", " + status + ")" +
                             (message.empty() ? std::string() : ": " + message)));
}

SubmitAnswer SubmitReport(const std::string& serverOption, std::string_view report, const std::string& conditions,
                          const std::function<bool()>& shouldStop)
{
    return SubmitReportTo(ChooseServerHere(serverOption).url, report, conditions, shouldStop);
}

SubmitAnswer SubmitReportTo(const std::string& serverUrl, std::string_view report, const std::string& conditions,
                            const std::function<bool()>& shouldStop)
{
    // ReadSubmitAnswer gets this same address, and PageAddress relies on its "/reports" ending.
    const std::string url = serverUrl + "/reports";
    DownloadLimits limits;
    limits.maxBytes = MostAnswerBytes;
    if (!conditions.empty()) {
        // The server's cap is on the whole body: a report that would take
        // the form past it goes alone, without its conditions.
        const auto [body, type] = ReportWithConditions(report, conditions);
        // The size compared is that of the whole form. A report of 65500 bytes is within the 65536
        // allowed but leaves 36 for the boundaries, part headers and conditions, so it falls
        // through to the plain post below.
        if (body.size() <= MostSubmittedReportBytes)
            return ReadSubmitAnswer(url, PostToUrl(url, body, type, limits, shouldStop));
    }
    return ReadSubmitAnswer(url, PostToUrl(url, report, "text/plain", limits, shouldStop));
}

std::pair<std::string, std::string> ReportWithConditions(std::string_view report, const std::string& conditions)
{
    // The parts go in unescaped, so a boundary found inside one would end that part early. Both
    // texts are searched, and the number goes up (-1, -2 and so on) until neither holds the
    // boundary.
    std::string boundary = "tachyra-report-and-conditions";
    for (int n = 1; report.find(boundary) != std::string_view::npos || conditions.find(boundary) != std::string::npos;
         ++n)
        boundary = "tachyra-report-and-conditions-" + std::to_string(n);
    // The empty line after the headers starts the part's content. The line break before the next
    // boundary belongs to the boundary, so the server gets the report's bytes unchanged and their
    // digest still fits.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                       std::string(tachyra::conditions::ReportPart) +
                       "\"; filename=\"report.txt\"\r\nContent-Type: text/plain\r\n\r\n";
    body += report;
    body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            std::string(tachyra::conditions::ConditionsPart) + "\"\r\nContent-Type: application/json\r\n\r\n" +
            conditions + "\r\n--" + boundary + "--\r\n";
    return {body, "multipart/form-data; boundary=" + boundary};
}

std::string WhyNoReportToSend(std::string_view bytes)
{
    // The reasons are worded to follow "is no report: " in ReadReportToSend.
    if (bytes.empty())
        return "the file is empty";
    const VerificationLine line = FindVerificationLine(bytes);
    if (!line.found)
        return "it has no \"" + std::string(VerificationLinePrefix) + "\" line, which a report ends with";
    // Text after the verification line is refused here, before anything is sent.
    if (!line.last)
        return "lines follow its \"" + std::string(VerificationLinePrefix) + "\" line, which a report ends with";
    return {};
}

ReportToSend ReadReportToSend(const std::string& path)
{
    // The size limit is given to the read itself, so an oversized file comes back as a failed
    // read. Comparing the reason with LargerThanText tells that case from others, such as a file
    // that is not there, and adds the explanation to it alone.
    const RegularFileRead read = ReadRegularFile(path, Links::Follow, MostSubmittedReportBytes);
    if (!read.ok)
        return {
            {},
            "cannot be read: " + read.reason +
                (read.reason == LargerThanText(MostSubmittedReportBytes) ? ", more than the results server takes" : ""),
            {}};
    if (const std::string why = WhyNoReportToSend(read.bytes); !why.empty())
        return {{}, "is no report: " + why, {}};
    // Conditions that are absent or do not match come back as "" and do not hold the report up: it
    // is then sent as plain text.
    std::string conditions = ConditionsKeptBeside(path, read.bytes);
    return {read.bytes, {}, std::move(conditions)};
}

namespace {

// The conditions file is small: the conditions the run sends and a digest.
constexpr std::uint64_t MostConditionsFileBytes = 16 * 1024;
// The writer and the reader below share these names. Once one is changed, files kept earlier read
// as having no conditions.
constexpr const char* ReportDigestField = "report_sha256";
constexpr const char* ConditionsField = "conditions";

} // namespace

std::string ConditionsPathBeside(const std::string& reportPath)
{
    // "run.txt" gives "run.conditions.json". Another ending stays in the name, so "run.log" gives
    // "run.log.conditions.json"; the comparison is case-sensitive.
    const std::string_view extension = ".txt";
    const std::string stem =
        reportPath.ends_with(extension) ? reportPath.substr(0, reportPath.size() - extension.size()) : reportPath;
    return stem + ".conditions.json";
}

bool KeepConditionsBeside(const std::string& reportPath, std::string_view report, const std::string& conditions)
{
    // The conditions are stored as a JSON object inside the file, not as quoted text, so anything
    // that does not parse to an object is refused before a file is written.
    const nlohmann::json parsed = nlohmann::json::parse(conditions, nullptr, false);
    if (!parsed.is_object())
        return false;
    nlohmann::json kept = nlohmann::json::object();
    kept[ReportDigestField] = Sha256Hex(report);
    kept[ConditionsField] = parsed;
    const std::string bytes = kept.dump(2) + "\n";
    // The reader uses the same limit, so a larger file would be written but never read back.
    if (bytes.size() > MostConditionsFileBytes)
        return false;
    return WriteFileReplacing(ConditionsPathBeside(reportPath), bytes).ok();
}

std::string ConditionsKeptBeside(const std::string& reportPath, std::string_view report)
{
    const RegularFileRead read =
        ReadRegularFile(ConditionsPathBeside(reportPath), Links::Follow, MostConditionsFileBytes);
    if (!read.ok)
        return {};
    const nlohmann::json kept = nlohmann::json::parse(read.bytes, nullptr, false);
    // The order matters: operator[] on a const JSON value requires the key to exist, so contains()
    // has to come first, and the type tests come before get().
    if (!kept.is_object() || !kept.contains(ReportDigestField) || !kept[ReportDigestField].is_string() ||
        !kept.contains(ConditionsField) || !kept[ConditionsField].is_object())
        return {};
    // A report edited or overwritten since has another digest, and its old conditions would
    // describe a different run.
    if (kept[ReportDigestField].get<std::string>() != Sha256Hex(report))
        return {};
    // The text is written anew without blanks, so it can differ from what KeepConditionsBeside was
    // given while holding the same values.
    return kept[ConditionsField].dump();
}

} // namespace tachyra
