#pragma once
// What the server publishes at one moment, built once per change and shared
// by every request: the results table, its validators, the ranking, and the
// web page and the JSON rows (made at their first request).
#include "server/BodyFile.h"
#include "server/ResultsTable.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tachyra::server {

class Publication {
public:
    // `previous` keeps its Last-Modified when the table's bytes are the same.
    Publication(std::vector<TableRow> ranking, std::size_t reportCount, std::size_t maxRows, int64_t nowMs,
                const Publication* previous);

    const std::vector<TableRow>& ranking() const { return ranking_; }
    std::size_t shownRows() const;
    std::size_t reportCount() const { return reportCount_; }
    // The label's place among all labels, 1 for the fastest; 0 when unranked.
    int rankOf(const std::string& label) const;

    const std::shared_ptr<const std::string>& resultsText() const { return resultsText_; }
    // The same bytes as a file to send from; nullptr when none could be made.
    const std::shared_ptr<const BodyFile>& resultsFile() const { return resultsFile_; }
    const std::string& etag() const { return etag_; }               // quoted
    const std::string& lastModified() const { return lastModified_; } // HTTP date
    int64_t lastModifiedSeconds() const { return lastModifiedSeconds_; }

    std::shared_ptr<const std::string> page() const;
    std::shared_ptr<const std::string> json() const;

private:
    std::vector<TableRow> ranking_;
    std::size_t reportCount_;
    std::size_t maxRows_;
    std::shared_ptr<const std::string> resultsText_;
    std::shared_ptr<const BodyFile> resultsFile_;
    std::string etag_;
    std::string lastModified_;
    int64_t lastModifiedSeconds_ = 0;
    mutable std::once_flag pageMade_, jsonMade_;
    mutable std::shared_ptr<const std::string> page_, json_;
};

// "Thu, 31 Dec 2026 08:42:49 GMT" for seconds since the epoch, and back
// (-1 for a text that is no such date).
std::string HttpDate(int64_t seconds);
int64_t ParseHttpDate(const std::string& text);

// The ranking as a web page: bars, frame rates, labels, report counts, a
// search box, each row linked to its latest report.
std::string RankingPage(const std::vector<TableRow>& rows, std::size_t reportCount);

} // namespace tachyra::server
