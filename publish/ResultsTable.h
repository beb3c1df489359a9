#pragma once
// The published results: one row per machine label, its frame rate the median
// of the label's published reports as the machines' figures count it (each
// sender's vote once, Storage.h), fastest first; and the results table in
// the form the program reads.
#include "storage/FigureText.h"
#include "storage/Storage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra::server {

struct TableRow {
    std::string label;
    int64_t fpsTenths = 0;      // the median, in tenths
    int reports = 0;            // every published one, marked or not
    std::string encoderVersion; // of the latest report
    int64_t latestMs = 0;       // when the latest report came in
    int64_t latestId = 0;
    std::string searchName = {}; // the label's UTF-8 in lower case; RankRows fills it
};

// A row is never changed once made: publications share it, and a machine's
// change makes a new row for that machine only.
using SharedRow = std::shared_ptr<const TableRow>;

// The rows at one moment in each order the site shows. Never changed once
// made either: the publications of that moment share it, and a change builds
// the next one from it by pointers (no row copied).
struct RankedRows {
    std::vector<SharedRow> rows;            // holds them, in label (byte) order
    std::vector<const TableRow*> byLabel;   // the same rows as plain pointers
    std::vector<const TableRow*> byMedian;  // fastest first, equal medians in label order
    std::vector<const TableRow*> byReports; // most first, equal counts in label order
    std::vector<const TableRow*> byLatest;  // newest first, equal times in label order
    std::vector<const TableRow*> byName;    // natural order (publish/NameOrder.h), equal names by bytes

    // The label's row; nullptr when it has none.
    const TableRow* find(std::string_view label) const;
    // The row's place by median, 1 for the fastest; 0 for a row not among these.
    std::size_t rankOf(const TableRow& row) const;
};

// The rows in every order, each with its search name; of a label given
// twice, the first.
std::shared_ptr<const RankedRows> RankRows(std::vector<TableRow> rows);

// The machines' figures as storage keeps them, in the site's orders; kept
// up to date by the machines that changed (one pass over each order and a
// merge of the changed rows, no sort of all) or filled again from storage.
// Its size goes with the machines, not with their reports.
class ResultsIndex {
public:
    void clear();
    void fill(const std::vector<MachineSummary>& machines);
    // Each label with its figures now, or nothing when it has no published
    // report any more; a label given twice takes the last. The rows given out
    // before stay as they were.
    void apply(const std::vector<std::pair<std::string, std::optional<MachineSummary>>>& changes);
    std::size_t reportCount() const { return reportCount_; }
    const std::shared_ptr<const RankedRows>& rows() const { return rows_; }
    // The label's place, 1 for the fastest; 0 when it has no row.
    std::size_t rankOf(const std::string& label) const;

private:
    std::shared_ptr<const RankedRows> rows_ = std::make_shared<const RankedRows>();
    std::size_t reportCount_ = 0;
};

int WholeDigits(int64_t tenths);

// "3 reports, <encoder version>, latest 2026-12-31", ASCII only.
std::string RowRemark(const TableRow& row);

// The first `maxRows` rows as the results table: each row
// "<frame rate> fps - <label> <remark>" followed by CR LF. It keeps within the
// download's caps (report/TableLimits.h): at most MaxTableRows rows and
// MaxTableBytes bytes, and a row over MaxTableRowLength is left out (a label
// the server takes, at most MaxLabelLength bytes, always fits).
// `rowsRead`: how many of the first rows the text depends on.
std::string ResultsTableText(const std::vector<const TableRow*>& ranking, std::size_t maxRows,
                             std::size_t* rowsRead = nullptr);

} // namespace tachyra::server
