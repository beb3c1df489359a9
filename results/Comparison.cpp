#include "results/Comparison.h"

#include "common/Error.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileRead.h"
#include "report/TableLimits.h"
#include "results/DownloadChecks.h"
#include "results/ResultFiles.h"

#include <cctype>
#include <climits>

namespace tachyra {

namespace {

constexpr const char* OwnBarColour = "#FF529E";
constexpr const char* TableBarColour = "#53BBFF";
constexpr const char* GreyColour = "#F0F0F0";
constexpr int FullBarWidth = 610;

// Holds a view's change reports back while a document is built, so the view
// redraws once, also when the building stops with an error.
class UpdateGuard {
public:
    explicit UpdateGuard(HtmlLines& lines) : lines_(lines) { lines_.beginUpdate(); }
    ~UpdateGuard() { lines_.endUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    HtmlLines& lines_;
};

std::string OwnCaptionLine(const std::string& label)
{
    return "<span class=\"style9\">" + EscapeHtml(label) + "</span><br />";
}

// A table row's text as the chart shows it: it comes from the results
// server, so no control character, direction mark or invisible character of
// it reaches the view (common/Text.h), and markup is only text.
std::string RowText(const std::string& text) { return EscapeHtml(WithoutControls(text)); }

std::string TableCaptionLine(const std::string& label, const std::string& remark)
{
    return "<span class=\"style9\">" + RowText(label) + "<span class=\"style14\"> " + RowText(remark) +
           "</span></span><br />";
}

void AddLines(HtmlLines& view, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        view.add(line);
}

// This machine's own row of the table: its bar in the own colour and a mark
// after the remark.
std::string OwnRowCaptionLine(const std::string& label, const std::string& remark)
{
    return "<span class=\"style9\">" + RowText(label) + "<span class=\"style14\"> " + RowText(remark) +
           "</span> <span style=\"color: " + OwnBarColour + "\">&#9664; this machine</span></span><br />";
}

// Draws the own chart of `own` against `scale` into the view.
void DrawOwnChart(double own, double scale, HtmlLines& embeddedWB2)
{
    embeddedWB2.clear();
    AddLines(embeddedWB2, ChartHeadLines());
    const std::string ownText = FormatNumber(own);
    const long double ownValue = ParseNumberExtended(ownText);
    AddLines(embeddedWB2,
             ChartRowBlock(OwnCaptionLine(SystemLabel), EscapeHtml(ownText), BarWidth(ownValue, scale), OwnBarColour));
    embeddedWB2.add("</body>");
    embeddedWB2.add("</html>");
}


} // namespace

std::string EscapeHtml(const std::string& text) { return EscapeForHtml(text, HtmlQuotes::Kept); }

std::vector<std::string> ChartHeadLines()
{
    return {
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
        "<style type=\"text/css\">",
        "<!--",
        ".style9 {font-family: Arial, Helvetica, sans-serif; font-size: 10px; font-weight: bold; color: #505050; }",
        ".style14 {color: #CCCCCC}",
        ".style16 {font-family: Arial, Helvetica, sans-serif; font-size: 10px; font-weight: bold; color: #FFFFFF; }",
        "body {",
        "margin-top: 0px;",
        "margin-left: 0px;",
        "margin-right: 0px;",
        "margin-bottom: 16px;",
        "}",
        "-->",
        "</style>",
        "</head>",
        "<body>",
    };
}

std::vector<std::string> ChartRowBlock(const std::string& captionLine, const std::string& fpsText, int width,
                                       const std::string& colour)
{
    std::string barCell, edgeCell, restCell;
    if (width >= 30) {
        // Wide enough for the text to sit inside the bar.
        barCell = "<td width=\"" + std::to_string(static_cast<long long>(width) - 10) +
                  "\" align=\"right\" bgcolor=\"" + colour + "\"><span class=\"style16\">" + fpsText + "</span></td>";
        edgeCell = "<td width=\"10\" bgcolor=\"" + colour + "\">&nbsp;</td>";
        restCell = std::string("<td width=\"0\" bgcolor=\"") + GreyColour + "\">&nbsp;</td>";
    } else {
        // The text goes into the grey rest, right of the bar.
        barCell = "<td width=\"" + std::to_string(width) + "\" align=\"right\" bgcolor=\"" + colour + "\"></td>";
        edgeCell = std::string("<td width=\"10\" bgcolor=\"") + GreyColour + "\">&nbsp;</td>";
        restCell = "<td width=\"" + std::to_string(600 - static_cast<long long>(width)) + "\" bgcolor=\"" + GreyColour +
                   "\" class=\"style9\">" + fpsText + "</td>";
    }
    return {
        captionLine, "<table width=\"610\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">",
        "<tr>",      barCell,
        edgeCell,    restCell,
        "</tr>",     "</table>",
        "<br />",
    };
}

int BarWidth(long double value, double scale)
{
    // Nothing to measure against: every bar is empty.
    if (scale == 0)
        return 0;
    const long double width =
        RoundHalfEven(value / static_cast<long double>(scale) * static_cast<long double>(FullBarWidth));
    // A row far above the scale (rows sort as text, not by value) must not
    // overflow the integer.
    if (width < static_cast<long double>(INT_MIN))
        return INT_MIN;
    if (width > static_cast<long double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(width);
}

void ShowComparison(double own, const RowList& listBox1, HtmlLines& embeddedWB1, HtmlLines& embeddedWB2)
{
    UpdateGuard tableUpdate(embeddedWB1);
    UpdateGuard ownUpdate(embeddedWB2);

    // The last row in the list's text order stands for the table's top value.
    const TableRowParts top = TakeApartTableRow(listBox1.row(listBox1.count() - 1));
    const double t = ParseNumber(top.fpsText);
    const double scale = t >= own ? t : own;

    embeddedWB1.clear();
    AddLines(embeddedWB1, ChartHeadLines());
    DrawOwnChart(own, scale, embeddedWB2);

    // The view opens at this machine's own row when the table has one.
    int ownTable = -1;
    embeddedWB1.setFocusTable(-1);
    for (int i = listBox1.count() - 1; i >= 0; --i) {
        const TableRowParts row = TakeApartTableRow(listBox1.row(i));
        const long double value = ParseNumberExtended(row.fpsText);
        const bool ownRow = !row.label.empty() && row.label == SystemLabel;
        const int table = listBox1.count() - 1 - i;
        if (ownRow && ownTable < 0)
            ownTable = table;
        AddLines(embeddedWB1, ChartRowBlock(ownRow ? OwnRowCaptionLine(row.label, row.remark)
                                                   : TableCaptionLine(row.label, row.remark),
                                            RowText(ChartFpsText(row.fpsText)), BarWidth(value, scale),
                                            ownRow ? OwnBarColour : TableBarColour));
    }
    // The first row's block ends the document without its trailing break.
    embeddedWB1.deleteLast();
    embeddedWB1.add("</body>");
    embeddedWB1.add("</html>");
    embeddedWB1.setFocusTable(ownTable);
}

std::string ChartFpsText(const std::string& fpsText)
{
    // The server fills its rates with zeros in front so that they sort as
    // text; a reader wants 84.2, not 084.2. One zero stays before the point.
    std::size_t start = fpsText.find_first_not_of(' ');
    if (start == std::string::npos)
        return fpsText;
    std::size_t digits = start;
    while (digits + 1 < fpsText.size() && fpsText[digits] == '0' &&
           std::isdigit(static_cast<unsigned char>(fpsText[digits + 1])))
        ++digits;
    return fpsText.substr(0, start) + fpsText.substr(digits);
}

int FindMachineRow(const RowList& listBox1, const std::string& query, int after)
{
    if (query.empty())
        return -1;
    const std::string wanted = AnsiLowerCase(query);
    const int count = listBox1.count();
    // From the row after `after` down the chart, then round from the top.
    for (int step = 1; step <= count; ++step) {
        const int table = ((after < 0 ? -1 : after) + step) % count;
        const TableRowParts row = TakeApartTableRow(listBox1.row(count - 1 - table));
        if (AnsiLowerCase(row.label).find(wanted) != std::string::npos)
            return table;
    }
    return -1;
}

std::vector<std::string> InitialChartPage()
{
    return {
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
        "<style type=\"text/css\">",
        "<!--",
        ".notice {font-family: Arial, Helvetica, sans-serif; font-size: 10px; font-weight: bold; color: #999999; }",
        "body {",
        "margin-top: 0px;",
        "margin-left: 0px;",
        "margin-right: 0px;",
        "margin-bottom: 0px;",
        "}",
        "-->",
        "</style>",
        "</head>",
        "<body>",
        "<p align=\"center\" class=\"notice\">DataBase not available</p>",
        "</body>",
        "</html>",
    };
}

std::vector<std::string> NoTablePage(const std::string& advice)
{
    std::vector<std::string> page = InitialChartPage();
    if (advice.empty())
        return page;
    // In front of "</body>" and "</html>".
    page.insert(page.end() - 2, "<p align=\"center\" style=\"font-family: Arial, Helvetica, sans-serif; font-size: "
                                "11px; color: #505050; margin-left: 40px; margin-right: 40px\">" +
                                    EscapeHtml(advice) + "</p>");
    return page;
}

void Button2Click(ComparisonControls& controls)
{
    if (controls.button2.caption() != CompareCaption) {
        controls.pageControl1.setIndex(0);
        controls.button2.setCaption(std::string(CompareCaption));
        return;
    }

    // This machine's result counts only when it was measured on this machine.
    const std::string resultPath(ResultPath);
    if (FileExists(resultPath)) {
        controls.listBox1.loadText(ReadTextFileWithin(resultPath, MaxResultFileBytes));
        const std::string line = controls.listBox1.row(0);
        const double fps = ResultLineFps(line);
        OwnFps = TakeApartResultLine(line).label == SystemLabel ? fps : 0;
    } else {
        OwnFps = 0;
    }

    // A table still being downloaded is left alone.
    const bool downloading = controls.downloadRunning && controls.downloadRunning();
    if (FileExists(std::string(ResultsUpdatePath)) && !downloading)
        PromoteResultsTable();

    // Without a table the page still opens: this machine's bar, and the
    // page's notice says why there is no table and how to get one.
    const std::string resultsPath(ResultsPath);
    const bool haveTable = FileExists(resultsPath);
    controls.tableNotShown.clear();
    std::string table;
    if (haveTable) {
        // A table on disk gets the caps of a downloaded one: a row of a
        // megabyte took the view minutes to draw.
        try {
            table = ReadTextFileWithin(resultsPath, MaxTableBytes);
        } catch (const Error&) {
            controls.tableNotShown = "it cannot be read";
            throw;
        }
        if (const std::string over = WhyTableIsOverCaps(table); !over.empty()) {
            controls.tableNotShown = over;
            throw Error("The results table \"" + AbsolutePath(resultsPath) + "\" is not shown: " + over +
                        ", more than Compare draws. Delete it: the next start downloads it again");
        }
    }
    controls.pageControl1.setIndex(1);
    controls.button2.setCaption(std::string(InfoCaption));
    if (!haveTable) {
        controls.listBox1.clear();
        UpdateGuard tableUpdate(controls.embeddedWB1);
        controls.embeddedWB1.assign(NoTablePage(controls.noTableAdvice));
        controls.embeddedWB1.setFocusTable(-1);
        DrawOwnChart(OwnFps, OwnFps, controls.embeddedWB2);
        return;
    }
    controls.listBox1.loadText(table);
    // A row that is no row (no frame rate, an empty line) stops the drawing.
    try {
        ShowComparison(OwnFps, controls.listBox1, controls.embeddedWB1, controls.embeddedWB2);
    } catch (const Error&) {
        controls.tableNotShown = "it is garbled";
        throw;
    }
}

} // namespace tachyra
