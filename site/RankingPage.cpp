// The ranking as a web page, complete without script: the search is a form
// answered by the server, the sorts and pages are links, and the boxes for
// the compare view belong to a form of their own.
#include "http/WebText.h"
#include "publish/ResultsTable.h"
#include "site/SiteAddresses.h"
#include "site/SitePages.h"

#include <cstdio>

namespace tachyra::server {

namespace {

// Converts to UTF-8 first and escapes after, so the escaping works on the same bytes that reach
// the page. Labels, search text and encoder versions all pass through here before they enter text
// or a quoted attribute.
std::string H(const std::string& bytes) { return EscapeForHtml(ToUtf8(bytes)); }

} // namespace

std::string HowToSubmitHtml()
{
    // Left unescaped here and escaped where it is printed as the desktop program's setting. The
    // other use, after "ADDRESS is", is reached only without a public URL, when it holds the fixed
    // words.
    const std::string address = PublicUrl().empty() ? std::string("this site's address") : PublicUrl();
    const std::string server = PublicUrl().empty() ? std::string("ADDRESS") : EscapeForHtml(PublicUrl());
    return "<div class=\"empty\"><p><b>No results have been published yet.</b> Be the first:</p>\n<ul>\n"
           "<li>run <code>tachyra-cli --submit --server " +
           server + "</code>: it runs the benchmark and sends the report here (" +
           (PublicUrl().empty() ? "ADDRESS is " + address : "this site") +
           "); <code>tachyra-cli --submit-report FILE --server " + server +
           "</code> sends a report saved before;</li>\n"
           "<li>or, in the desktop program, Submit after a run (its results server set to " +
           EscapeForHtml(address) +
           ").</li>\n</ul>\n"
           "<p>Each report is checked on receipt and shows here within a moment.</p></div>\n";
}

// The current view is plain text with aria-current and the other one a link. The links carry
// neither search nor sort, so changing the view starts afresh.
std::string RankingViews(bool machines)
{
    return std::string("<nav class=\"views\" aria-label=\"Rank\">") +
           (machines ? "<a href=\"/\">Processors</a><span aria-current=\"page\">Machines</span>"
                     : "<span aria-current=\"page\">Processors</span><a href=\"/?view=machines\">Machines</a>") +
           "</nav>\n";
}

// A GET form replaces the whole query of its address with its own fields, so view, sort and order
// have to travel as hidden inputs or a search would lose them. The page number is left out on
// purpose of the new result: a search starts at its first page.
std::string RankingSearchForm(const RankingQuery& query)
{
    std::string html =
        "<form class=\"search\" method=\"get\" action=\"/\" role=\"search\"><input type=\"search\" name=\"q\" value=\"" +
        H(query.search) + "\" placeholder=\"Search by name\" aria-label=\"Search by name\">";
    if (query.machines)
        html += "<input type=\"hidden\" name=\"view\" value=\"machines\">";
    if (query.sort != RankingSort::Median)
        html += "<input type=\"hidden\" name=\"sort\" value=\"" + SortName(query.sort) + "\">";
    // Written only when the order differs from the one the sort starts with, so the default
    // ranking adds neither sort nor order to the address.
    if (query.ascending != AscendingFirst(query.sort))
        html +=
            std::string("<input type=\"hidden\" name=\"order\" value=\"") + (query.ascending ? "asc" : "desc") + "\">";
    return html + " <button type=\"submit\">Search</button></form>\n";
}

// Returns "" for a single page. On page 2 of 3 it gives First and Previous (both to 1), "Page 2 of
// 3", then Next and Last (both to 3); the first and last pages lack the links that would lead
// nowhere.
std::string RankingNav(const RankingQuery& query, std::size_t page, std::size_t pages)
{
    const auto pageLink = [&](std::size_t n) {
        RankingQuery link = query;
        link.page = n;
        return EscapeForHtml("/" + RankingQueryText(link));
    };
    std::string nav;
    if (pages > 1) {
        nav = "<nav class=\"pages\" aria-label=\"Pages\">";
        if (page > 1)
            nav += "<a href=\"" + pageLink(1) + "\">&laquo; First</a><a href=\"" + pageLink(page - 1) +
                   "\" rel=\"prev\">&lsaquo; Previous</a>";
        nav += "<span>Page " + std::to_string(page) + " of " + std::to_string(pages) + "</span>";
        if (page < pages)
            nav += "<a href=\"" + pageLink(page + 1) + "\" rel=\"next\">Next &rsaquo;</a><a href=\"" + pageLink(pages) +
                   "\">Last &raquo;</a>";
        nav += "</nav>\n";
    }
    return nav;
}

// `title` and `extra` go into the markup unescaped, so they must be fixed text from the code.
// `extra` is dereferenced and may be "" but not null.
std::string RankingHeader(const RankingQuery& query, RankingSort sort, const char* title, bool number, const char* extra)
{
    RankingQuery link = query;
    // Another order puts other rows on each page, so the present page number would mean nothing
    // after the click.
    link.page = 1;
    link.sort = sort;
    const bool sorted = query.sort == sort;
    // A click on the sorted column turns its order round; a click on another starts with that
    // column's usual order. With Median sorted descending, the Median link asks for ascending,
    // while the Name link asks for whatever AscendingFirst gives for names.
    link.ascending = sorted ? !query.ascending : AscendingFirst(sort);
    std::string arrow;
    if (sorted)
        arrow = query.ascending ? " &#9650;" : " &#9660;";
    const std::string href = "/" + RankingQueryText(link);
    return std::string("<th class=\"") + (number ? "number" : "") + (sorted ? " sorted" : "") + (*extra ? " " : "") +
           extra + "\"" +
           (sorted ? std::string(" aria-sort=\"") + (query.ascending ? "ascending" : "descending") + "\"" : "") +
           "><a href=\"" + EscapeForHtml(href) + "\">" + title + arrow + "</a></th>";
}

std::string RankingPage(const Publication& publication, const RankingQuery& query, const RankingSlice& slice)
{
    const std::size_t machines = publication.ranking().size();
    std::string description = machines == 0 ? "Tachyra benchmark results: no results published yet."
                                            : "Tachyra benchmark results: " + Count(machines, "machine", "machines") +
                                                  " ranked by their median frame rate, " +
                                                  Count(publication.reportCount(), "report", "reports") + ".";
    std::string title = "Machines - Tachyra results";
    if (!query.search.empty())
        title = "\"" + ToUtf8(query.search) + "\" - " + title;
    else if (slice.page > 1)
        title += " - page " + std::to_string(slice.page);
    std::string html = PageStart({title, description, "/" + RankingQueryText(query), ""});
    html += "<h1>Machines by median frame rate</h1>\n";
    // This return also guards the code below: the bar widths read the ranking's first row, which
    // an empty ranking does not have.
    if (machines == 0)
        return html + HowToSubmitHtml() + PageEnd();
    html += RankingViews(true);

    html += "<p class=\"summary\">" + Count(machines, "machine", "machines") + ", " +
            Count(publication.reportCount(), "report", "reports") +
            ". Each machine's figure is the median frame rate of its reports (of its unmarked runs when it has any). "
            "The table as the program reads it: <a href=\"/Results.txt\">Results.txt</a>; as JSON: "
            "<a href=\"/api/machines\">/api/machines</a>.</p>\n";
    html += RankingSearchForm(query);
    if (!query.search.empty()) {
        // A fresh query drops search, sort, order and page; only `machines` must be set again, or
        // the link would lead to the processors.
        RankingQuery all;
        all.machines = true;
        html += "<p class=\"summary\">" + Count(slice.matching, "machine matches", "machines match") + " \"" +
                H(query.search) + "\". <a href=\"" + EscapeForHtml("/" + RankingQueryText(all)) + "\">Show all</a></p>\n";
    }
    const std::string nav = RankingNav(query, slice.page, slice.pages);

    // Opened after the search form has closed, since HTML forms cannot be nested. It spans the
    // table, so each ticked box on this page is sent to /compare as an "m" value.
    html += "<form id=\"choose\" method=\"get\" action=\"/compare\">\n" + nav;
    html +=
        "<table id=\"ranking\" class=\"ranking\">\n<thead><tr><th><span hidden>Choose</span></th><th class=\"number\">#</th>" +
        RankingHeader(query, RankingSort::Name, "Machine", false) +
        RankingHeader(query, RankingSort::Median, "Median fps", true) + "<th class=\"wide\"></th>" +
        RankingHeader(query, RankingSort::Reports, "Reports", true) + "<th class=\"wide\">Encoder version</th>" +
        RankingHeader(query, RankingSort::Latest, "Latest", false, "wide") + "</tr></thead>\n<tbody>\n";
    // The 8 is the number of header cells above, counting the box and the bar; it has to change
    // with them.
    if (slice.rows.empty())
        html += "<tr><td colspan=\"8\">No machine matches.</td></tr>\n";
    // Taken from the whole ranking and not from the slice, so bars mean the same on every page and
    // in every search. Widths stay within 100% because the ranking's first row is the fastest:
    // with 2000 tenths on top, a row of 1500 gets 75.0.
    const double top = static_cast<double>(publication.ranking().front()->fpsTenths);
    for (std::size_t i = 0; i < slice.rows.size(); ++i) {
        const TableRow& row = *slice.rows[i];
        char width[16];
        std::snprintf(width, sizeof width, "%.1f", top > 0 ? 100.0 * static_cast<double>(row.fpsTenths) / top : 0.0);
        const std::string label = H(row.label);
        // `slice.ranks` runs parallel to `slice.rows`, so both are read at the same index. The
        // box's value is the full label, by which the compare view looks the machine up again.
        html += "<tr><td><input type=\"checkbox\" name=\"m\" value=\"" + label + "\" aria-label=\"Choose " + label +
                "\"></td><td class=\"number\">" + std::to_string(slice.ranks[i]) +
                "</td><td class=\"label\"><a href=\"" + MachinePath(row.label) + "\">" + LabelHtml(row.label) +
                "</a></td><td class=\"fps\">" + FrameRateText(row.fpsTenths, 1) +
                "</td><td class=\"bar wide\"><div style=\"width:" + width + "%\"></div></td><td class=\"number\">" +
                std::to_string(row.reports) + "</td><td class=\"version wide\" title=\"" + H(row.encoderVersion) +
                "\">" + H(row.encoderVersion) + "</td><td class=\"date wide\"><a href=\"" + ReportPath(row.latestId) +
                "\">" + IsoDate(row.latestMs) + "</a></td></tr>\n";
    }
    // The number is only told to the visitor here; Routes::compare applies it by ignoring further
    // machines.
    html += "</tbody>\n</table>\n" + nav + "<p><button type=\"submit\">Compare chosen</button> (up to " +
            std::to_string(MostCompared) + " machines)</p>\n</form>\n";
    return html + PageEnd();
}

} // namespace tachyra::server
