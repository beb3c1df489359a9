/*
 * Decides what happens to reports being submitted, moderated, copied in or rekeyed, working only
 * through the row operations of a ReportRows and leaving transactions to the caller. A submission
 * passes the rate limit, then the deletion and duplicate tests, then the comparison with its
 * machine's median that may hold it, and only then is it inserted. Most paths gather the labels
 * they touched, rebuild those machines' figures with RecountMachine and report the change through
 * countChanges last. The figures are derived from the published rates, so a recount has to follow
 * the row changes.
 */
#include "server/StorageRules.h"

#include "server/ContentKey.h"
#include "server/ResultsTable.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

namespace tachyra::server {

int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Picks the rates that a median is taken from: the unmarked ones as soon as there is one,
// otherwise all. Input order is kept, so a sorted list gives a sorted result. For {300 unmarked,
// 500 marked} the result is {300} and the flag is true.
std::vector<int64_t> MedianRates(const std::vector<std::pair<int64_t, bool>>& sortedRates, bool* unmarkedOnly)
{
    std::vector<int64_t> all, unmarked;
    for (const auto& [rate, marked] : sortedRates) {
        all.push_back(rate);
        if (!marked)
            unmarked.push_back(rate);
    }
    // True only when marked rates were really left out; with rates of one kind only, or none, the
    // flag is false.
    const bool some = !unmarked.empty() && unmarked.size() < all.size();
    if (unmarkedOnly)
        *unmarkedOnly = some;
    return unmarked.empty() ? all : unmarked;
}

// The size is tested first, so a list that is too short returns before a median is computed from
// it.
std::string HoldReason(const std::vector<int64_t>& sortedRates, int64_t fpsTenths, bool unmarkedOnly)
{
    if (sortedRates.size() < HoldAfterReports)
        return {};
    return HoldReason(MedianTenths(sortedRates), static_cast<int64_t>(sortedRates.size()), fpsTenths, unmarkedOnly);
}

// An empty string means no hold. The text names how far the rate is off and how many reports the
// median rests on: a median of 600 and a rate of 900 give "50 % above the median".
std::string HoldReason(int64_t median, int64_t medianOf, int64_t fpsTenths, bool unmarkedOnly)
{
    if (medianOf < static_cast<int64_t>(HoldAfterReports))
        return {};
    const int64_t off = fpsTenths > median ? fpsTenths - median : median - fpsTenths;
    // Multiplying both sides keeps the test in whole numbers. A rate exactly HoldPercent away
    // still passes, and with a median of 0 a rate above 0 is held.
    if (off * 100 <= median * HoldPercent)
        return {};
    std::string reason;
    // Adding half the median rounds to the nearest percent: 200 off a median of 300 is (20000 +
    // 150) / 300 = 67. A median of 0 gets no percentage, as it would divide by zero.
    if (median > 0)
        reason = std::to_string((off * 100 + median / 2) / median) + " % ";
    return reason + (fpsTenths > median ? "above" : "below") + " the median of this machine's " +
           std::to_string(medianOf) + (unmarkedOnly ? " unmarked" : "") + " published reports, " + FrameRateText(median, 1) + " fps";
}

// With windows of 60000 ms and a clock at 150000, the current window began at 120000 and the
// result is 60000, so counts of both windows stay.
int64_t CountsNeededFrom(int64_t nowMs, const RateLimit& limit)
{
    // Without a limit no count is needed, and the largest value makes them all old. This also
    // keeps a zero window away from the modulo below.
    if (limit.perWindow <= 0 || limit.windowMs <= 0)
        return std::numeric_limits<int64_t>::max();
    // The window under way and the one before it: another process's clock
    // may be a little behind.
    return nowMs - nowMs % limit.windowMs - limit.windowMs;
}

// Gives one outcome per submission, in the order of the batch, because the caller matches them by
// index. A submission without a report is only counted against the limit.
std::vector<SubmitOutcome> SubmitBatch(ReportRows& rows, const std::vector<Submission>& batch, const RateLimit& limit)
{
    std::vector<SubmitOutcome> outcomes;
    outcomes.reserve(batch.size());
    if (batch.empty())
        return outcomes;
    const bool limited = limit.perWindow > 0 && limit.windowMs > 0;
    // Rounds a time down to the start of its window. It is called only when `limited` holds, since
    // a window of 0 would divide by zero.
    const auto windowOf = [&](int64_t ms) { return ms - ms % limit.windowMs; };

    if (limited)
        rows.pruneCounts(CountsNeededFrom(batch.front().receivedMs, limit));
    std::vector<std::string> labels;
    for (const Submission& submission : batch)
        if (submission.report)
            labels.push_back(submission.report->label);
    // Sorted labels without repeats give batches a common locking order, so two that share
    // machines do not ask for them in opposite orders.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    // Locked before figures are read, as the hold decisions and the recount at the end both build
    // on them.
    rows.lockMachines(labels);
    // The hold of a label's reports takes its median from the machines'
    // table until the batch publishes one of them; from then on from its
    // published rates, read once and kept up to date with the reports the
    // batch stores, from which its figures are counted anew. A report that
    // is held or there already changes no figures and reads no rates.
    std::map<std::string, std::optional<MachineSummary>> figuresAtStart;
    // Has an entry only for labels this batch has published to; each list stays sorted by rate.
    std::map<std::string, std::vector<std::pair<int64_t, bool>>> rates;
    std::set<std::string> changed;
    int64_t stored = 0;
    for (const Submission& submission : batch) {
        SubmitOutcome outcome;
        if (limited) {
            const int64_t window = windowOf(submission.receivedMs);
            // Refused submissions are counted too. With perWindow 3 the fourth in a window is the
            // first refused.
            if (rows.countSubmission(submission.sender, window) > limit.perWindow) {
                outcome.status = SubmitStatus::RateLimited;
                // The time left until the next window: one that began at 120000, lasts 60000 and
                // is met at 150000 leaves 30000.
                outcome.retryAfterMs = window + limit.windowMs - submission.receivedMs;
                outcomes.push_back(outcome);
                continue;
            }
        }
        if (const auto& report = submission.report) {
            // Tested first, because an erased report is no longer found by its key and would
            // otherwise be stored anew.
            if (rows.isDeleted(report->contentKey)) {
                outcome.status = SubmitStatus::Deleted;
            } else if (const std::optional<ReportRows::Found> found = rows.findByKey(report->contentKey)) {
                outcome.status = SubmitStatus::Duplicate;
                outcome.id = found->id;
                outcome.published = !found->hidden && found->heldReason.empty();
            } else {
                std::string held;
                if (const auto known = rates.find(report->label); known != rates.end()) {
                    bool unmarkedOnly = false;
                    const std::vector<int64_t> median = MedianRates(known->second, &unmarkedOnly);
                    held = HoldReason(median, report->fpsTenths, unmarkedOnly);
                } else {
                    // try_emplace reads the figures once per label; a machine without figures is
                    // remembered as well and not looked up again.
                    auto [start, fresh] = figuresAtStart.try_emplace(report->label);
                    if (fresh)
                        start->second = rows.machineFigures(report->label);
                    // A machine without figures gives nothing to compare with, so its report is
                    // not held.
                    if (const std::optional<MachineSummary>& figures = start->second)
                        held = HoldReason(figures->medianTenths, figures->medianOf, report->fpsTenths,
                                          figures->unmarkedOnly);
                }
                // The reason goes in with the row, so a held report does not enter the published
                // rates in between. Nothing comes back when the content key is already there.
                if (const std::optional<int64_t> id = rows.insert(*report, submission.receivedMs, false, held, 0)) {
                    outcome.status = held.empty() ? SubmitStatus::Stored : SubmitStatus::Held;
                    outcome.id = *id;
                    outcome.heldReason = held;
                    outcome.published = held.empty();
                    stored += held.empty();
                    if (held.empty()) {
                        auto [known, fresh] = rates.try_emplace(report->label);
                        // The rates are read after the insert and include this report, so adding
                        // its rate here as well would count it twice.
                        if (fresh) {
                            // With the report just stored.
                            known->second = rows.publishedRates(report->label);
                        } else {
                            // A later report of the same label is placed by its rate, which keeps
                            // the list sorted for the median without another read.
                            const std::pair<int64_t, bool> rate{report->fpsTenths, !report->marks.empty()};
                            known->second.insert(
                                std::upper_bound(known->second.begin(), known->second.end(), rate,
                                                 [](const auto& a, const auto& b) { return a.first < b.first; }),
                                rate);
                        }
                        changed.insert(report->label);
                    }
                } else {
                    // Stored by a transaction that committed meanwhile.
                    outcome.status = SubmitStatus::Duplicate;
                    outcome.id = rows.findByKey(report->contentKey).value_or(ReportRows::Found{}).id;
                }
            }
        }
        outcomes.push_back(outcome);
    }
    // One recount per machine after the whole batch, from the lists kept above; a changed label
    // has its list there already.
    for (const std::string& label : changed)
        RecountMachine(rows, label, rates[label]);
    // Held reports, duplicates and refused submissions leave the published figures alone and do
    // not count as changes.
    if (stored > 0)
        rows.countChanges(stored, {changed.begin(), changed.end()});
    return outcomes;
}

// True says that the report exists, even if its state was already the wanted one; only a real
// change recounts the machine and is counted.
bool SetHiddenRule(ReportRows& rows, int64_t id, bool hidden)
{
    const std::optional<ReportRows::Found> found = rows.findById(id);
    if (!found)
        return false;
    rows.lockMachines({found->label});
    // Hiding keeps a hold, to be seen when it is shown again; showing is the
    // moderator's word on it and ends the hold.
    if (rows.setState(id, hidden, hidden ? found->heldReason : std::string())) {
        RecountMachine(rows, found->label);
        rows.countChanges(1, {found->label});
    }
    return true;
}

bool RemoveRule(ReportRows& rows, int64_t id)
{
    const std::optional<ReportRows::Found> found = rows.findById(id);
    if (!found)
        return false;
    rows.lockMachines({found->label});
    // The row may have gone between the lookup and the lock; then nothing is recorded or counted
    // here.
    if (!rows.erase(id))
        return false;
    // The content key is remembered, so that SubmitBatch and TakeReportsRule turn the same report
    // away later.
    rows.addDeletion({id, found->contentKey});
    RecountMachine(rows, found->label);
    rows.countChanges(1, {found->label});
    return true;
}

// The storages run the copy's rules with the reports to themselves (no
// other transaction changes reports meanwhile), so they lock no machines.
CopyCounts TakeReportsRule(ReportRows& rows, const std::vector<ArchivedReport>& reports, bool renumber)
{
    CopyCounts counts;
    std::set<std::string> changed;
    for (const ArchivedReport& archived : reports) {
        if (rows.isDeleted(archived.report.contentKey)) {
            ++counts.leftOut;
            continue;
        }
        if (const std::optional<ReportRows::Found> found = rows.findByKey(archived.report.contentKey)) {
            // The content key already matches, so only the moderation state can differ and need
            // copying.
            const bool same = found->hidden == archived.hidden && found->heldReason == archived.heldReason;
            if (!same && rows.setState(found->id, archived.hidden, archived.heldReason)) {
                ++counts.updated;
                changed.insert(found->label);
            } else
                ++counts.unchanged;
            continue;
        }
        // The same id keeps the links to /reports/ID; one given here before,
        // also to a report deleted since, is never given again.
        const bool keepId = archived.id > 0 && !rows.idTaken(archived.id);
        // Without `renumber` a report that cannot keep its id is counted as deferred and not
        // stored; with it, the insert gets id 0 and the database chooses one.
        if (!keepId && !renumber) {
            ++counts.deferred;
            continue;
        }
        rows.insert(archived.report, archived.receivedMs, archived.hidden, archived.heldReason, keepId ? archived.id : 0);
        ++(keepId ? counts.added : counts.renumbered);
        changed.insert(archived.report.label);
    }
    for (const std::string& label : changed)
        RecountMachine(rows, label);
    if (const int64_t changes = counts.added + counts.renumbered + counts.updated)
        rows.countChanges(changes, {changed.begin(), changed.end()});
    return counts;
}

CopyCounts TakeDeletionsRule(ReportRows& rows, const std::vector<DeletedReport>& deletions, int64_t lastGivenId)
{
    CopyCounts counts;
    int64_t erased = 0;
    std::set<std::string> changed;
    for (const DeletedReport& deletion : deletions) {
        // Must come before addDeletion, after which the key would always look known and no
        // deletion would count as new.
        counts.deletions += !rows.isDeleted(deletion.contentKey);
        rows.addDeletion(deletion);
        // A copy here goes too, and its id is never given again either.
        if (const std::optional<ReportRows::Found> found = rows.findByKey(deletion.contentKey)) {
            erased += rows.erase(found->id);
            // The copy here may have another id than the deletion names, so that id is recorded
            // too.
            rows.addDeletion({found->id, deletion.contentKey});
            changed.insert(found->label);
        }
    }
    rows.raiseIds(lastGivenId);
    for (const std::string& label : changed)
        RecountMachine(rows, label);
    if (erased > 0)
        rows.countChanges(erased, {changed.begin(), changed.end()});
    return counts;
}

void RecountMachine(ReportRows& rows, const std::string& label)
{
    RecountMachine(rows, label, rows.publishedRates(label));
}

// Rewrites the machine's row from its published rates, which must be sorted and current. A machine
// with nothing published loses its row.
void RecountMachine(ReportRows& rows, const std::string& label, const std::vector<std::pair<int64_t, bool>>& sortedRates)
{
    const std::optional<ReportRows::Latest> latest = sortedRates.empty() ? std::nullopt : rows.latestPublished(label);
    if (!latest) {
        rows.dropMachine(label);
        return;
    }
    MachineSummary figures;
    figures.label = label;
    figures.reports = static_cast<int64_t>(sortedRates.size());
    // `reports` counts all published reports, `medianOf` only those behind the median: three
    // unmarked and two marked give 5 and 3.
    const std::vector<int64_t> rates = MedianRates(sortedRates, &figures.unmarkedOnly);
    figures.medianTenths = MedianTenths(rates);
    figures.medianOf = static_cast<int64_t>(rates.size());
    figures.encoderVersion = latest->encoderVersion;
    figures.latestMs = latest->receivedMs;
    figures.latestId = latest->id;
    rows.writeMachine(figures);
}

void RecountMachinesRule(ReportRows& rows)
{
    constexpr std::size_t PageSize = 500;
    for (std::string after;;) {
        const std::vector<std::string> labels = rows.labelsAfter(after, PageSize);
        for (const std::string& label : labels)
            RecountMachine(rows, label);
        // A short page is the last. When the labels exactly fill the pages, one more read returns
        // an empty page and ends the loop.
        if (labels.size() < PageSize)
            break;
        after = labels.back();
    }
}

void RekeyReportsRule(ReportRows& rows)
{
    constexpr std::size_t PageSize = 200;
    int64_t erased = 0;
    for (int64_t afterId = 0;;) {
        const std::vector<std::pair<int64_t, std::string>> page = rows.bytesAfter(afterId, PageSize);
        if (page.empty())
            break;
        for (const auto& [id, bytes] : page) {
            const std::string key = ContentKey(bytes);
            // Reports whose bytes give the same key are reduced to the one that already has it.
            // The others are erased without a deletion record, which would bar the key of the
            // report that stays.
            if (const std::optional<ReportRows::Found> first = rows.findByKey(key)) {
                if (first->id != id)
                    erased += rows.erase(id);
            } else {
                rows.setContentKey(id, key);
            }
        }
        // The next page starts after the last id seen, so erasing rows does not shift the reading
        // position as an offset would.
        afterId = page.back().first;
    }
    // Only a migration makes keys anew, before the machines' figures are
    // counted from what stays.
    if (erased > 0)
        rows.countChanges(erased, {});
}

} // namespace tachyra::server
