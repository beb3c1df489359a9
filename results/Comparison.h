#pragma once
// The comparison charts: this machine's bar and one bar per results-table row,
// as XHTML documents held in the two HTML views' line lists; and the
// Compare/Info button.
#include "common/Extended.h"
#include "ui/Captions.h"
#include "ui/Controls.h"
#include "ui/RowList.h"

#include <functional>
#include <string>
#include <vector>

namespace tachyra {

// "&", "<" and ">" as character references, for the charts' text between
// tags (EscapeForHtml with the quotes kept).
std::string EscapeHtml(const std::string& text);

// The 19 lines that open both documents.
std::vector<std::string> ChartHeadLines();

// The 9-line block of one bar. The caption line and the frame-rate text are
// written as given, so escape file texts first.
std::vector<std::string> ChartRowBlock(const std::string& captionLine, const std::string& fpsText, int width,
                                       const std::string& colour);

// round(value / scale * 610), in extended precision, half to even; 0 when the
// scale is 0.
int BarWidth(const Extended& value, double scale);

// Builds both documents from ListBox1's rows (table chart into wb1) and the own
// value (own chart into wb2). Rows of this machine's label (SystemLabel) are
// drawn in the own colour with a mark, and the table chart's focus is the
// first of them. Throws Error where a frame rate is no number, leaving what
// was built so far.
void ShowComparison(double own, const RowList& listBox1, HtmlLines& embeddedWB1, HtmlLines& embeddedWB2);

// A row's frame-rate text as the chart shows it: without the zeros in front
// that the server writes so that its rows sort as text ("084.2" is "84.2",
// "000.5" is "0.5"); any other text stays as it is.
std::string ChartFpsText(const std::string& fpsText);

// The chart's row (its number from the top, 0 first) of the first machine
// after row `after` (-1: from the top, and round again from the top) whose
// label holds `query`, letter case aside; -1 when none does.
int FindMachineRow(const RowList& listBox1, const std::string& query, int after = -1);

// The page EmbeddedWB1 shows before the first drawing.
std::vector<std::string> InitialChartPage();
// That page with a paragraph of `advice` below its notice, for a Compare
// without a table; the page itself without advice.
std::vector<std::string> NoTablePage(const std::string& advice);

// What Compare/Info reads and changes.
struct ComparisonControls {
    ButtonModel& button2;
    PageModel& pageControl1;
    RowList& listBox1;
    HtmlLines& embeddedWB1;
    HtmlLines& embeddedWB2;
    std::function<bool()> downloadRunning; // whether JvThread2 has a running instance
    std::string noTableAdvice = {};        // how to get a table, shown when there is none
    // Set by each Compare: "" when the table on disk was drawn (or there is
    // none); else why it could not be, for the page's notice
    // (results/CompareNotice.h): "it is garbled", "it has more than 3000 rows".
    std::string tableNotShown = {};
};

// The click of Button2. Compare opens the Results page also without a table
// (x264/Results.txt): the own chart alone, the table chart's initial page
// with the controls' advice.
// Throws Error like the handler it is; the caller shows it. A table on disk
// that cannot be drawn leaves its reason in controls.tableNotShown.
void Button2Click(ComparisonControls& controls);

} // namespace tachyra
