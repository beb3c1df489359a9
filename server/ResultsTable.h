#pragma once
// The published results: one row per machine label, its frame rate the median
// of the label's published reports (of its unmarked ones when it has any),
// fastest first; and the results table in
// the form the program reads.
#include "server/Storage.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tachyra::server {

struct TableRow {
    std::string label;
    int64_t fpsTenths = 0;       // the median, in tenths
    int reports = 0;             // every published one, marked or not
    std::string encoderVersion;  // of the latest report
    int64_t latestMs = 0;        // when the latest report came in
    int64_t latestId = 0;
};

// The published reports, grouped by label; kept up to date one report at a
// time or filled again from storage.
class ResultsIndex {
public:
    void clear();
    void add(const PublishedReport& report);
    std::size_t reportCount() const { return reportCount_; }
    // Every label, fastest first; equal frame rates in label order.
    std::vector<TableRow> ranking() const;

private:
    struct Entry {
        std::vector<int64_t> tenths;  // sorted
        std::vector<int64_t> unmarkedTenths;  // sorted
        std::string encoderVersion;
        int64_t latestMs = 0;
        int64_t latestId = 0;
    };
    std::unordered_map<std::string, Entry> byLabel_;
    std::size_t reportCount_ = 0;
};

// The median of sorted frame rates in tenths; of an even count, the mean of
// the middle two rounded to one decimal as the run rounds.
int64_t MedianTenths(const std::vector<int64_t>& sorted);

// The frame rate as the table writes it: the whole part filled with leading
// zeros to `wholeDigits`, a "." and the tenth. Texts of one table then sort as
// text in the order of their values, and ParseNumber reads the value itself.
std::string FrameRateText(int64_t tenths, int wholeDigits);
int WholeDigits(int64_t tenths);

// "3 reports, <encoder version>, latest 2026-12-31", ASCII only.
std::string RowRemark(const TableRow& row);

// The first `maxRows` rows as the results table: each row
// "<frame rate> fps - <label> <remark>" followed by CR LF. It keeps within the
// download's caps (results/TableLimits.h): at most MaxTableRows rows and
// MaxTableBytes bytes, and a row over MaxTableRowLength is left out (a label
// the server takes, at most MaxLabelLength bytes, always fits).
std::string ResultsTableText(const std::vector<TableRow>& ranking, std::size_t maxRows);

// "2026-12-31" for a time in milliseconds since the epoch (UTC).
std::string IsoDate(int64_t ms);

} // namespace tachyra::server
