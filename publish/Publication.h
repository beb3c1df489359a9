#pragma once
// What the server publishes at one moment, built once per change and shared
// by every request: the results table, its validators, the ranking, and the
// web page and the JSON rows (made at their first request).
#include "http/BodyFile.h"
#include "publish/ProcessorRanking.h"
#include "publish/ResultsTable.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tachyra::server {

enum class RankingSort { Median, Reports, Name, Latest };

// What a visitor asks of the ranking: `?q=` words that must each start a
// word of the name (any case; a quoted phrase as a whole), the sort and its
// direction, the page (1 for the first), and whether it ranks processors or
// machines.
struct RankingQuery {
    bool machines = false;
    RankingSort sort = RankingSort::Median;
    bool ascending = false;
    std::string search;
    std::size_t page = 1;
};

inline constexpr std::size_t RankingPageSize = 100;

// One page of the ranking as asked: the rows and their ranks by median.
struct RankingSlice {
    std::vector<const TableRow*> rows;
    std::vector<std::size_t> ranks;
    std::size_t matching = 0; // rows that match the search, on every page
    std::size_t page = 1;     // the page shown: the one asked, within 1 and `pages`
    std::size_t pages = 1;
};

struct ProcessorSlice {
    std::vector<const ProcessorRow*> rows;
    std::vector<std::size_t> ranks;
    std::size_t matching = 0;
    std::size_t page = 1;
    std::size_t pages = 1;
};

// A finished answer of the site, kept for the publication it was made from.
struct CachedAnswer {
    unsigned status = 200;
    std::string contentType;
    std::shared_ptr<const std::string> body;
};

class Publication {
public:
    // `previous` keeps its Last-Modified when the table's bytes are the same,
    // and gives its table when the rows it was made from are the same.
    Publication(std::shared_ptr<const RankedRows> rows, std::size_t reportCount, std::size_t maxRows, int64_t nowMs,
                const Publication* previous, std::shared_ptr<const RankedProcessors> processors = nullptr);

    // Every row, fastest first; equal frame rates in label order.
    const std::vector<const TableRow*>& ranking() const { return rows_->byMedian; }
    std::size_t shownRows() const;
    std::size_t reportCount() const { return reportCount_; }

    const std::shared_ptr<const std::string>& resultsText() const { return resultsText_; }
    // The same bytes as a file to send from; nullptr when none could be made.
    const std::shared_ptr<const BodyFile>& resultsFile() const { return resultsFile_; }
    const std::string& etag() const { return etag_; }                 // quoted
    const std::string& lastModified() const { return lastModified_; } // HTTP date
    int64_t lastModifiedSeconds() const { return lastModifiedSeconds_; }

    std::shared_ptr<const std::string> json() const;

    RankingSlice slice(const RankingQuery& query) const;
    ProcessorSlice processorSlice(const RankingQuery& query) const;
    const RankedProcessors& processors() const { return *processors_; }
    // The processor's row; nothing for one without published reports.
    const ProcessorRow* processor(const std::string& processor) const { return processors_->find(processor); }
    // The machine's row; nothing for a label that has no published report.
    const TableRow* machine(const std::string& label) const { return rows_->find(label); }
    // The row of the machine that `label` names, labels compared by their
    // LabelKey (publish/MachineLabel.h): its own, else that of a label that
    // differs from it only in case and blanks; nothing when there is none.
    const TableRow* machineLike(const std::string& label) const;
    // The place by median of a row of this publication, 1 for the fastest.
    std::size_t rankOfRow(const TableRow* row) const { return rows_->rankOf(*row); }
    // How many machines' medians are below `tenths`.
    std::size_t machinesBelow(int64_t tenths) const;

    // Answers made from this publication, by request; a bounded number.
    std::shared_ptr<const CachedAnswer> cached(const std::string& key) const;
    void keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer) const;

private:
    const std::vector<const TableRow*>& order(RankingSort sort, bool ascending) const;

    std::shared_ptr<const RankedRows> rows_;
    std::size_t reportCount_;
    std::size_t maxRows_;
    std::size_t rowsInText_ = 0; // the first rows of the ranking that make the table
    std::shared_ptr<const std::string> resultsText_;
    std::shared_ptr<const BodyFile> resultsFile_;
    std::string etag_;
    std::string lastModified_;
    int64_t lastModifiedSeconds_ = 0;
    mutable std::once_flag keysMade_;
    mutable std::unordered_map<std::string, const TableRow*> byKey_; // made when first asked
    mutable std::once_flag jsonMade_;
    mutable std::shared_ptr<const std::string> json_;
    // Each sort in the direction the rows do not keep, made when first asked
    // from the one they keep by pointers, no label compared.
    mutable std::once_flag reversedMade_[4];
    mutable std::vector<const TableRow*> reversed_[4];
    std::shared_ptr<const RankedProcessors> processors_;
    const std::vector<const ProcessorRow*>& processorOrder(RankingSort sort, bool ascending) const;
    mutable std::once_flag processorsReversedMade_[4];
    mutable std::vector<const ProcessorRow*> processorsReversed_[4];
    mutable std::shared_mutex cacheMutex_; // many readers, a writer now and then
    mutable std::unordered_map<std::string, std::shared_ptr<const CachedAnswer>> cache_;
};

// "Thu, 31 Dec 2026 08:42:49 GMT" for seconds since the epoch, and back
// (-1 for a text that is no such date).
std::string HttpDate(int64_t seconds);
int64_t ParseHttpDate(const std::string& text);


} // namespace tachyra::server
