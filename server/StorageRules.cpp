#include "server/StorageRules.h"

namespace tachyra::server {

std::vector<SubmitOutcome> SubmitBatch(ReportRows& rows, const std::vector<Submission>& batch, const RateLimit& limit)
{
    std::vector<SubmitOutcome> outcomes;
    outcomes.reserve(batch.size());
    if (batch.empty())
        return outcomes;
    const bool limited = limit.perWindow > 0 && limit.windowMs > 0;
    const auto windowOf = [&](int64_t ms) { return ms - ms % limit.windowMs; };

    if (limited)
        rows.pruneCounts(windowOf(batch.front().receivedMs) - limit.windowMs);
    int64_t stored = 0;
    for (const Submission& submission : batch) {
        SubmitOutcome outcome;
        if (limited) {
            const int64_t window = windowOf(submission.receivedMs);
            if (rows.countSubmission(submission.sender, window) > limit.perWindow) {
                outcome.status = SubmitStatus::RateLimited;
                outcome.retryAfterMs = window + limit.windowMs - submission.receivedMs;
                outcomes.push_back(outcome);
                continue;
            }
        }
        if (const auto& report = submission.report) {
            if (const std::optional<int64_t> id = rows.insert(*report, submission.receivedMs, submission.sender, false, 0)) {
                outcome.status = SubmitStatus::Stored;
                outcome.id = *id;
                ++stored;
            } else {
                // Stored before, or by a transaction that committed meanwhile.
                outcome.status = SubmitStatus::Duplicate;
                outcome.id = rows.findByKey(report->contentKey).value_or(ReportRows::Found{}).id;
            }
        }
        outcomes.push_back(outcome);
    }
    if (stored > 0)
        rows.countChanges(stored);
    return outcomes;
}

bool SetHiddenRule(ReportRows& rows, int64_t id, bool hidden)
{
    if (!rows.exists(id))
        return false;
    if (rows.updateHidden(id, hidden))
        rows.countChanges(1);
    return true;
}

bool RemoveRule(ReportRows& rows, int64_t id)
{
    if (!rows.erase(id))
        return false;
    rows.countChanges(1);
    return true;
}

CopyCounts TakeReportsRule(ReportRows& rows, const std::vector<ArchivedReport>& reports, bool renumber)
{
    CopyCounts counts;
    for (const ArchivedReport& archived : reports) {
        if (const std::optional<ReportRows::Found> found = rows.findByKey(archived.report.contentKey)) {
            if (found->hidden != archived.hidden && rows.updateHidden(found->id, archived.hidden))
                ++counts.updated;
            else
                ++counts.unchanged;
            continue;
        }
        // The same id keeps the links to /reports/ID; a taken one is not overwritten.
        const bool keepId = archived.id > 0 && !rows.exists(archived.id);
        if (!keepId && !renumber) {
            ++counts.deferred;
            continue;
        }
        rows.insert(archived.report, archived.receivedMs, archived.sender, archived.hidden, keepId ? archived.id : 0);
        ++(keepId ? counts.added : counts.renumbered);
    }
    if (const int64_t changes = counts.added + counts.renumbered + counts.updated)
        rows.countChanges(changes);
    return counts;
}

} // namespace tachyra::server
