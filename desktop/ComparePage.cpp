/*
 * Turns the work list's rows and this machine's frame rate into plain chart values. The list is
 * read from its last row to its first, so the page's rows run opposite to it. With a table, own
 * and table bars share one scale, so their lengths compare directly.
 */
#include "desktop/ComparePage.h"

#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "results/Comparison.h"
#include "results/ResultFiles.h"

namespace tachyra {

TableNoticeState TableNoticeFor(const ServerChoice& server, const TableFetchState& fetch, const std::string& tableNotShown)
{
    TableNoticeState notice;
    notice.text = ProgramFolderCompareNotice(server, fetch, tableNotShown);
    // A failed fetch warns only when a server is set; a table not shown warns regardless.
    notice.warning = (FetchFailed(fetch) && !server.url.empty()) || !tableNotShown.empty();
    return notice;
}

namespace {

// This machine's bar against `scale`, as the own chart draws it.
ChartBar OwnBar(double own, double scale)
{
    ChartBar bar;
    bar.label = SystemLabel;
    bar.fpsText = FormatNumber(own);
    bar.width = BarWidth(ParseNumberExtended(bar.fpsText), scale);
    bar.own = true;
    return bar;
}

} // namespace

// Needs at least one row, since the last is read before the loop.
ComparePageState ComparePageFromRows(double own, const RowList& listBox1)
{
    ComparePageState page;
    page.kind = ComparePageState::Kind::Table;
    // The last row in the list's text order stands for the table's top value.
    const TableRowParts top = TakeApartTableRow(listBox1.row(listBox1.count() - 1));
    const double t = ParseNumber(top.fpsText);
    // An own 90 against a top of 84.2 gives scale 90, so no own bar exceeds it.
    const double scale = t >= own ? t : own;
    page.own = OwnBar(own, scale);
    for (int i = listBox1.count() - 1; i >= 0; --i) {
        const TableRowParts row = TakeApartTableRow(listBox1.row(i));
        ChartBar bar;
        // What came from the results server shows no control character.
        bar.label = WithoutControls(row.label);
        bar.remark = WithoutControls(row.remark);
        bar.fpsText = WithoutControls(ChartFpsText(row.fpsText));
        bar.width = BarWidth(ParseNumberExtended(row.fpsText), scale);
        // Compares the raw label, not the cleaned one; an empty label never matches.
        bar.own = !row.label.empty() && row.label == SystemLabel;
        // Only the first match sets this; the size before the push is this bar's index.
        if (bar.own && page.focusRow < 0)
            page.focusRow = static_cast<int>(page.rows.size());
        page.rows.push_back(std::move(bar));
    }
    return page;
}

ComparePageState ComparePageWithoutTable(double own, const std::string& advice)
{
    ComparePageState page;
    page.kind = ComparePageState::Kind::NoTable;
    page.own = OwnBar(own, own);
    page.advice = advice;
    return page;
}

} // namespace tachyra
