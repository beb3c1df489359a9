/*
 * Builds the site's HTML pages as strings: a machine, a report, machines side by side and errors,
 * with the histogram drawn as inline SVG. Each page starts with PageStart, which writes the head
 * and the site's header and leaves the body open, and finishes with PageEnd, which closes it.
 * Figures and standings arrive ready made; the code here chooses the wording, the links and which
 * rows of a list to show. Text that a sender wrote passes through ToUtf8 and then EscapeForHtml
 * before it is put between tags, while lookups and addresses use the stored bytes. The pages share
 * one style sheet, so the class names in the markup and in Style have to stay the same.
 */
#include "site/SitePages.h"

#include "http/WebText.h"
#include "publish/ResultsTable.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "storage/StorageRules.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tachyra::server {

namespace {

// What a sender wrote (or any stored text), as HTML text or attribute value.
std::string H(const std::string& bytes) { return EscapeForHtml(ToUtf8(bytes)); }

// The same call gives "fpsText" and "medianText" in the JSON, so page and API show a rate alike.
std::string Fps(int64_t tenths) { return FrameRateText(tenths, 1); }

// Used for SVG coordinates and CSS widths as well as for shown figures. Those two need "." as the
// decimal point, which snprintf takes from the C locale of the process.
std::string Number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// PageStart puts this into the head of each page. A cell with the class "wide" disappears on
// screens up to 720 pixels, so a column's heading and its cells must carry the class together or
// the columns shift. A raw string ends at the first closing bracket followed by a double quote, so
// the CSS must not contain that pair.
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
svg.histogram, svg.chart { display: block; margin: 0.5em 0; width: 100%; max-width: 36em; height: auto; }
span.nb { white-space: nowrap; }
nav.views { display: flex; gap: 1em; margin: 0 0 0.6em; }
nav.views span { font-weight: bold; border-bottom: 2px solid #205080; }
td.spread { white-space: nowrap; color: #505050; font-size: 0.85em; }
td.clocks { color: #606060; font-size: 0.8em; }
table.narrow { width: auto; }
p.links a { margin-right: 1em; }
@media (max-width: 720px) {
  body { margin: 0.6em auto; padding: 0 0.5em; }
  header { flex-wrap: wrap; gap: 0.4em 1em; }
  .wide { display: none; }
  th, td { padding: 0.25em 0.15em; }
  td.spread, th.spread { white-space: normal; font-size: 0.8em; }
  p.summary, p.links { overflow-wrap: anywhere; }
  form.search input[type=search] { width: 70%; max-width: none; }
  dl.figures { grid-template-columns: max-content minmax(0, 1fr); gap: 0.2em 0.6em; }
  dl.figures dd { overflow-wrap: anywhere; }
  table#conditions td, table#system td { overflow-wrap: anywhere; }
  td.version { max-width: 9em; }
}
a { color: #205080; text-decoration: none; }
a:hover { text-decoration: underline; }
footer { margin-top: 2em; color: #909090; font-size: 0.8em; }
</style>
)";

// `link` gives the address of a page by its number. The result goes into the href as it is, so it
// has to be ready for an attribute already, as a percent-encoded path with ?page=N is. `page` must
// lie between 1 and `pages`.
std::string PagesNav(std::size_t page, std::size_t pages, const std::function<std::string(std::size_t)>& link)
{
    // A list that fits on one page needs no navigation, so callers can add the result without
    // asking.
    if (pages <= 1)
        return {};
    std::string nav = "<nav class=\"pages\" aria-label=\"Pages\">";
    // Shown from page 2 on, so page - 1 is never below 1. On page 2 both links lead to page 1.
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
    // Each mark is escaped by itself. The space after the span lets the line break between marks,
    // since the style forbids a break inside one.
    for (const std::string& mark : SplitMarks(marks))
        shown += "<span class=\"mark\">" + H(mark) + "</span> ";
    return shown;
}

} // namespace

// The row of links that the machine and report pages share. `csvOf` is the path whose reports are
// offered as CSV; "" leaves that link out, as the report page does.
std::string CompareLinks(const Publication& publication, const std::string& label, const std::string& csvOf)
{
    // Its processor, its neighbours in the ranking to compare with, its reports as CSV.
    std::string html = "<p class=\"links\">";
    const std::string processor = MachineProcessor(label);
    // Linked only when the publication holds the processor, so the link does not lead to one it
    // does not know.
    if (publication.processor(processor))
        html += "Processor: <a href=\"" + ProcessorPath(processor) + "\">" + EscapeForHtml(ProcessorName(processor)) +
                "</a> &middot; ";
    const TableRow* row = publication.machine(label);
    const std::string own = "m=" + PercentEncode(label);
    // A machine without a row has no neighbours, so it gets no links to compare with.
    if (row) {
        const std::size_t rank = publication.rankOfRow(row);
        const auto& ranking = publication.ranking();
        std::vector<const TableRow*> near;
        // Ranks count from 1 and the vector from 0. For rank 5 the machine above is ranking[3] and
        // the one below is ranking[5]. The first machine has none above and the last none below;
        // without the checks the index would leave the vector.
        if (rank >= 2)
            near.push_back(ranking[rank - 2]);
        if (rank < ranking.size())
            near.push_back(ranking[rank]);
        for (const TableRow* other : near)
            html += "<a href=\"" + EscapeForHtml("/compare?" + own + "&m=" + PercentEncode(other->label)) +
                    "\">Compare with " + EscapeForHtml(ToUtf8(other->label)) + "</a> ";
        // Left out for the fastest machine itself and when the fastest is already linked as the
        // neighbour above. At rank 2 near.front() is ranking.front(), so the link would stand
        // twice; from rank 3 on it is a link of its own.
        if (!ranking.empty() && ranking.front() != row && (near.empty() || near.front() != ranking.front()))
            html += "<a href=\"" + EscapeForHtml("/compare?" + own + "&m=" + PercentEncode(ranking.front()->label)) +
                    "\">Compare with the fastest</a> ";
    }
    if (!csvOf.empty())
        html += "&middot; Reports as <a href=\"" + csvOf + "?format=csv\">CSV</a>";
    return html + "</p>\n";
}

std::string Count(std::size_t count, const char* one, const char* many)
{
    // Only 1 takes the singular, so 0 reads "0 reports".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Expects plain text and escapes title and description itself, so a caller that escaped them first
// would show the escapes to the reader. The body is left open for the page's content and PageEnd.
std::string PageStart(const PageHead& head)
{
    const std::string title = EscapeForHtml(head.title);
    const std::string description = EscapeForHtml(head.description);
    // The page's own address and its card, absolute when the site knows its address.
    std::string own;
    // Written only when both the public address and the page's path are known. The compare page
    // passes an empty path and so names no address of its own.
    if (!PublicUrl().empty() && !head.path.empty())
        own = "<link rel=\"canonical\" href=\"" + EscapeForHtml(AbsoluteUrl(head.path)) +
              "\">\n<meta property=\"og:url\" content=\"" + EscapeForHtml(AbsoluteUrl(head.path)) + "\">\n";
    // Written even without a public address, and then as a path of the site. The 1200 by 630 is
    // fixed here and is not read from the image, so it has to follow the size the cards are drawn
    // in.
    if (!head.image.empty())
        own += "<meta property=\"og:image\" content=\"" + EscapeForHtml(AbsoluteUrl(head.image)) +
               "\">\n<meta property=\"og:image:width\" content=\"1200\">\n"
               "<meta property=\"og:image:height\" content=\"630\">\n";
    // The card type depends on the image: with one it is the large form, without one the plain
    // summary.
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
           description + "\">\n" + own + "<meta name=\"twitter:card\" content=\"" +
           (head.image.empty() ? "summary" : "summary_large_image") +
           "\">\n"
           "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n" +
           Style +
           "</head>\n<body>\n<header><a class=\"home\" href=\"/\">Tachyra results</a>"
           "<a href=\"/\">Processors</a><a href=\"/?view=machines\">Machines</a><a href=\"/Results.txt\">Results.txt</a>"
           "<a href=\"/api/processors\">JSON</a></header>\n";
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
    // Only a plain a to z is raised, so a message that starts with a digit, a quote or a byte of a
    // longer character stays as it is. "no such report" becomes "No such report." after the next
    // step; an empty message stays empty.
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    if (!sentence.empty() && sentence.back() != '.')
        sentence += '.';
    // Title and sentence go to PageStart unescaped, as it escapes them, but are escaped here for
    // the body. No path or image is given, so an error page gets no canonical address and no card.
    return PageStart({title + " - Tachyra results", sentence}) + "<h1>" + EscapeForHtml(title) + "</h1>\n<p>" +
           EscapeForHtml(sentence) + "</p>\n<p>HTTP " + std::to_string(status) +
           ". Back to <a href=\"/\">the ranking</a>.</p>\n" + PageEnd();
}

// Draws the reports of a machine as an SVG of fixed units that the style sheet scales to the page.
// The count scale comes first, as bars and grid lines depend on it; then come the grid, the bars,
// the ticks below and last the axes, so that these lie on top.
std::string HistogramSvg(const MachineFigures& figures)
{
    // Bars over a frame-rate axis with a tick at each bin's start, a count
    // axis with ticks at whole numbers.
    constexpr double Width = 480, Height = 200, Left = 40, Right = 10, Top = 10, Bottom = 40;
    // SVG counts y downwards: the baseline is at 160 and a bar of height h starts at 160 - h.
    const double base = Height - Bottom;
    // Starts at 1, not 0, because height() divides by it and a histogram can be empty.
    std::size_t tallest = 1;
    for (const HistogramBin& bin : figures.histogram)
        tallest = std::max(tallest, bin.unmarked + bin.marked);
    // At least one, so an empty histogram still has a slot width and an axis. Ten bins share the
    // 430 units between the margins, 43 each.
    const std::size_t bins = std::max<std::size_t>(1, figures.histogram.size());
    const double slot = (Width - Left - Right) / static_cast<double>(bins);
    std::string svg = "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      Number(Width, 0) + " " + Number(Height, 0) + "\" role=\"img\" aria-label=\"" +
                      EscapeForHtml("Frame rates of " + ToUtf8(figures.label) + "'s reports") + "\">\n";
    // The tallest bin fills the 150 units between the baseline and the top margin. With a tallest
    // of 6, a count of 3 gives 75.
    const auto height = [&](std::size_t count) {
        return (base - Top) * static_cast<double>(count) / static_cast<double>(tallest);
    };
    // Count ticks: 1, 2 or 5 times a power of ten apart, four or five of them.
    std::size_t step = 1;
    // Looks for the smallest step of the form 1, 2 or 5 times a power of ten that covers the
    // tallest bin in five steps. For 23, steps of 1 and 2 reach only 5 and 10, while 5 reaches 25,
    // so lines stand at 0, 5, 10, 15 and 20.
    for (std::size_t power = 1; step * 5 < tallest; power *= 10)
        for (const std::size_t factor : {1, 2, 5})
            if (power * factor * 5 >= tallest) {
                step = power * factor;
                break;
            } else {
                // Matters after factor 5, where it gives 10, the first step of the next power. For
                // 50 that already covers the bin and the outer loop ends; for 60 the next round
                // goes on to 20.
                step = power * factor * 2;
            }
    // The step is never 0, so the loop ends. The last line may lie below the tallest bar, as a
    // count is drawn only at whole steps. The 4 units added to y centre the number on its line,
    // since text is placed by its baseline.
    for (std::size_t count = 0; count <= tallest; count += step) {
        const double y = base - height(count);
        svg += "<line x1=\"" + Number(Left, 1) + "\" x2=\"" + Number(Width - Right, 1) + "\" y1=\"" + Number(y, 1) +
               "\" y2=\"" + Number(y, 1) + "\" stroke=\"#eeeeee\"/><text x=\"" + Number(Left - 4, 1) + "\" y=\"" +
               Number(y + 4, 1) + "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"end\">" + std::to_string(count) +
               "</text>\n";
    }
    for (std::size_t i = 0; i < figures.histogram.size(); ++i) {
        const HistogramBin& bin = figures.histogram[i];
        // One unit is kept free on each side, which leaves a gap of two between neighbouring bars.
        const double x = Left + slot * static_cast<double>(i) + 1;
        // With very many bins slot - 2 would fall to zero or below, and the bar would vanish or
        // have an invalid width.
        const double w = std::max(1.0, slot - 2);
        const double unmarked = height(bin.unmarked), marked = height(bin.marked);
        // A title inside a group is what browsers show when the pointer rests on the bar. A bin
        // whose two bounds are equal shows a single rate instead of a range.
        svg += "<g><title>" + Fps(bin.fromTenths) + (bin.toTenths != bin.fromTenths ? " to " + Fps(bin.toTenths) : "") +
               " fps: " + Count(bin.unmarked + bin.marked, "report", "reports") +
               (bin.marked ? ", " + std::to_string(bin.marked) + " marked" : "") + "</title>";
        svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(base - unmarked, 1) + "\" width=\"" + Number(w, 1) +
               "\" height=\"" + Number(unmarked, 1) + "\" fill=\"#53BBFF\"/>";
        // Marked runs stand on top of the unmarked ones. With a tallest of 10, 4 unmarked and 2
        // marked make heights of 60 and 30, so the lower part starts at 100 and the upper one at
        // 70. Both are scaled by the bin's total, so the stack cannot pass the top margin.
        if (bin.marked)
            svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(base - unmarked - marked, 1) + "\" width=\"" +
                   Number(w, 1) + "\" height=\"" + Number(marked, 1) + "\" fill=\"#E0B040\"/>";
        svg += "</g>\n";
    }
    // A labelled tick at the start of every other bin when they are many, and at the end.
    const std::size_t every = bins > 6 ? 2 : 1;
    // Runs to `bins` inclusive, because n bins have n + 1 edges and the last edge is the end of
    // the axis.
    for (std::size_t i = 0; i <= bins; ++i) {
        if (i % every != 0 && i != bins)
            continue;
        // With an odd number of bins the last even tick would stand right beside the end tick and
        // their labels could run together. Seven bins would give 0, 2, 4, 6 and 7; leaving out 6
        // gives 0, 2, 4 and 7. An even number needs no such step.
        if (i == bins - 1 && every == 2 && bins % 2 == 1)
            continue;
        const double x = Left + slot * static_cast<double>(i);
        // An inner edge shows the start of its bin. The last edge has no bin to its right and
        // shows the highest rate. An empty histogram shows the lowest rate at both ends.
        const int64_t tenths = figures.histogram.empty()      ? figures.minTenths
                               : i < figures.histogram.size() ? figures.histogram[i].fromTenths
                                                              : figures.maxTenths;
        svg += "<line x1=\"" + Number(x, 1) + "\" x2=\"" + Number(x, 1) + "\" y1=\"" + Number(base, 1) + "\" y2=\"" +
               Number(base + 4, 1) + "\" stroke=\"#a0a0a0\"/><text x=\"" + Number(x, 1) + "\" y=\"" +
               Number(base + 16, 1) + "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\">" + Fps(tenths) +
               "</text>\n";
    }
    svg += "<line x1=\"" + Number(Left, 1) + "\" y1=\"" + Number(base, 1) + "\" x2=\"" + Number(Width - Right, 1) +
           "\" y2=\"" + Number(base, 1) + "\" stroke=\"#a0a0a0\"/>\n";
    svg += "<line x1=\"" + Number(Left, 1) + "\" y1=\"" + Number(Top, 1) + "\" x2=\"" + Number(Left, 1) + "\" y2=\"" +
           Number(base, 1) + "\" stroke=\"#a0a0a0\"/>\n";
    svg += "<text x=\"" + Number((Left + Width - Right) / 2, 1) + "\" y=\"" + Number(Height - 4, 1) +
           "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\">fps</text>\n";
    // Turned about its own anchor point, so the word runs upwards beside the count axis without
    // moving from the middle of it.
    svg += "<text x=\"10\" y=\"" + Number((Top + base) / 2, 1) +
           "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\" transform=\"rotate(-90 10 " +
           Number((Top + base) / 2, 1) + ")\">reports</text>\n";
    return svg + "</svg>\n";
}

// `newestFirst` must already be in that order, as only one page of it is cut out here. The figures
// cover all the machine's reports, whichever page is shown.
std::string MachinePage(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page)
{
    // Two forms of the label are in use below: this one is for text, and figures.label, with its
    // bytes as stored, is for lookups and addresses.
    const std::string label = ToUtf8(figures.label);
    const TableRow* row = publication.machine(figures.label);
    const std::string path = MachinePath(figures.label);
    std::string html = PageStart({label + " - Tachyra results",
                                  label + ": median " + Fps(figures.medianTenths) + " fps over " +
                                      Count(figures.reports, "report", "reports") + " on Tachyra",
                                  path, MachineCardPath(figures.label)});
    html += "<h1>" + EscapeForHtml(label) + "</h1>\n<p class=\"summary\">";
    // A label without a row in the ranking still gets its page, only without this sentence.
    if (row)
        html += "Rank " + std::to_string(publication.rankOfRow(row)) + " of " +
                std::to_string(publication.ranking().size()) + " machines by median. ";
    html += "As JSON: <a href=\"" + MachineApiPath(figures.label) + "\">" +
            EscapeForHtml(MachineApiPath(figures.label)) + "</a></p>\n";
    html += CompareLinks(publication, figures.label, path);
    html += "<dl class=\"figures\">\n";
    // Says what the median was taken from when that is not simply every report. With 12 reports, 9
    // of them unmarked and 7 used, it reads "of the 7 unmarked reports, a sender's first of the
    // day each; marked runs are left out". If marked runs count too, the note appears only when
    // fewer reports than all were used.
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
    // The comparison also guards the subtraction: the marked count is shown only when it is above
    // zero.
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

    // The same page count and clamp as in MachineJson, so a page number shows the same reports
    // here and in the API. The clamp has to come before `first`, where page - 1 would wrap around
    // for 0.
    const std::size_t pages = std::max<std::size_t>(1, (newestFirst.size() + MachinePageSize - 1) / MachinePageSize);
    page = std::clamp<std::size_t>(page, 1, pages);
    // Page 1 is linked without a query, so it keeps the one address that PageStart names as the
    // page's own.
    const auto link = [&](std::size_t n) { return n == 1 ? path : path + "?page=" + std::to_string(n); };
    html += "<h2>Reports, newest first</h2>\n" + PagesNav(page, pages, link);
    html += "<table id=\"reports\">\n<thead><tr><th class=\"number\">Report</th><th class=\"number\">fps</th>"
            "<th>Received</th><th class=\"wide\">Encoder version</th><th>Marks</th></tr></thead>\n<tbody>\n";
    const std::size_t first = (page - 1) * MachinePageSize;
    for (std::size_t i = first; i < std::min(first + MachinePageSize, newestFirst.size()); ++i) {
        const ReportFacts& report = newestFirst[i];
        // The version stands in the title too, because the style cuts a long one short in its cell
        // and the full text is then read by pointing at it.
        html += "<tr><td class=\"number\"><a href=\"" + ReportPath(report.id) + "\">#" + std::to_string(report.id) +
                "</a></td><td class=\"fps\">" + Fps(report.fpsTenths) + "</td><td class=\"date\">" +
                DateTimeText(report.receivedMs) + "</td><td class=\"version wide\" title=\"" + H(report.encoderVersion) +
                "\">" + H(report.encoderVersion) + "</td><td>" + Marks(report.marks) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n" + PagesNav(page, pages, link);
    return html + PageEnd();
}

// Shows one report with its standing, its conditions and its file. Each part that may be missing
// has its own sentence, so the page says that something is not known and does not drop it
// silently.
std::string ReportPage(const Publication& publication, const ReportFacts& report, const ReportStanding& standing)
{
    const std::string label = ToUtf8(report.label);
    const std::string result = ToUtf8(report.resultLine);
    const std::string path = ReportPath(report.id);
    std::string html = PageStart(
        {"Report " + std::to_string(report.id) + ": " + Fps(report.fpsTenths) + " fps - " + label + " - Tachyra results",
         result + ", verified on receipt, " + IsoDate(report.receivedMs), path, ReportCardPath(report.id)});
    html += "<h1>Report " + std::to_string(report.id) + "</h1>\n";
    html += "<div class=\"result\">" + EscapeForHtml(result) + "</div>\n";
    html += "<dl class=\"figures\">\n";
    html +=
        "<dt>Machine</dt><dd><a href=\"" + MachinePath(report.label) + "\">" + LabelHtml(report.label) + "</a></dd>\n";
    // Looked up first, so a processor that the publication does not hold gives no row and no link.
    if (const ProcessorRow* processor = publication.processor(MachineProcessor(report.label)))
        html += "<dt>Processor</dt><dd><a href=\"" + ProcessorPath(processor->figures.processor) + "\">" +
                LabelHtml(processor->figures.processor) + "</a></dd>\n";
    html += "<dt>Frame rate</dt><dd><b>" + Fps(report.fpsTenths) + " fps</b></dd>\n";
    html += "<dt>Received</dt><dd>" + DateTimeText(report.receivedMs) + "</dd>\n";
    html += "<dt>Encoder version</dt><dd>" +
            (report.encoderVersion.empty() ? std::string("(not known)") : H(report.encoderVersion)) + "</dd>\n";
    html += "<dt>Check</dt><dd><span class=\"ok\">&#10003; verified on receipt</span>: its verification code matched "
            "when the server received it</dd>\n";
    html += "<dt>Standing</dt><dd>";
    // Empty when there is nothing to compare with, which is not the same as 0: a slowest report
    // among others still reads "Faster than 0 %".
    if (const std::optional<int> machine = standing.machinePercent())
        html += "Faster than " + std::to_string(*machine) + " % of this machine's " +
                Count(standing.machineOthers, "other report", "other reports");
    else
        html += "The only report of this machine";
    // Adds a second half to the same sentence, with no words at all when there is no other
    // machine. The full stop after it closes either form.
    if (const std::optional<int> machines = standing.machinesPercent())
        html += "; faster than the median of " + std::to_string(*machines) + " % of the " +
                Count(standing.otherMachines, "other machine", "other machines");
    html += ".</dd>\n";
    html += "<dt>Among its processor</dt><dd>";
    // The same comparison over the reports of all machines with this processor, so a report can be
    // the only one of its machine and still have a percentage here.
    if (const std::optional<int> processor = standing.processorPercent())
        html += "Faster than " + std::to_string(*processor) + " % of its processor's " +
                Count(standing.processorOthers, "other report", "other reports");
    else
        html += "The only report of its processor";
    html += "</dd>\n<dt>Among all processors</dt><dd>";
    if (const std::optional<int> processors = standing.processorsPercent())
        html += "Faster than the median of " + std::to_string(*processors) + " % of the " +
                Count(standing.otherProcessors, "other processor", "other processors");
    else
        html += "No other processor to compare with";
    html += "</dd>\n</dl>\n";
    html += CompareLinks(publication, report.label, "");

    html += "<h2>Run conditions</h2>\n";
    // Empty rows decide the wording, not the stored JSON itself, so conditions without a field to
    // show read as not known.
    const std::vector<ConditionRow> rows = ConditionRows(report.conditions);
    if (rows.empty()) {
        html += "<p class=\"note\">Conditions not known: the report came without them (sent by hand, or by an older "
                "program).</p>\n";
    } else {
        // Marks() returns finished HTML with each mark escaped, so its result must not be escaped
        // again.
        html += "<p class=\"note\">As the sender's program measured them; they are not covered by the verification "
                "code. " +
                (report.marks.empty() ? std::string("The run is not marked.") : "Marked: " + Marks(report.marks)) +
                "</p>\n";
        html += "<table id=\"conditions\">\n<tbody>\n";
        // The third cell tells which condition gave the run its mark; it is written even when
        // empty, to keep the columns in line.
        for (const ConditionRow& row : rows)
            html += "<tr><td>" + EscapeForHtml(row.name) + "</td><td>" + EscapeForHtml(row.value) + "</td><td>" +
                    (row.mark.empty() ? std::string() : "<span class=\"mark\">" + EscapeForHtml(row.mark) + "</span>") +
                    "</td></tr>\n";
        html += "</tbody>\n</table>\n";
    }
    // Read from the same JSON but judged by itself: a report may carry conditions without a
    // description of its system, and then only this section says so.
    const std::vector<ConditionRow> system = SystemRows(report.conditions);
    html += "<h2>System</h2>\n";
    if (system.empty()) {
        html += "<p class=\"note\">Not known: the report came without a description of its system.</p>\n";
    } else {
        html += "<p class=\"note\">As the sender's program described it; not covered by the verification code.</p>\n"
                "<table id=\"system\">\n<tbody>\n";
        for (const ConditionRow& row : system)
            html += "<tr><td>" + EscapeForHtml(row.name) + "</td><td>" + EscapeForHtml(row.value) + "</td></tr>\n";
        html += "</tbody>\n</table>\n";
    }
    // The download attribute gives the saved file a name with the report's id; from its address
    // alone it would be called just the id and ".txt".
    html += "<h2>Report file</h2>\n<p><a href=\"" + ReportFilePath(report.id) + "\" download=\"tachyra-report-" +
            std::to_string(report.id) + ".txt\">Download the report file</a> (" +
            Count(static_cast<std::size_t>(report.byteCount), "byte", "bytes") +
            "); check it yourself with <code>tachyra-verify</code>. As JSON: <a href=\"/api/reports/" +
            std::to_string(report.id) + "\">/api/reports/" + std::to_string(report.id) + "</a></p>\n";
    return html + PageEnd();
}

// The order of `machines` matters: the first one is the measure for the others. The rows are
// pointers into the ranking and none may be null.
std::string ComparePage(const Publication& publication, const std::vector<const TableRow*>& machines)
{
    std::string names;
    for (const TableRow* row : machines)
        names += (names.empty() ? "" : ", ") + ToUtf8(row->label);
    std::string html =
        PageStart({"Compare - Tachyra results", machines.empty() ? "Machines side by side" : names, "", ""});
    html += "<h1>Machines side by side</h1>\n";
    // Has to return before machines.front() below, which is undefined for an empty vector.
    if (machines.empty())
        return html +
               "<p>Choose machines with the boxes in <a href=\"/\">the ranking</a> and press "
               "\"Compare chosen\".</p>\n" +
               PageEnd();
    // Starts at 1 because the bar widths are divided by it, and all rates could be 0.
    int64_t top = 1;
    for (const TableRow* row : machines)
        top = std::max(top, row->fpsTenths);
    const int64_t first = machines.front()->fpsTenths;
    html += "<table id=\"compare\">\n<thead><tr><th class=\"number\">#</th><th>Machine</th><th class=\"number\">Median "
            "fps</th><th class=\"wide\"></th><th class=\"number\">Against the first</th><th class=\"number\">Reports</th>"
            "<th class=\"wide\">Encoder version</th><th class=\"wide\">Latest</th></tr></thead>\n<tbody>\n";
    for (const TableRow* row : machines) {
        // The difference in percent of the first machine's median: 2300 tenths against 2000 gives
        // 15.0. A first median of 0 would divide by zero, so the difference is then given as 0.
        const double against =
            first > 0 ? 100.0 * static_cast<double>(row->fpsTenths - first) / static_cast<double>(first) : 0;
        // Bars are measured against the fastest of the chosen machines, not against the first:
        // with a top of 2300, a median of 2000 is 87.0 % wide. The first row shows a dash, as it
        // would only be compared with itself. A "+" is added by hand because Number writes a sign
        // only for negative values.
        html +=
            "<tr><td class=\"number\">" + std::to_string(publication.rankOfRow(row)) + "</td><td><a href=\"" +
            MachinePath(row->label) + "\">" + LabelHtml(row->label) + "</a></td><td class=\"fps\">" +
            Fps(row->fpsTenths) + "</td><td class=\"bar wide\"><div style=\"width:" +
            Number(100.0 * static_cast<double>(row->fpsTenths) / static_cast<double>(top), 1) +
            "%\"></div></td><td class=\"number\">" +
            (row == machines.front() ? std::string("&ndash;") : (against >= 0 ? "+" : "") + Number(against, 1) + " %") +
            "</td><td class=\"number\">" + std::to_string(row->reports) + "</td><td class=\"version wide\" title=\"" +
            H(row->encoderVersion) + "\">" + H(row->encoderVersion) + "</td><td class=\"date wide\">" +
            IsoDate(row->latestMs) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n" + PageEnd();
}

} // namespace tachyra::server
