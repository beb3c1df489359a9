#include "site/SitePages.h"

#include "http/WebText.h"
#include "publish/ResultsTable.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tachyra::server {

namespace {

// What a sender wrote (or any stored text), as HTML text or attribute value.
std::string H(const std::string& bytes) { return EscapeForHtml(ToUtf8(bytes)); }

std::string Fps(int64_t tenths) { return FrameRateText(tenths, 1); }

std::string Number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* const Style = R"(<style>
body { font-family: Arial, Helvetica, sans-serif; color: #303030; margin: 1.5em auto; max-width: 64em; padding: 0 1em; }
header { display: flex; align-items: baseline; gap: 1.5em; border-bottom: 1px solid #e0e0e0; padding-bottom: 0.4em; margin-bottom: 1em; }
header a.home { font-weight: bold; font-size: 1.3em; color: #303030; }
h1 { font-size: 1.5em; margin: 0.3em 0 0.2em; word-break: break-word; }
h2 { font-size: 1.1em; margin: 1.4em 0 0.4em; }
p.summary, p.note { color: #707070; margin-top: 0; }
form.search { margin: 0.5em 0 1em; }
form.search input[type=search] { font-size: 1em; padding: 0.3em 0.5em; width: 22em; max-width: 60%; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; font-size: 0.85em; color: #707070; border-bottom: 1px solid #d0d0d0; padding: 0.3em; white-space: nowrap; }
th a { color: #707070; }
th.sorted a { color: #303030; }
td { padding: 0.25em 0.3em; border-bottom: 1px solid #f0f0f0; font-size: 0.9em; vertical-align: middle; }
td.number, th.number { text-align: right; white-space: nowrap; }
td.fps { font-weight: bold; text-align: right; white-space: nowrap; }
td.bar { width: 22%; }
td.bar div { background: #53BBFF; height: 0.9em; }
td.version { color: #606060; font-size: 0.8em; max-width: 16em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
td.date { white-space: nowrap; color: #606060; }
span.mark { background: #fff0c0; color: #705000; border-radius: 3px; padding: 0 0.3em; font-size: 0.85em; white-space: nowrap; }
span.ok { color: #207030; }
dl.figures { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1.2em; margin: 0.5em 0; }
dl.figures dt { color: #707070; }
dl.figures dd { margin: 0; }
nav.pages { margin: 0.8em 0; display: flex; gap: 1em; align-items: baseline; }
div.result { font-size: 1.3em; font-weight: bold; margin: 0.6em 0; word-break: break-word; }
div.empty { background: #f4f8fc; border: 1px solid #d8e4f0; padding: 0.8em 1.2em; }
code { background: #f2f2f2; padding: 0 0.25em; }
svg.histogram { display: block; margin: 0.5em 0; }
a { color: #205080; text-decoration: none; }
a:hover { text-decoration: underline; }
footer { margin-top: 2em; color: #909090; font-size: 0.8em; }
</style>
)";

std::string PagesNav(std::size_t page, std::size_t pages, const std::function<std::string(std::size_t)>& link)
{
    if (pages <= 1)
        return {};
    std::string nav = "<nav class=\"pages\" aria-label=\"Pages\">";
    if (page > 1)
        nav += "<a href=\"" + link(1) + "\">&laquo; First</a><a href=\"" + link(page - 1) +
               "\" rel=\"prev\">&lsaquo; Previous</a>";
    nav += "<span>Page " + std::to_string(page) + " of " + std::to_string(pages) + "</span>";
    if (page < pages)
        nav += "<a href=\"" + link(page + 1) + "\" rel=\"next\">Next &rsaquo;</a><a href=\"" + link(pages) +
               "\">Last &raquo;</a>";
    return nav + "</nav>\n";
}

std::string Marks(const std::string& marks)
{
    std::string shown;
    for (const std::string& mark : SplitMarks(marks))
        shown += "<span class=\"mark\">" + H(mark) + "</span> ";
    return shown;
}

} // namespace

std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string PageStart(const PageHead& head)
{
    const std::string title = EscapeForHtml(head.title);
    const std::string description = EscapeForHtml(head.description);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           title +
           "</title>\n"
           "<meta name=\"description\" content=\"" +
           description +
           "\">\n"
           "<meta property=\"og:type\" content=\"website\">\n"
           "<meta property=\"og:site_name\" content=\"Tachyra results\">\n"
           "<meta property=\"og:title\" content=\"" +
           title +
           "\">\n"
           "<meta property=\"og:description\" content=\"" +
           description +
           "\">\n"
           "<meta name=\"twitter:card\" content=\"summary\">\n"
           "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n" +
           Style +
           "</head>\n<body>\n<header><a class=\"home\" href=\"/\">Tachyra results</a>"
           "<a href=\"/\">Ranking</a><a href=\"/Results.txt\">Results.txt</a><a href=\"/api/machines\">JSON</a></header>\n";
}

std::string PageEnd()
{
    return "<footer>Every report here was verified on receipt; the run conditions beside it are what its sender "
           "gave.</footer>\n</body>\n</html>\n";
}

std::string ErrorPage(unsigned status, const std::string& title, const std::string& message)
{
    // The JSON's message, as a sentence.
    std::string sentence = message;
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    if (!sentence.empty() && sentence.back() != '.')
        sentence += '.';
    return PageStart({title + " - Tachyra results", sentence}) + "<h1>" + EscapeForHtml(title) + "</h1>\n<p>" +
           EscapeForHtml(sentence) + "</p>\n<p>HTTP " + std::to_string(status) +
           ". Back to <a href=\"/\">the ranking</a>.</p>\n" + PageEnd();
}

std::string HistogramSvg(const MachineFigures& figures)
{
    constexpr int Width = 420, Height = 110, Base = 90, Top = 8;
    std::size_t tallest = 1;
    for (const HistogramBin& bin : figures.histogram)
        tallest = std::max(tallest, bin.unmarked + bin.marked);
    const double slot =
        static_cast<double>(Width) / static_cast<double>(std::max<std::size_t>(1, figures.histogram.size()));
    std::string svg = "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) +
                      "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 " + std::to_string(Width) + " " +
                      std::to_string(Height) + "\" role=\"img\" aria-label=\"" +
                      EscapeForHtml("Frame rates of " + ToUtf8(figures.label) + "'s reports") + "\">\n";
    const auto height = [&](std::size_t count) {
        return static_cast<double>(Base - Top) * static_cast<double>(count) / static_cast<double>(tallest);
    };
    for (std::size_t i = 0; i < figures.histogram.size(); ++i) {
        const HistogramBin& bin = figures.histogram[i];
        const double x = slot * static_cast<double>(i) + 1;
        const double w = std::max(1.0, slot - 2);
        const double unmarked = height(bin.unmarked), marked = height(bin.marked);
        svg += "<g><title>" + Fps(bin.fromTenths) + (bin.toTenths != bin.fromTenths ? " to " + Fps(bin.toTenths) : "") +
               " fps: " + Count(bin.unmarked + bin.marked, "report", "reports") +
               (bin.marked ? ", " + std::to_string(bin.marked) + " marked" : "") + "</title>";
        svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(Base - unmarked, 1) + "\" width=\"" + Number(w, 1) +
               "\" height=\"" + Number(unmarked, 1) + "\" fill=\"#53BBFF\"/>";
        if (bin.marked)
            svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(Base - unmarked - marked, 1) + "\" width=\"" +
                   Number(w, 1) + "\" height=\"" + Number(marked, 1) + "\" fill=\"#E0B040\"/>";
        svg += "</g>\n";
    }
    svg += "<line x1=\"0\" y1=\"" + std::to_string(Base) + "\" x2=\"" + std::to_string(Width) + "\" y2=\"" +
           std::to_string(Base) + "\" stroke=\"#a0a0a0\"/>\n";
    svg += "<text x=\"0\" y=\"" + std::to_string(Height - 4) + "\" font-size=\"11\" fill=\"#606060\">" +
           Fps(figures.minTenths) + " fps</text>\n";
    svg += "<text x=\"" + std::to_string(Width) + "\" y=\"" + std::to_string(Height - 4) +
           "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"end\">" + Fps(figures.maxTenths) + " fps</text>\n";
    return svg + "</svg>\n";
}

std::string MachinePage(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page)
{
    const std::string label = ToUtf8(figures.label);
    const TableRow* row = publication.machine(figures.label);
    std::string html =
        PageStart({label + " - Tachyra results", label + ": median " + Fps(figures.medianTenths) + " fps over " +
                                                     Count(figures.reports, "report", "reports") + " on Tachyra"});
    html += "<h1>" + EscapeForHtml(label) + "</h1>\n<p class=\"summary\">";
    if (row)
        html += "Rank " + std::to_string(publication.rankOfRow(row)) + " of " +
                std::to_string(publication.ranking().size()) + " machines by median. ";
    html += "As JSON: <a href=\"" + MachineApiPath(figures.label) + "\">" +
            EscapeForHtml(MachineApiPath(figures.label)) + "</a></p>\n";
    html += "<dl class=\"figures\">\n";
    html += "<dt>Median</dt><dd><b>" + Fps(figures.medianTenths) + " fps</b>" +
            (figures.medianOfUnmarked
                 ? " (of the " + Count(figures.medianOf, "unmarked report", "unmarked reports") +
                       (figures.medianOf < figures.unmarked ? ", a sender's first of the day each" : "") +
                       "; marked runs are left out)"
             : figures.medianOf > 0 && figures.medianOf < figures.reports
                 ? " (of " + Count(figures.medianOf, "report", "reports") + ", a sender's first of the day each)"
                 : std::string()) +
            "</dd>\n";
    html += "<dt>Lowest</dt><dd>" + Fps(figures.minTenths) + " fps</dd>\n";
    html += "<dt>Highest</dt><dd>" + Fps(figures.maxTenths) + " fps</dd>\n";
    html += "<dt>Spread</dt><dd>" + Number(figures.spreadPercent, 1) + " % (coefficient of variation)</dd>\n";
    html += "<dt>Reports</dt><dd>" + std::to_string(figures.reports) +
            (figures.reports > figures.unmarked ? ", " + std::to_string(figures.reports - figures.unmarked) + " marked"
                                                : std::string()) +
            "</dd>\n";
    html += "<dt>Encoder versions</dt><dd>";
    for (std::size_t i = 0; i < figures.encoderVersions.size(); ++i)
        html += (i ? "<br>" : "") +
                (figures.encoderVersions[i].empty() ? std::string("(not known)") : H(figures.encoderVersions[i]));
    html += "</dd>\n<dt>First report</dt><dd>" + DateTimeText(figures.firstMs) + "</dd>\n";
    html += "<dt>Latest report</dt><dd>" + DateTimeText(figures.lastMs) + "</dd>\n</dl>\n";
    html += "<h2>Frame rates</h2>\n" + HistogramSvg(figures);

    const std::size_t pages = std::max<std::size_t>(1, (newestFirst.size() + MachinePageSize - 1) / MachinePageSize);
    page = std::clamp<std::size_t>(page, 1, pages);
    const std::string path = MachinePath(figures.label);
    const auto link = [&](std::size_t n) { return n == 1 ? path : path + "?page=" + std::to_string(n); };
    html += "<h2>Reports, newest first</h2>\n" + PagesNav(page, pages, link);
    html += "<table id=\"reports\">\n<thead><tr><th class=\"number\">Report</th><th class=\"number\">fps</th>"
            "<th>Received</th><th>Encoder version</th><th>Marks</th></tr></thead>\n<tbody>\n";
    const std::size_t first = (page - 1) * MachinePageSize;
    for (std::size_t i = first; i < std::min(first + MachinePageSize, newestFirst.size()); ++i) {
        const ReportFacts& report = newestFirst[i];
        html += "<tr><td class=\"number\"><a href=\"" + ReportPath(report.id) + "\">#" + std::to_string(report.id) +
                "</a></td><td class=\"fps\">" + Fps(report.fpsTenths) + "</td><td class=\"date\">" +
                DateTimeText(report.receivedMs) + "</td><td class=\"version\" title=\"" + H(report.encoderVersion) +
                "\">" + H(report.encoderVersion) + "</td><td>" + Marks(report.marks) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n" + PagesNav(page, pages, link);
    return html + PageEnd();
}

std::string ReportPage(const ReportFacts& report, const ReportStanding& standing)
{
    const std::string label = ToUtf8(report.label);
    const std::string result = ToUtf8(report.resultLine);
    std::string html = PageStart(
        {"Report " + std::to_string(report.id) + ": " + Fps(report.fpsTenths) + " fps - " + label + " - Tachyra results",
         result + ", verified on receipt, " + IsoDate(report.receivedMs)});
    html += "<h1>Report " + std::to_string(report.id) + "</h1>\n";
    html += "<div class=\"result\">" + EscapeForHtml(result) + "</div>\n";
    html += "<dl class=\"figures\">\n";
    html += "<dt>Machine</dt><dd><a href=\"" + MachinePath(report.label) + "\">" + EscapeForHtml(label) + "</a></dd>\n";
    html += "<dt>Frame rate</dt><dd><b>" + Fps(report.fpsTenths) + " fps</b></dd>\n";
    html += "<dt>Received</dt><dd>" + DateTimeText(report.receivedMs) + "</dd>\n";
    html += "<dt>Encoder version</dt><dd>" +
            (report.encoderVersion.empty() ? std::string("(not known)") : H(report.encoderVersion)) + "</dd>\n";
    html += "<dt>Check</dt><dd><span class=\"ok\">&#10003; verified on receipt</span>: its verification code matched "
            "when the server received it</dd>\n";
    html += "<dt>Standing</dt><dd>";
    if (const std::optional<int> machine = standing.machinePercent())
        html += "Faster than " + std::to_string(*machine) + " % of this machine's " +
                Count(standing.machineOthers, "other report", "other reports");
    else
        html += "The only report of this machine";
    if (const std::optional<int> machines = standing.machinesPercent())
        html += "; faster than the median of " + std::to_string(*machines) + " % of the " +
                Count(standing.otherMachines, "other machine", "other machines");
    html += ".</dd>\n</dl>\n";

    html += "<h2>Run conditions</h2>\n";
    const std::vector<ConditionRow> rows = ConditionRows(report.conditions);
    if (rows.empty()) {
        html += "<p class=\"note\">Conditions not known: the report came without them (sent by hand, or by an older "
                "program).</p>\n";
    } else {
        html += "<p class=\"note\">As the sender's program measured them; they are not covered by the verification "
                "code. " +
                (report.marks.empty() ? std::string("The run is not marked.") : "Marked: " + Marks(report.marks)) +
                "</p>\n";
        html += "<table id=\"conditions\">\n<tbody>\n";
        for (const ConditionRow& row : rows)
            html += "<tr><td>" + EscapeForHtml(row.name) + "</td><td>" + EscapeForHtml(row.value) + "</td><td>" +
                    (row.mark.empty() ? std::string() : "<span class=\"mark\">" + EscapeForHtml(row.mark) + "</span>") +
                    "</td></tr>\n";
        html += "</tbody>\n</table>\n";
    }
    html += "<h2>Report file</h2>\n<p><a href=\"" + ReportFilePath(report.id) + "\" download=\"tachyra-report-" +
            std::to_string(report.id) + ".txt\">Download the report file</a> (" +
            Count(static_cast<std::size_t>(report.byteCount), "byte", "bytes") +
            "); check it yourself with <code>tachyra-verify</code>. As JSON: <a href=\"/api/reports/" +
            std::to_string(report.id) + "\">/api/reports/" + std::to_string(report.id) + "</a></p>\n";
    return html + PageEnd();
}

std::string ComparePage(const Publication& publication, const std::vector<const TableRow*>& machines)
{
    std::string names;
    for (const TableRow* row : machines)
        names += (names.empty() ? "" : ", ") + ToUtf8(row->label);
    std::string html = PageStart({"Compare - Tachyra results", machines.empty() ? "Machines side by side" : names});
    html += "<h1>Machines side by side</h1>\n";
    if (machines.empty())
        return html +
               "<p>Choose machines with the boxes in <a href=\"/\">the ranking</a> and press "
               "\"Compare chosen\".</p>\n" +
               PageEnd();
    int64_t top = 1;
    for (const TableRow* row : machines)
        top = std::max(top, row->fpsTenths);
    const int64_t first = machines.front()->fpsTenths;
    html += "<table id=\"compare\">\n<thead><tr><th class=\"number\">#</th><th>Machine</th><th class=\"number\">Median "
            "fps</th><th></th><th class=\"number\">Against the first</th><th class=\"number\">Reports</th>"
            "<th>Encoder version</th><th>Latest</th></tr></thead>\n<tbody>\n";
    for (const TableRow* row : machines) {
        const double against =
            first > 0 ? 100.0 * static_cast<double>(row->fpsTenths - first) / static_cast<double>(first) : 0;
        html +=
            "<tr><td class=\"number\">" + std::to_string(publication.rankOfRow(row)) + "</td><td><a href=\"" +
            MachinePath(row->label) + "\">" + H(row->label) + "</a></td><td class=\"fps\">" + Fps(row->fpsTenths) +
            "</td><td class=\"bar\"><div style=\"width:" +
            Number(100.0 * static_cast<double>(row->fpsTenths) / static_cast<double>(top), 1) +
            "%\"></div></td><td class=\"number\">" +
            (row == machines.front() ? std::string("&ndash;") : (against >= 0 ? "+" : "") + Number(against, 1) + " %") +
            "</td><td class=\"number\">" + std::to_string(row->reports) + "</td><td class=\"version\" title=\"" +
            H(row->encoderVersion) + "\">" + H(row->encoderVersion) + "</td><td class=\"date\">" +
            IsoDate(row->latestMs) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n" + PageEnd();
}

} // namespace tachyra::server
