// The ranking as a web page. Without JavaScript it is a complete page; the
// script only filters the rows by name (also from "#q=..." in the address).
#include "server/Publication.h"
#include "server/WebText.h"

#include <cstdio>

namespace tachyra::server {

namespace {

// Ends inside the open body element; RankingPage adds the summary, the search box and the start of
// the table after it.
const char* const Head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tachyra results</title>
<style>
body { font-family: Arial, Helvetica, sans-serif; color: #303030; margin: 2em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
p.summary { color: #707070; margin-top: 0; }
input#search { font-size: 1em; padding: 0.3em 0.5em; width: 20em; margin: 0.5em 0 1em; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; font-size: 0.85em; color: #707070; border-bottom: 1px solid #d0d0d0; padding: 0.3em; }
td { padding: 0.25em 0.3em; border-bottom: 1px solid #f0f0f0; font-size: 0.9em; vertical-align: middle; }
td.rank, td.fps, td.count, th.number { text-align: right; white-space: nowrap; }
td.fps { font-weight: bold; }
td.bar { width: 35%; }
td.bar div { background: #53BBFF; height: 0.9em; }
a { color: #205080; text-decoration: none; }
a:hover { text-decoration: underline; }
</style>
</head>
<body>
<h1>Tachyra results</h1>
)";

// Starts by closing the tbody and table that RankingPage opened. The script finds its elements by
// the ids "search" and "ranking" and the class "label", which the code below writes, so the names
// must change together. A row stays visible when every typed word occurs somewhere in its name, in
// any order: "lab pc" finds "PC Lab (A)". An empty box holds no words and hides no row. The filter
// also runs once at the start, to apply a search taken from the address.
const char* const Tail = R"(</tbody>
</table>
<p id="none" hidden>No machine matches.</p>
<script>
(function () {
  var box = document.getElementById('search');
  var rows = document.querySelectorAll('#ranking tbody tr');
  box.hidden = false;
  function filter() {
    var words = box.value.toLowerCase().split(/\s+/).filter(function (w) { return w; });
    var shown = 0;
    rows.forEach(function (row) {
      var name = row.querySelector('td.label').textContent.toLowerCase();
      var match = words.every(function (w) { return name.indexOf(w) >= 0; });
      row.hidden = !match;
      if (match) shown++;
    });
    document.getElementById('none').hidden = shown > 0;
  }
  var wanted = /^#q=(.*)$/.exec(location.hash);
  if (wanted) box.value = decodeURIComponent(wanted[1]);
  box.addEventListener('input', filter);
  filter();
})();
</script>
</body>
</html>
)";

} // namespace

// Expects the rows fastest first: the rank is the position in the vector, and the first row sets
// the scale for the bars.
std::string RankingPage(const std::vector<TableRow>& rows, std::size_t reportCount)
{
    std::string page = Head;
    page += "<p class=\"summary\">" + std::to_string(rows.size()) + (rows.size() == 1 ? " machine, " : " machines, ") +
            std::to_string(reportCount) + (reportCount == 1 ? " report" : " reports") +
            ". The table as the program reads it: <a href=\"/Results.txt\">Results.txt</a>; as JSON: "
            "<a href=\"/api/results\">/api/results</a>.</p>\n";
    // Starts hidden and is shown by the script, so a browser without JavaScript offers no box that
    // does nothing.
    page += "<input id=\"search\" type=\"search\" placeholder=\"Search by name\" aria-label=\"Search by name\" hidden>\n";
    page += "<table id=\"ranking\">\n<thead><tr><th class=\"number\">#</th><th>Machine</th><th class=\"number\">fps</th><th></th><th class=\"number\">Reports</th></tr></thead>\n<tbody>\n";
    // The cell spans all five columns of the header above.
    if (rows.empty())
        page += "<tr><td colspan=\"5\">No results have been published yet.</td></tr>\n";
    // front() must not be called on an empty vector, hence the separate case.
    const double top = rows.empty() ? 0.0 : static_cast<double>(rows.front().fpsTenths);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TableRow& row = rows[i];
        char width[16];
        // The bar's width is a percentage of the fastest row: 600 tenths against a top of 1200
        // gives 50.0. A top of 0 gives bars of no width instead of a division by zero.
        std::snprintf(width, sizeof width, "%.1f", top > 0 ? 100.0 * static_cast<double>(row.fpsTenths) / top : 0.0);
        // The label and the remark carry text out of the reports, so both are escaped; otherwise a
        // "<" or a quote in them would be read as markup or end the title attribute.
        page += "<tr><td class=\"rank\">" + std::to_string(i + 1) + "</td><td class=\"label\"><a href=\"/reports/" +
                std::to_string(row.latestId) + "\" title=\"" + EscapeForHtml(ToUtf8(RowRemark(row))) + "\">" +
                EscapeForHtml(ToUtf8(row.label)) + "</a></td><td class=\"fps\">" + FrameRateText(row.fpsTenths, 1) +
                "</td><td class=\"bar\"><div style=\"width:" + width + "%\"></div></td><td class=\"count\">" +
                std::to_string(row.reports) + "</td></tr>\n";
    }
    return page + Tail;
}

} // namespace tachyra::server
