#pragma once
// The comparison charts: this machine's bar and one bar per results-table row,
// as XHTML documents held in the two HTML views' line lists; and the
// Compare/Info button.
#include "ui/Captions.h"
#include "ui/Controls.h"
#include "ui/RowList.h"

#include <functional>
#include <string>
#include <vector>

namespace tachyra {

// "&", "<" and ">" as character references.
std::string EscapeHtml(const std::string& text);

// The 19 lines that open both documents.
std::vector<std::string> ChartHeadLines();

// The 9-line block of one bar. The caption line and the frame-rate text are
// written as given, so escape file texts first.
std::vector<std::string> ChartRowBlock(const std::string& captionLine, const std::string& fpsText,
                                       int width, const std::string& colour);

// round(value / scale * 610), in extended precision, half to even; 0 when the
// scale is 0.
int BarWidth(long double value, double scale);

// Builds both documents from ListBox1's rows (table chart into wb1) and the own
// value (own chart into wb2). Throws Error where a frame rate is no number,
// leaving what was built so far.
void ShowComparison(double own, const RowList& listBox1, HtmlLines& embeddedWB1, HtmlLines& embeddedWB2);

// The page EmbeddedWB1 shows before the first drawing.
std::vector<std::string> InitialChartPage();

// What Compare/Info reads and changes.
struct ComparisonControls {
    ButtonModel& button2;
    PageModel& pageControl1;
    RowList& listBox1;
    HtmlLines& embeddedWB1;
    HtmlLines& embeddedWB2;
    std::function<bool()> downloadRunning;  // whether JvThread2 has a running instance
};

// The click of Button2. Throws Error like the handler it is; the caller shows it.
void Button2Click(ComparisonControls& controls);

} // namespace tachyra
