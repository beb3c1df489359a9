#pragma once
// The results page as plain values: its notice about the table, and the two
// charts (this machine's bar, and the table's bars with this machine's rows
// marked) as rows that a front end draws natively. The Qt window shows the
// same charts as the documents of results/Comparison.h; both come from the
// same rows and the same widths.
#include "results/CompareNotice.h"
#include "results/ServerChoice.h"
#include "ui/RowList.h"

#include <string>
#include <vector>

namespace tachyra {

// The notice below the discussion panel: what the page's table is, and why.
struct TableNoticeState {
    std::string text;
    bool warning = false; // shown in the warning colour: the fetch failed, or the table cannot be drawn
};

// The notice for the server's download `fetch`, the table on disk and the
// last Compare's `tableNotShown` (ComparisonControls::tableNotShown).
TableNoticeState TableNoticeFor(const ServerChoice& server, const TableFetchState& fetch,
                                const std::string& tableNotShown);

// One bar of a chart.
struct ChartBar {
    std::string label;   // the machine's label, without control characters
    std::string remark;  // the table's words after it ("1 report, x264 0.164, 2026-01-04"), "" for the own bar
    std::string fpsText; // the frame rate as the chart writes it ("84.2")
    int width = 0;       // the bar's length in pixels of the 610 a full bar has
    bool own = false;    // this machine's: drawn in the own colour, a table row with the mark "this machine"
};

// The colours of the charts, as "#RRGGBB".
inline constexpr const char* OwnBarColour = "#FF529E";
inline constexpr const char* TableBarColour = "#53BBFF";
inline constexpr const char* BarRestColour = "#F0F0F0";
inline constexpr int FullChartBarWidth = 610;
// The table chart's text where it has no table.
inline constexpr const char* NoTableText = "DataBase not available";

struct ComparePageState {
    enum class Kind {
        NotDrawn, // no Compare yet: the table chart says NoTableText
        NoTable,  // no table on disk: this machine's bar, NoTableText and `advice`
        Table,    // the table's bars
        NotShown, // a table on disk that could not be drawn (`notShown` says why)
    };
    Kind kind = Kind::NotDrawn;
    ChartBar own;               // this machine's bar (Kind::NoTable and Kind::Table)
    std::vector<ChartBar> rows; // the table's bars from the top (fastest first)
    int focusRow = -1;          // the row in sight: this machine's first, or the search's; -1 the top
    std::string advice;         // Kind::NoTable: how to get a table
    std::string notShown;       // Kind::NotShown: why not ("it is garbled")
};

// The charts that ShowComparison draws from the work list's rows and the own
// frame rate. Throws Error where a frame rate is no number.
ComparePageState ComparePageFromRows(double own, const RowList& listBox1);
// The page without a table: this machine's bar alone, at full length when it has a result.
ComparePageState ComparePageWithoutTable(double own, const std::string& advice);

} // namespace tachyra
