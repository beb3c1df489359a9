#pragma once
// What every storage does the same way, written once over the few row
// operations that each database gives: the rate limit and the duplicate test
// of a batch of submissions, moderation that moves the change counter, and
// taking in reports copied from another database. Each runs inside a
// transaction of the caller's.
#include "server/Storage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tachyra::server {

class ReportRows {
public:
    struct Found {
        int64_t id = 0;
        bool hidden = false;
    };

    virtual ~ReportRows() = default;
    // Drops the rate-limit counts of windows that started before `before`.
    virtual void pruneCounts(int64_t before) = 0;
    // Counts one submission of the sender in the window; the count with it.
    virtual int64_t countSubmission(const std::string& sender, int64_t windowStart) = 0;
    // Inserts the report unless its content key is there: its id, or nothing.
    // `id` 0 lets the database choose one.
    virtual std::optional<int64_t> insert(const NewReport& report, int64_t receivedMs, const std::string& sender,
                                          bool hidden, int64_t id) = 0;
    virtual std::optional<Found> findByKey(const std::string& contentKey) = 0;
    virtual bool exists(int64_t id) = 0;
    // True when a row changed.
    virtual bool updateHidden(int64_t id, bool hidden) = 0;
    virtual bool erase(int64_t id) = 0;
    virtual void countChanges(int64_t changes) = 0;
};

std::vector<SubmitOutcome> SubmitBatch(ReportRows& rows, const std::vector<Submission>& batch, const RateLimit& limit);
// False when there is no such report.
bool SetHiddenRule(ReportRows& rows, int64_t id, bool hidden);
bool RemoveRule(ReportRows& rows, int64_t id);
CopyCounts TakeReportsRule(ReportRows& rows, const std::vector<ArchivedReport>& reports, bool renumber);

} // namespace tachyra::server
