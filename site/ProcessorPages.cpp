// The processors' pages: their ranking, the site's first page, and one
// processor's figures and charts; and the pieces the other pages share with
// them (a label that breaks where it should, the reports as CSV).
#include "http/WebText.h"
#include "publish/ProcessorRanking.h"
#include "publish/ResultsTable.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "site/SitePages.h"
#include "storage/StorageRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tachyra::server {

namespace {

std::string H(const std::string& bytes) { return EscapeForHtml(ToUtf8(bytes)); }
std::string Fps(int64_t tenths) { return FrameRateText(tenths, 1); }
// Rounds to `decimals` places. The decimal sign follows the process's numeric locale; the SVG
// coordinates and CSS widths made with it need a point.
std::string Number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Tick values for an axis from `low` to `high`: 1, 2 or 5 times a power of
// ten apart, about `count` of them.
std::vector<double> Ticks(double low, double high, int count)
{
    // An empty range is widened to 1, because the logarithm below needs a step above zero.
    if (high <= low)
        high = low + 1;
    // From 47.5 to 63.1 with a count of 5, the rough step is 3.12 and the power 1; 1 and 2 are too
    // small, so the step is 5 and the ticks are 50, 55 and 60. The step is rounded up, which keeps
    // the ticks close to `count` or below it.
    const double rough = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // The power is at most the rough step and ten times the power is above it, so the factor 10 is
    // there to catch whatever 5 does not reach.
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    std::vector<double> ticks;
    // Starts at the first multiple of the step that is not below `low`. The small allowance keeps
    // a last tick that repeated adding has pushed a hair past `high`.
    for (double tick = std::ceil(low / step) * step; tick <= high + step * 1e-9; tick += step)
        ticks.push_back(tick);
    return ticks;
}

// Ticks are sums of steps, so a whole number may be off by a rounding error; the tolerance still
// shows it without decimals. Others get two: 50 gives "50", 3.5 gives "3.50". That is enough for
// the clock axis of ScatterSvg, which spans at least 0.1 GHz and so has steps of 0.02 or more.
std::string TickText(double value)
{
    return std::fabs(value - std::round(value)) < 1e-9 ? Number(value, 0) : Number(value, 2);
}

} // namespace

// Splits the label from its end: the counts first, then the clock before them, and what is left is
// the name. "2 x NAME @ 3.40GHz ( 4C / 8T )" becomes the plain text "2 x NAME ", then "@ 3.40GHz"
// and "( 4C / 8T )", each in a span of class nb. Each piece is escaped on its own, after the
// cutting, so that the positions found in the text stay valid.
std::string LabelHtml(const std::string& label)
{
    // "[N x ]NAME @ CLOCKGHz ( CORESC / LOGICALT )": the clock and the counts
    // each stay on one line.
    // A processor is shown by its name ("NAME ( CORESC / LOGICALT )").
    const std::string text = MachineProcessor(label) == label ? ProcessorName(label) : ToUtf8(label);
    // A label of another shape is only escaped. The last character is looked at only once "( " was
    // found, so the text is not empty then.
    const std::size_t counts = text.rfind("( ");
    if (counts == std::string::npos || text.back() != ')')
        return EscapeForHtml(text);
    // The last "@ " before the counts, so that an earlier one in the name stays in the name.
    // Without a clock both positions are equal and the clock's span is left out.
    std::size_t at = text.rfind("@ ", counts);
    if (at == std::string::npos)
        at = counts;
    // The blanks between the parts stay outside them, where a line may break.
    const auto part = [](std::string_view piece) {
        std::string html;
        // Trailing blanks are taken off the piece, and a single one is put back after the span.
        const std::size_t end = piece.find_last_not_of(' ');
        const std::string_view kept = end == std::string_view::npos ? std::string_view() : piece.substr(0, end + 1);
        html = "<span class=\"nb\">" + EscapeForHtml(std::string(kept)) + "</span>";
        return kept.size() < piece.size() ? html + " " : html;
    };
    std::string html = EscapeForHtml(text.substr(0, at));
    if (at < counts)
        html += part(std::string_view(text).substr(at, counts - at));
    return html + part(std::string_view(text).substr(counts));
}

// The slice already holds the rows of the page asked for, in their order; this function only
// writes them out. Its `rows` and `ranks` run in parallel, so ranks[i] belongs to rows[i]. The
// totals in the summary come from the whole publication, not from the slice.
std::string ProcessorRankingPage(const Publication& publication, const RankingQuery& query, const ProcessorSlice& slice)
{
    const RankedProcessors& processors = publication.processors();
    const std::size_t count = processors.byMedian.size();
    std::string title = "Tachyra results";
    // A search takes precedence: its title names the words searched for and leaves out the page
    // number.
    if (!query.search.empty())
        title = "\"" + ToUtf8(query.search) + "\" - " + title;
    else if (slice.page > 1)
        title += " - page " + std::to_string(slice.page);
    std::string html = PageStart({title,
                                  count == 0 ? "Tachyra benchmark results: no results published yet."
                                             : "Tachyra benchmark results: " + Count(count, "processor", "processors") +
                                                   " ranked by the median frame rate of their machines' reports, " +
                                                   Count(publication.reportCount(), "report", "reports") + ".",
                                  "/" + RankingQueryText(query), ""});
    // This return also guards the table below, which takes the first entry of `byMedian` and needs
    // one to exist.
    if (count == 0)
        return html + "<h1>Processors</h1>\n" + HowToSubmitHtml() + PageEnd();
    html += "<h1>Processors by median frame rate</h1>\n";
    html += RankingViews(false);
    html += "<p class=\"summary\">" + Count(count, "processor", "processors") + " on " +
            Count(publication.ranking().size(), "machine", "machines") + ", " +
            Count(publication.reportCount(), "report", "reports") +
            ". A processor is a machine label without its measured clock: each row takes its machines' unmarked "
            "reports together (all of them when none is unmarked). As JSON: "
            "<a href=\"/api/processors\">/api/processors</a>.</p>\n";
    html += RankingSearchForm(query);
    if (!query.search.empty())
        html += "<p class=\"summary\">" + Count(slice.matching, "processor matches", "processors match") + " \"" +
                H(query.search) + "\". <a href=\"/\">Show all</a></p>\n";
    // Built once and placed both above and below the table.
    const std::string nav = RankingNav(query, slice.page, slice.pages);
    html += nav;
    // The eight header cells must match the cells of each row below and the colspan of the row
    // shown when nothing matches.
    html += "<table id=\"processors\" class=\"ranking\">\n<thead><tr><th class=\"number\">#</th>" +
            RankingHeader(query, RankingSort::Name, "Processor", false) +
            RankingHeader(query, RankingSort::Median, "Median fps", true) +
            "<th class=\"wide\"></th><th class=\"spread\">Lowest &middot; p10 &middot; p90 &middot; highest</th>"
            "<th class=\"number\">Machines</th>" +
            RankingHeader(query, RankingSort::Reports, "Reports", true) +
            "<th class=\"wide\">Clocks seen (GHz)</th></tr></thead>\n<tbody>\n";
    if (slice.rows.empty())
        html += "<tr><td colspan=\"8\">No processor matches.</td></tr>\n";
    // The bars are measured against the first of the whole ranking by median, not of this slice,
    // so their lengths compare across pages and searches. With 60.0 fps there, a median of 45.0
    // gets a width of 75.0%.
    const double top = static_cast<double>(processors.byMedian.front()->figures.medianTenths);
    for (std::size_t i = 0; i < slice.rows.size(); ++i) {
        const ProcessorRow& row = *slice.rows[i];
        const ProcessorSummary& f = row.figures;
        // The number shown is the rank from the slice, not the row's place in this table, so a
        // search or another sort order does not renumber the processors.
        html += "<tr><td class=\"number\">" + std::to_string(slice.ranks[i]) + "</td><td class=\"label\"><a href=\"" +
                ProcessorPath(f.processor) + "\">" + LabelHtml(f.processor) + "</a></td>" + "<td class=\"fps\">" +
                Fps(f.medianTenths) + "</td><td class=\"bar wide\"><div style=\"width:" +
                Number(top > 0 ? 100.0 * static_cast<double>(f.medianTenths) / top : 0.0, 1) +
                "%\"></div></td><td class=\"spread\">" + Fps(f.lowTenths) + " &middot; " + Fps(f.p10Tenths) +
                " &middot; " + Fps(f.p90Tenths) + " &middot; " + Fps(f.highTenths) + "</td><td class=\"number\">" +
                std::to_string(f.machines) + "</td><td class=\"number\">" + std::to_string(f.reports) +
                "</td><td class=\"clocks wide\">" + H(f.clocks) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n" + nav;
    return html + PageEnd();
}

// Scales the points into a fixed 480 by 240 view box. SVG paints in document order, so the grid
// lines come first and the points after them, on top.
std::string ScatterSvg(const ProcessorPageFigures& figures)
{
    constexpr double Width = 480, Height = 240, Left = 48, Right = 12, Top = 10, Bottom = 36;
    // Without a point there is no range to scale, and the front() calls below would have nothing
    // to read.
    if (figures.points.empty())
        return "<p class=\"note\">No measured clock to draw against.</p>\n";
    double lowGhz = figures.points.front().ghz, highGhz = lowGhz;
    int64_t lowFps = figures.points.front().fpsTenths, highFps = lowFps;
    for (const auto& point : figures.points) {
        lowGhz = std::min(lowGhz, point.ghz);
        highGhz = std::max(highGhz, point.ghz);
        lowFps = std::min(lowFps, point.fpsTenths);
        highFps = std::max(highFps, point.fpsTenths);
    }
    // The margins keep both ranges above zero, which the divisions in `x` and `y` need: a single
    // clock of 3.40 gives an axis from 3.35 to 3.45. Frame rates from 50.0 to 60.0 give 47.5 to
    // 63.1; the extra 0.1 holds the range open even when all of them are 0.
    const double x0 = lowGhz - 0.05, x1 = highGhz + 0.05;
    const double y0 = static_cast<double>(lowFps) / 10.0 * 0.95, y1 = static_cast<double>(highFps) / 10.0 * 1.05 + 0.1;
    // The clocks map to 48 up to 468; 3.40 on an axis from 3.35 to 3.45 lands in the middle, at
    // 258.
    const auto x = [&](double ghz) { return Left + (ghz - x0) / (x1 - x0) * (Width - Left - Right); };
    // SVG counts y downwards, so the value is subtracted from the bottom edge: y0 lands at 204 and
    // y1 at 10.
    const auto y = [&](double fps) { return Height - Bottom - (fps - y0) / (y1 - y0) * (Height - Top - Bottom); };
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(Width, 0) +
                      " " + Number(Height, 0) + "\" role=\"img\" aria-label=\"" +
                      EscapeForHtml("Frame rate against measured clock of " + ProcessorName(figures.processor)) + "\">\n";
    for (const double tick : Ticks(y0, y1, 5)) {
        svg += "<line x1=\"" + Number(Left, 1) + "\" x2=\"" + Number(Width - Right, 1) + "\" y1=\"" +
               Number(y(tick), 1) + "\" y2=\"" + Number(y(tick), 1) + "\" stroke=\"#eeeeee\"/>";
        // An SVG text's y is its baseline; 4 units lower puts the digits about level with their
        // grid line.
        svg += "<text x=\"" + Number(Left - 4, 1) + "\" y=\"" + Number(y(tick) + 4, 1) +
               "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"end\">" + TickText(tick) + "</text>\n";
    }
    // The clock axis gets short marks below it instead of lines across the plot.
    for (const double tick : Ticks(x0, x1, 6)) {
        svg += "<line x1=\"" + Number(x(tick), 1) + "\" x2=\"" + Number(x(tick), 1) + "\" y1=\"" +
               Number(Height - Bottom, 1) + "\" y2=\"" + Number(Height - Bottom + 4, 1) + "\" stroke=\"#a0a0a0\"/>";
        svg += "<text x=\"" + Number(x(tick), 1) + "\" y=\"" + Number(Height - Bottom + 16, 1) +
               "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\">" + TickText(tick) + "</text>\n";
    }
    svg += "<line x1=\"" + Number(Left, 1) + "\" y1=\"" + Number(Height - Bottom, 1) + "\" x2=\"" +
           Number(Width - Right, 1) + "\" y2=\"" + Number(Height - Bottom, 1) + "\" stroke=\"#a0a0a0\"/>";
    svg += "<line x1=\"" + Number(Left, 1) + "\" y1=\"" + Number(Top, 1) + "\" x2=\"" + Number(Left, 1) + "\" y2=\"" +
           Number(Height - Bottom, 1) + "\" stroke=\"#a0a0a0\"/>\n";
    // The partly transparent fill makes places where many reports overlap look darker. Browsers
    // show the title as a tooltip on the point.
    for (const auto& point : figures.points)
        svg += "<circle cx=\"" + Number(x(point.ghz), 1) + "\" cy=\"" +
               Number(y(static_cast<double>(point.fpsTenths) / 10.0), 1) + "\" r=\"3\" fill=\"" +
               (point.marked ? "#E0B040" : "#2080C0") + "\" fill-opacity=\"0.6\"><title>" + Number(point.ghz, 2) +
               " GHz: " + Fps(point.fpsTenths) + " fps" + (point.marked ? ", marked" : "") + "</title></circle>";
    svg += "\n<text x=\"" + Number((Left + Width - Right) / 2, 1) + "\" y=\"" + Number(Height - 4, 1) +
           "\" font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\">measured clock (GHz)</text>\n";
    // Turned by -90 degrees about its own anchor, (12, 107), so that it reads upwards and stays
    // centred on the plot's height.
    svg += "<text x=\"12\" y=\"" + Number((Top + Height - Bottom) / 2, 1) +
           "\" font-size=\"11\" fill=\"#606060\" "
           "text-anchor=\"middle\" transform=\"rotate(-90 12 " +
           Number((Top + Height - Bottom) / 2, 1) + ")\">fps</text>\n";
    return svg + "</svg>\n";
}

// Joins two sources: the processor's row in the publication, for the rank and the summary figures,
// and `figures`, for the charts and the tables. `figures.processor` is the key that ties them
// together, and the name and the links are made from it too.
std::string ProcessorPage(const Publication& publication, const ProcessorPageFigures& figures)
{
    const ProcessorRow* row = publication.processor(figures.processor);
    const std::string name = ProcessorName(figures.processor);
    const std::string path = ProcessorPath(figures.processor);
    // The processor may have no row. An empty summary then stands in, so that the text below needs
    // no check of its own, and the rank is left out.
    const ProcessorSummary f = row ? row->figures : ProcessorSummary{};
    std::string html = PageStart({name + " - Tachyra results",
                                  name + ": median " + Fps(f.medianTenths) + " fps over " +
                                      Count(static_cast<std::size_t>(f.reports), "report", "reports") + " of " +
                                      Count(static_cast<std::size_t>(f.machines), "machine", "machines") + " on Tachyra",
                                  path, ProcessorCardPath(figures.processor)});
    html += "<h1>" + LabelHtml(figures.processor) + "</h1>\n<p class=\"summary\">";
    if (row)
        html += "Rank " + std::to_string(publication.processors().rankOf(*row)) + " of " +
                std::to_string(publication.processors().byMedian.size()) + " processors by median. ";
    html += "As JSON: <a href=\"" + ProcessorApiPath(figures.processor) + "\">" +
            EscapeForHtml(ProcessorApiPath(figures.processor)) + "</a>; its reports as <a href=\"" + path +
            "?format=csv\">CSV</a>.</p>\n";
    // The number beside the median counts the reports it was taken from, which is not the count
    // under Reports when only the unmarked ones are used. The wording follows the same flag.
    html += "<dl class=\"figures\">\n<dt>Median</dt><dd><b>" + Fps(f.medianTenths) + " fps</b> (of " +
            Count(static_cast<std::size_t>(f.figuresOf), f.unmarkedOnly ? "unmarked report" : "report",
                  f.unmarkedOnly ? "unmarked reports" : "reports") +
            ")</dd>\n<dt>Spread</dt><dd>lowest " + Fps(f.lowTenths) + ", p10 " + Fps(f.p10Tenths) + ", p90 " +
            Fps(f.p90Tenths) + ", highest " + Fps(f.highTenths) + " fps</dd>\n<dt>Machines</dt><dd>" +
            std::to_string(f.machines) + "</dd>\n<dt>Reports</dt><dd>" + std::to_string(f.reports) +
            "</dd>\n<dt>Clocks seen</dt><dd>" + H(f.clocks) + " GHz</dd>\n</dl>\n";
    html += "<h2>Frame rates of its reports</h2>\n" + HistogramSvg(figures.all);
    html += "<h2>Percentiles</h2>\n<p class=\"note\">Of its " +
            std::string(figures.percentilesOfUnmarked ? "unmarked reports" : "reports") +
            ": the frame rate that that share of them reach or stay below.</p>\n"
            "<table id=\"percentiles\" class=\"narrow\">\n<thead><tr>";
    // Headings and values are written in two passes over the same list, which keeps each value
    // under its percentage.
    for (const auto& [percent, tenths] : figures.percentiles)
        html += "<th class=\"number\">p" + std::to_string(percent) + "</th>";
    html += "</tr></thead>\n<tbody><tr>";
    for (const auto& [percent, tenths] : figures.percentiles)
        html += "<td class=\"number\">" + Fps(tenths) + "</td>";
    html += "</tr></tbody>\n</table>\n";
    html += "<h2>Frame rate against measured clock</h2>\n" + ScatterSvg(figures);
    // One table layout for both the versions and the months. `id` and `what` go into the HTML as
    // they are, so pass plain literals; the groups' keys are escaped, and an empty key is shown as
    // not known.
    const auto groups = [&](const char* id, const char* what, const std::vector<GroupFigures>& list) {
        std::string table = std::string("<table id=\"") + id + "\">\n<thead><tr><th>" + what +
                            "</th><th class=\"number\">Reports</th><th class=\"number\">Median</th>"
                            "<th class=\"number\">Lowest</th><th class=\"number\">Highest</th></tr></thead>\n<tbody>\n";
        for (const GroupFigures& group : list)
            table += "<tr><td class=\"version\">" + (group.key.empty() ? std::string("(not known)") : H(group.key)) +
                     "</td><td class=\"number\">" + std::to_string(group.reports) + "</td><td class=\"fps\">" +
                     Fps(group.medianTenths) + "</td><td class=\"number\">" + Fps(group.lowTenths) +
                     "</td><td class=\"number\">" + Fps(group.highTenths) + "</td></tr>\n";
        return table + "</tbody>\n</table>\n";
    };
    html += "<h2>By encoder version</h2>\n" + groups("versions", "Encoder version", figures.byVersion);
    html += "<h2>By month</h2>\n" + groups("months", "Month", figures.byMonth);
    // The table lies inside a form: the browser sends each ticked box to /compare as another `m`
    // parameter holding that machine's label. All boxes start ticked.
    html += "<h2>Its machines</h2>\n<form method=\"get\" action=\"/compare\">\n<table id=\"machines\">\n<thead><tr>"
            "<th><span hidden>Choose</span></th><th>Machine</th><th class=\"number\">Clock (GHz)</th>"
            "<th class=\"number\">Median fps</th><th class=\"number\">Reports</th></tr></thead>\n<tbody>\n";
    for (const auto& machine : figures.machines)
        html += "<tr><td><input type=\"checkbox\" name=\"m\" value=\"" + H(machine.label) + "\" aria-label=\"Choose " +
                H(machine.label) + "\" checked></td><td class=\"label\"><a href=\"" + MachinePath(machine.label) +
                "\">" + LabelHtml(machine.label) + "</a></td><td class=\"number\">" + H(machine.clock) +
                "</td><td class=\"fps\">" + Fps(machine.medianTenths) + "</td><td class=\"number\">" +
                std::to_string(machine.reports) + "</td></tr>\n";
    html += "</tbody>\n</table>\n<p><button type=\"submit\">Compare chosen</button> (up to " +
            std::to_string(MostCompared) + ")</p>\n</form>\n";
    return html + PageEnd();
}

// One line per report after a header line, which is there even for an empty list. The order of the
// columns in the header and in the loop must stay the same.
std::string ReportsCsv(const std::vector<ReportFacts>& reports)
{
    // Every field quoted, quotes doubled: a label or version holds commas.
    const auto field = [](const std::string& text) {
        std::string quoted = "\"";
        for (const char c : ToUtf8(text)) {
            // The added quote comes before the original one: a"b is written as "a""b".
            if (c == '"')
                quoted += '"';
            // Line breaks turn into blanks, so that a report stays on one line even for readers
            // that split the text at line ends.
            quoted += (c == '\r' || c == '\n') ? ' ' : c;
        }
        return quoted + "\"";
    };
    std::string csv = "id,label,fps,received,encoder_version,marks\r\n";
    // The id and the frame rate are written bare, as numbers; the four text columns go through
    // `field`.
    for (const ReportFacts& report : reports)
        csv += std::to_string(report.id) + "," + field(report.label) + "," + Fps(report.fpsTenths) + "," +
               field(DateTimeText(report.receivedMs)) + "," + field(report.encoderVersion) + "," + field(report.marks) +
               "\r\n";
    return csv;
}

} // namespace tachyra::server
