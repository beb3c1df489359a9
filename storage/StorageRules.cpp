/*
 * Decides what happens to submitted, moderated, copied and deleted reports, and keeps the figures
 * per machine and per processor in step with them. The database is reached through ReportRows, and
 * the rules open and commit no transaction themselves, so the caller has to run each within one. A
 * change takes the same path throughout: rows are altered, the touched machines are recounted,
 * then their processors, and last the change count goes up with the labels concerned. Processors
 * come after machines because their recount starts from the machines kept for them. A submitted
 * batch also carries its own running figures in memory, since the kept ones are rewritten only at
 * its end.
 */
#include "storage/StorageRules.h"

#include "net/SenderAddress.h"
#include "storage/ContentKey.h"
#include "storage/FigureText.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

namespace tachyra::server {

int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Expects the rates in ascending order; the lists picked out of them keep that order and need no
// sort. With 7 votes of which 5 are unmarked, the median is of those 5 and unmarkedOnly is set;
// with only 4 unmarked, it is of all 7. Without a single vote the median is of every rate, but
// medianOf is not set from their number, so it does not pass for a median made of votes.
MedianFigure MedianOf(const std::vector<ReportRows::Rate>& sortedRates)
{
    std::vector<int64_t> all, votes, unmarked;
    for (const ReportRows::Rate& rate : sortedRates) {
        all.push_back(rate.fpsTenths);
        if (rate.vote) {
            votes.push_back(rate.fpsTenths);
            if (!rate.marked)
                unmarked.push_back(rate.fpsTenths);
        }
    }
    MedianFigure figure;
    if (votes.empty()) {
        figure.medianTenths = MedianTenths(all);
        return figure;
    }
    // A few unmarked runs, which one sender may give, do not decide alone:
    // every run without real-time priority is marked.
    if (unmarked.size() >= HoldAfterReports) {
        // Has to be worked out before the move, which replaces the votes it compares with.
        figure.unmarkedOnly = unmarked.size() < votes.size();
        votes = std::move(unmarked);
    }
    figure.medianTenths = MedianTenths(votes);
    figure.medianOf = static_cast<int64_t>(votes.size());
    return figure;
}

namespace {

// "N % above" or "N % below" the reference; "" within HoldPercent of it.
std::string Off(int64_t reference, int64_t fpsTenths)
{
    // Compared by multiplication, so that no rounding moves the limit: against 400, a rate of 500
    // (off by 100, 10000 <= 10000) is still within it and 501 is not. The percentage in the text
    // is rounded to the nearest, so 501 reads "25 % above" and 600 reads "50 % above". A reference
    // of 0 cannot be divided by: a rate above it gives just "above".
    const int64_t off = fpsTenths > reference ? fpsTenths - reference : reference - fpsTenths;
    if (off * 100 <= reference * HoldPercent)
        return {};
    std::string reason;
    if (reference > 0)
        reason = std::to_string((off * 100 + reference / 2) / reference) + " % ";
    return reason + (fpsTenths > reference ? "above" : "below");
}

} // namespace

// Empty means that this median gives no reason to hold the report, either because too few votes
// make it or because the rate is close enough. BatchFigures::holdReason therefore checks the
// number of votes itself before it relies on this answer.
std::string HoldReason(int64_t median, int64_t medianOf, int64_t fpsTenths, bool unmarkedOnly)
{
    if (medianOf < static_cast<int64_t>(HoldAfterReports))
        return {};
    const std::string off = Off(median, fpsTenths);
    if (off.empty())
        return {};
    return off + " the median of this machine's " + std::to_string(medianOf) + (unmarkedOnly ? " unmarked" : "") +
           " published reports, " + FrameRateText(median, 1) + " fps";
}

std::string MachineProcessor(const std::string& label)
{
    const std::size_t at = label.rfind("@ ");
    if (at == std::string::npos)
        return label;
    const std::size_t unit = label.find("GHz ( ", at);
    if (unit == std::string::npos)
        return label;
    for (std::size_t i = at + 2; i < unit; ++i)
        if (!((label[i] >= '0' && label[i] <= '9') || label[i] == '.'))
            return label;
    return label.substr(0, at + 2) + label.substr(unit + 4);
}

// The text between "@ " and "GHz ( ", "2.50" in "X @ 2.50GHz ( 4". MachineProcessor returning
// something other than the label proves that both marks are there, so the searches below need no
// check of their own.
std::string LabelClock(const std::string& label)
{
    const std::string processor = MachineProcessor(label);
    if (processor == label)
        return {};
    const std::size_t at = label.rfind("@ ");
    return label.substr(at + 2, label.find("GHz ( ", at) - at - 2);
}

// The nearest rank, always a rate that was really measured and never a value between two. For 25
// rates and 10 percent the rank is (250 + 99) / 100 = 3, the third lowest; for 5 rates, 10 and 90
// percent give ranks 1 and 5, the lowest and the highest. The clamp keeps 0 percent from giving
// rank 0.
int64_t PercentileTenths(const std::vector<int64_t>& sorted, int percent)
{
    if (sorted.empty())
        return 0;
    const std::size_t n = sorted.size();
    std::size_t rank = (n * static_cast<std::size_t>(percent) + 99) / 100; // 1-based, rounded up
    rank = std::clamp<std::size_t>(rank, 1, n);
    return sorted[rank - 1];
}

namespace {

// Clocks in GHz as the labels write them, ordered by value.
bool ClockBefore(const std::string& a, const std::string& b)
{
    const double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
    // Clocks of equal value but different text, such as "2.5" and "2.50", are ordered by their
    // text, so that equal texts still end up side by side for std::unique. Both spellings stay in
    // the list.
    return x != y ? x < y : a < b;
}

} // namespace

// `machines` and `ratesOfEach` go together by index; the number beside each label is the time of
// its latest report. Machines without a published rate are not counted, and when none has any
// there is no summary. Unlike a machine's median, these figures are of all reports and not only of
// votes, and a single unmarked report is enough to leave the marked ones out.
std::optional<ProcessorSummary> ProcessorFiguresOf(const std::string& processor,
                                                   const std::vector<std::pair<std::string, int64_t>>& machines,
                                                   const std::vector<std::vector<ReportRows::Rate>>& ratesOfEach)
{
    std::vector<int64_t> all, unmarked;
    std::vector<std::string> clocks;
    ProcessorSummary figures;
    figures.processor = processor;
    for (std::size_t i = 0; i < machines.size(); ++i) {
        const std::vector<ReportRows::Rate>& rates = ratesOfEach[i];
        if (rates.empty())
            continue;
        ++figures.machines;
        figures.latestMs = std::max(figures.latestMs, machines[i].second);
        for (const ReportRows::Rate& rate : rates) {
            all.push_back(rate.fpsTenths);
            if (!rate.marked)
                unmarked.push_back(rate.fpsTenths);
        }
        if (std::string clock = LabelClock(machines[i].first); !clock.empty())
            clocks.push_back(std::move(clock));
    }
    if (all.empty())
        return std::nullopt;
    figures.reports = static_cast<int64_t>(all.size());
    figures.unmarkedOnly = !unmarked.empty() && unmarked.size() < all.size();
    std::vector<int64_t>& of = unmarked.empty() ? all : unmarked;
    // Each machine's rates may be sorted, but strung together they are not, and the median, the
    // percentiles and the two ends all go by position.
    std::sort(of.begin(), of.end());
    figures.figuresOf = static_cast<int64_t>(of.size());
    figures.medianTenths = MedianTenths(of);
    figures.lowTenths = of.front();
    figures.p10Tenths = PercentileTenths(of, 10);
    figures.p90Tenths = PercentileTenths(of, 90);
    figures.highTenths = of.back();
    std::sort(clocks.begin(), clocks.end(), ClockBefore);
    clocks.erase(std::unique(clocks.begin(), clocks.end()), clocks.end());
    for (const std::string& clock : clocks)
        figures.clocks += (figures.clocks.empty() ? "" : " ") + clock;
    return figures;
}

// Writes the processor's figures, or drops its row when nothing of it is published any more.
// Returns the rates of all its published reports in ascending order, marked ones too, from which
// SubmitBatch reads a new report's standing. Callers recount the changed machines first, since the
// list of machines is read here.
std::vector<int64_t> RecountProcessor(ReportRows& rows, const std::string& processor)
{
    const std::vector<std::pair<std::string, int64_t>> machines = rows.processorMachines(processor);
    std::vector<std::vector<ReportRows::Rate>> rates;
    rates.reserve(machines.size());
    std::vector<int64_t> all;
    for (const auto& machine : machines) {
        rates.push_back(rows.publishedRates(machine.first));
        for (const ReportRows::Rate& rate : rates.back())
            all.push_back(rate.fpsTenths);
    }
    if (const std::optional<ProcessorSummary> figures = ProcessorFiguresOf(processor, machines, rates))
        rows.writeProcessor(*figures);
    else
        rows.dropProcessor(processor);
    std::sort(all.begin(), all.end());
    return all;
}

// Several labels often share a processor; the set has each one recounted once.
void RecountProcessorsOf(ReportRows& rows, const std::vector<std::string>& labels)
{
    std::set<std::string> processors;
    for (const std::string& label : labels)
        processors.insert(MachineProcessor(label));
    for (const std::string& processor : processors)
        RecountProcessor(rows, processor);
}

// Text with a "/" is taken to be a network already and is kept. Text that does not parse as an
// address is kept too and then counts as a network of its own.
std::string SenderNetwork(const std::string& sender)
{
    if (sender.empty() || sender.find('/') != std::string::npos)
        return sender;
    if (const std::optional<IpAddress> address = ParseAddress(sender))
        return ConnectionGroup(*address);
    return sender;
}

std::string NewVoterKey()
{
    unsigned char key[32];
    if (RAND_bytes(key, sizeof key) != 1)
        throw StorageError("no random bytes for the senders' digests", false);
    // The length is passed because the key may contain zero bytes, which would otherwise end the
    // string early.
    return std::string(reinterpret_cast<const char*>(key), sizeof key);
}

int64_t DayOf(int64_t ms)
{
    constexpr int64_t DayMs = 86400000;
    // Rounds down also before 1970, where plain division rounds towards zero: -1 gives (-1 -
    // 86400000 + 1) / 86400000 = -1, the day before day 0, and not day 0 itself.
    return ms >= 0 ? ms / DayMs : (ms - DayMs + 1) / DayMs;
}

// The start of the oldest window whose counts must stay. At 150000 with windows of 60000 it is
// 150000 - 30000 - 60000 = 60000: the window from 120000 is under way and the one before it is
// kept. Without a limit no count is needed, so the answer is the largest time there is.
int64_t CountsNeededFrom(int64_t nowMs, const RateLimit& limit)
{
    if (limit.perWindow <= 0 || limit.windowMs <= 0)
        return std::numeric_limits<int64_t>::max();
    // The window under way and the one before it: another process's clock
    // may be a little behind.
    return nowMs - nowMs % limit.windowMs - limit.windowMs;
}

namespace {

// What the hold of one batch reads, each once: the machines' figures as the
// table kept them when the batch began, and, for the machines the batch
// publishes reports of, their rates, kept up to date with the reports it
// stores, from which their figures are counted anew at its end. So every
// report is judged by the figures as they would stand had the batch's
// earlier reports come alone.
class BatchFigures {
public:
    explicit BatchFigures(ReportRows& rows, std::size_t labels) : rows_(rows), labels_(labels) {}

    // A label the batch has published for answers from its running rates, any other from the kept
    // row, read once. That a label has no row is remembered as well, so it is not looked up again.
    MedianFigure of(const std::string& label)
    {
        if (const auto known = rates_.find(label); known != rates_.end())
            return known->second.figure;
        auto [start, fresh] = atStart_.try_emplace(label);
        if (fresh)
            start->second = rows_.machineFigures(label);
        MedianFigure figure;
        if (const std::optional<MachineSummary>& figures = start->second)
            figure = {figures->medianTenths, figures->medianOf, figures->unmarkedOnly};
        return figure;
    }

    // Why the report is held; "" when it is published.
    std::string holdReason(const NewReport& report)
    {
        // Three tests in order, and the first that applies decides: the machine's own median, then
        // the median of the processor's other labels, then the top of the ranking. A report within
        // HoldPercent of the other labels is published without the ranking being looked at.
        const MedianFigure own = of(report.label);
        if (own.medianOf >= static_cast<int64_t>(HoldAfterReports))
            return HoldReason(own.medianTenths, own.medianOf, report.fpsTenths, own.unmarkedOnly);
        // Too few votes of its own: the other labels of its processor speak for it.
        const std::string processor = MachineProcessor(report.label);
        std::vector<int64_t> medians;
        for (const auto& [label, median] : processorFigures(processor))
            if (label != report.label)
                medians.push_back(median);
        if (!medians.empty()) {
            std::sort(medians.begin(), medians.end());
            const int64_t median = MedianTenths(medians);
            const std::string off = Off(median, report.fpsTenths);
            if (off.empty())
                return {};
            return off + " the median of " + std::to_string(medians.size()) +
                   (medians.size() == 1 ? " other label" : " other labels") + " of this processor, " +
                   FrameRateText(median, 1) + " fps (this machine has fewer than " + std::to_string(HoldAfterReports) +
                   " senders' reports of its own)";
        }
        // Nothing to compare with: not into the top of the ranking unseen.
        const std::vector<int64_t> fastest = fastestMedians();
        // With fewer than HoldTopRanks machines that have a median of enough votes there is no
        // rank to compare with, and nothing is held here. A rate equal to that of the last top
        // rank is published; only a faster one waits.
        if (fastest.size() >= HoldTopRanks && report.fpsTenths > fastest[HoldTopRanks - 1])
            return "faster than the " + std::to_string(HoldTopRanks) + "th machine of the ranking, " +
                   FrameRateText(fastest[HoldTopRanks - 1], 1) + " fps, with fewer than " +
                   std::to_string(HoldAfterReports) + " senders' reports of its own or of its processor";
        return {};
    }

    // The label's published rates, with the report just published among them.
    void published(const NewReport& report, bool vote)
    {
        // Must be called after the report's row is inserted. The first call for a label reads the
        // rates from the database, where the new report is already among them, so adding it again
        // would count it twice. Later calls add it in memory, at its place in the ascending order
        // that MedianOf needs.
        auto [known, fresh] = rates_.try_emplace(report.label);
        std::vector<ReportRows::Rate>& rates = known->second.rates;
        if (fresh) {
            rates = rows_.publishedRates(report.label);
        } else {
            const ReportRows::Rate rate{report.fpsTenths, !report.marks.empty(), vote};
            rates.insert(std::upper_bound(rates.begin(), rates.end(), rate,
                                          [](const auto& a, const auto& b) { return a.fpsTenths < b.fpsTenths; }),
                         rate);
        }
        known->second.figure = MedianOf(rates);
    }

    // Only for labels that went through published(); for another one, at() throws.
    const std::vector<ReportRows::Rate>& rates(const std::string& label) const { return rates_.at(label).rates; }

private:
    // The established machines of the processor: label and median.
    std::map<std::string, int64_t> processorFigures(const std::string& processor)
    {
        auto [kept, fresh] = processors_.try_emplace(processor);
        if (fresh)
            for (const ReportRows::Figure& figure : rows_.processorFigures(processor))
                kept->second[figure.label] = figure.medianTenths;
        // Works on a copy, so the figures as read stay as they are while the batch's own are laid
        // over them afresh on each call. A label the batch published for is judged by its running
        // median, and is left out while that is of fewer than HoldAfterReports votes.
        std::map<std::string, int64_t> figures = kept->second;
        for (const auto& [label, known] : rates_) {
            if (MachineProcessor(label) != processor)
                continue;
            if (known.figure.medianOf >= static_cast<int64_t>(HoldAfterReports))
                figures[label] = known.figure.medianTenths;
            else
                figures.erase(label);
        }
        return figures;
    }

    // The established machines' medians, fastest first, at least the first
    // HoldTopRanks of them when there are that many.
    std::vector<int64_t> fastestMedians()
    {
        // The table's first ones, as many more as the batch may change.
        if (!fastest_)
            fastest_ = rows_.fastestFigures(HoldTopRanks + labels_);
        // Rows of machines the batch published for are out of date and are replaced by their
        // running medians. That is why labels_ more rows are read than needed: with 3 labels 13
        // are asked for, and even if all 3 are among them 10 current ones remain.
        std::vector<int64_t> medians;
        for (const ReportRows::Figure& figure : *fastest_)
            if (!rates_.count(figure.label))
                medians.push_back(figure.medianTenths);
        for (const auto& [label, known] : rates_)
            if (known.figure.medianOf >= static_cast<int64_t>(HoldAfterReports))
                medians.push_back(known.figure.medianTenths);
        // Sorting through reverse iterators puts the highest median first.
        std::sort(medians.rbegin(), medians.rend());
        return medians;
    }

    ReportRows& rows_;
    std::size_t labels_;
    std::map<std::string, std::optional<MachineSummary>> atStart_;
    // The machines the batch published reports of: their rates and figures now.
    struct Known {
        std::vector<ReportRows::Rate> rates;
        MedianFigure figure;
    };
    std::map<std::string, Known> rates_;
    std::map<std::string, std::map<std::string, int64_t>> processors_;
    std::optional<std::vector<ReportRows::Figure>> fastest_;
};

// The sender's vote for the label today, unless its network voted already:
// a keyed digest of the network under the day's key, kept only for that day
// and the next.
class Votes {
public:
    explicit Votes(ReportRows& rows) : rows_(rows) {}

    // Whether the report counts as a vote. A sender without a name cannot be told from others, so
    // its report counts and nothing is recorded.
    bool cast(const std::string& sender, int64_t receivedMs, const std::string& label)
    {
        const std::string network = SenderNetwork(sender);
        if (network.empty())
            return true;
        const int64_t day = DayOf(receivedMs);
        auto [key, fresh] = keys_.try_emplace(day);
        if (fresh)
            key->second = rows_.voterKey(day);
        // The digest depends on the day's key, so the same network gives another digest on another
        // day. The label is not part of it and goes to castVote separately: a network has one vote
        // for each machine and day.
        const std::string voter = Sha256(key->second + network).substr(0, 16);
        return rows_.castVote(day, voter, label);
    }

private:
    ReportRows& rows_;
    std::map<int64_t, std::string> keys_;
};

} // namespace

// Gives exactly one outcome for each submission, in the batch's order; the standing worked out at
// the end relies on outcomes[i] belonging to batch[i].
std::vector<SubmitOutcome> SubmitBatch(ReportRows& rows, const std::vector<Submission>& batch, const RateLimit& limit)
{
    std::vector<SubmitOutcome> outcomes;
    outcomes.reserve(batch.size());
    if (batch.empty())
        return outcomes;
    const bool limited = limit.perWindow > 0 && limit.windowMs > 0;
    // Divides by the window's length, so it may be called only when `limited` holds.
    const auto windowOf = [&](int64_t ms) { return ms - ms % limit.windowMs; };

    if (limited)
        rows.pruneCounts(CountsNeededFrom(batch.front().receivedMs, limit));
    std::vector<std::string> labels;
    for (const Submission& submission : batch)
        if (submission.report)
            labels.push_back(submission.report->label);
    // Sorted and without repeats, so that batches sharing machines name them in the same order
    // when they lock them. The locks are taken before any figure is read, and the number of labels
    // also tells BatchFigures how many rows of the ranking may go out of date.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    rows.lockMachines(labels);
    // A report that is held or there already changes no figures and reads
    // no rates.
    BatchFigures figures(rows, labels.size());
    Votes votes(rows);
    std::set<std::string> changed;
    int64_t stored = 0;
    for (const Submission& submission : batch) {
        SubmitOutcome outcome;
        if (limited) {
            const int64_t window = windowOf(submission.receivedMs);
            // Counted before the report is looked at, so rejected reports, duplicates and deleted
            // ones use up the limit too, as do the submissions refused here.
            if (rows.countSubmission(submission.sender, window) > limit.perWindow) {
                outcome.status = SubmitStatus::RateLimited;
                // What is left of the window: received at 150000 in the window from 120000, with
                // 60000 to a window, the sender may try again after 30000.
                outcome.retryAfterMs = window + limit.windowMs - submission.receivedMs;
                outcomes.push_back(outcome);
                continue;
            }
        }
        if (const auto& report = submission.report) {
            // Deleted content is refused before anything else is asked, so it never reaches the
            // hold or takes a vote.
            if (rows.isDeleted(report->contentKey)) {
                outcome.status = SubmitStatus::Deleted;
            } else if (const std::optional<ReportRows::Found> found = rows.findByKey(report->contentKey)) {
                outcome.status = SubmitStatus::Duplicate;
                outcome.id = found->id;
                outcome.published = !found->hidden && found->heldReason.empty();
            } else {
                // Judged before the row is inserted, so that a report does not help to make the
                // median it is compared with.
                const std::string held = figures.holdReason(*report);
                // A held report takes no vote of its sender's, and counts as
                // one of its own when a moderator shows it.
                const bool vote = !held.empty() || votes.cast(submission.sender, submission.receivedMs, report->label);
                if (const std::optional<int64_t> id = rows.insert(*report, submission.receivedMs, false, held, 0, vote)) {
                    outcome.status = held.empty() ? SubmitStatus::Stored : SubmitStatus::Held;
                    outcome.id = *id;
                    outcome.heldReason = held;
                    outcome.published = held.empty();
                    // Only published reports count as changes. A held one alters no figures and
                    // does not move the change count.
                    stored += held.empty();
                    if (held.empty()) {
                        figures.published(*report, vote);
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
    for (const std::string& label : changed)
        RecountMachine(rows, label, figures.rates(label));
    // Each processor once, and each stored report's standing among its
    // processor's published reports as they are now.
    std::map<std::string, std::vector<int64_t>> processorRates;
    // Runs after the machines are written, and keeps each processor's rates, so that labels
    // sharing one do not recount it.
    for (const std::string& label : changed) {
        const std::string processor = MachineProcessor(label);
        if (!processorRates.contains(processor))
            processorRates[processor] = RecountProcessor(rows, processor);
    }
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SubmitOutcome& outcome = outcomes[i];
        if (outcome.status != SubmitStatus::Stored || !batch[i].report)
            continue;
        const auto known = processorRates.find(MachineProcessor(batch[i].report->label));
        if (known == processorRates.end() || known->second.empty())
            continue;
        const std::vector<int64_t>& rates = known->second;
        // The rates include the report itself, hence the one less. Among 300, 400, 400 and 500 a
        // report of 400 has 3 others, and lower_bound finds 1 slower: equal rates are not slower.
        outcome.processorOthers = static_cast<int64_t>(rates.size()) - 1;
        outcome.processorSlower =
            std::lower_bound(rates.begin(), rates.end(), batch[i].report->fpsTenths) - rates.begin();
    }
    if (stored > 0)
        rows.countChanges(stored, {changed.begin(), changed.end()});
    return outcomes;
}

// False only when there is no such report. When setState reports no change, nothing is recounted
// or logged, but the answer is still true.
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
        RecountProcessorsOf(rows, {found->label});
        rows.countChanges(1, {found->label});
    }
    return true;
}

bool RemoveRule(ReportRows& rows, int64_t id)
{
    // Read before erasing: the content key is needed afterwards to refuse the report when it is
    // sent again, and the label to recount its machine.
    const std::optional<ReportRows::Found> found = rows.findById(id);
    if (!found)
        return false;
    rows.lockMachines({found->label});
    if (!rows.erase(id))
        return false;
    rows.addDeletion({id, found->contentKey});
    RecountMachine(rows, found->label);
    RecountProcessorsOf(rows, {found->label});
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
            // Only the hidden flag and the hold are compared and taken over. The id, the vote and
            // the rest of the report here stay as they are.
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
        if (!keepId && !renumber) {
            ++counts.deferred;
            continue;
        }
        rows.insert(archived.report, archived.receivedMs, archived.hidden, archived.heldReason,
                    keepId ? archived.id : 0, archived.vote);
        ++(keepId ? counts.added : counts.renumbered);
        changed.insert(archived.report.label);
    }
    for (const std::string& label : changed)
        RecountMachine(rows, label);
    RecountProcessorsOf(rows, {changed.begin(), changed.end()});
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
        // Asked before addDeletion, after which every deletion would look known already and none
        // would be counted as new.
        counts.deletions += !rows.isDeleted(deletion.contentKey);
        rows.addDeletion(deletion);
        // A copy here goes too, and its id is never given again either.
        if (const std::optional<ReportRows::Found> found = rows.findByKey(deletion.contentKey)) {
            erased += rows.erase(found->id);
            // The copy here may bear another id than on the other side. If a report deleted there
            // as 7 is stored here as 12, both ids are recorded with its key.
            rows.addDeletion({found->id, deletion.contentKey});
            changed.insert(found->label);
        }
    }
    rows.raiseIds(lastGivenId);
    for (const std::string& label : changed)
        RecountMachine(rows, label);
    RecountProcessorsOf(rows, {changed.begin(), changed.end()});
    if (erased > 0)
        rows.countChanges(erased, {changed.begin(), changed.end()});
    return counts;
}

void RecountMachine(ReportRows& rows, const std::string& label)
{
    RecountMachine(rows, label, rows.publishedRates(label));
}

// Takes the label's published rates in ascending order, which spares SubmitBatch a second reading.
// The figures are built whole from them and from the latest report, never adjusted from the old
// row, and a label with nothing published loses its row.
void RecountMachine(ReportRows& rows, const std::string& label, const std::vector<ReportRows::Rate>& sortedRates)
{
    const std::optional<ReportRows::Latest> latest = sortedRates.empty() ? std::nullopt : rows.latestPublished(label);
    if (!latest) {
        rows.dropMachine(label);
        return;
    }
    MachineSummary figures;
    figures.label = label;
    figures.reports = static_cast<int64_t>(sortedRates.size());
    const MedianFigure median = MedianOf(sortedRates);
    figures.medianTenths = median.medianTenths;
    figures.medianOf = median.medianOf;
    figures.unmarkedOnly = median.unmarkedOnly;
    figures.encoderVersion = latest->encoderVersion;
    figures.latestMs = latest->receivedMs;
    figures.latestId = latest->id;
    rows.writeMachine(figures);
}

void RecountMachinesRule(ReportRows& rows)
{
    // Goes on from the last label read and not from a position, so rows dropped on the way do not
    // shift the next page. A page that is not full is the last one; after a full one, back() has
    // an element to give.
    constexpr std::size_t PageSize = 500;
    for (std::string after;;) {
        const std::vector<std::string> labels = rows.labelsAfter(after, PageSize);
        for (const std::string& label : labels)
            RecountMachine(rows, label);
        if (labels.size() < PageSize)
            break;
        after = labels.back();
    }
    // Then the processors of the machines now kept.
    for (std::string after;;) {
        const std::vector<std::string> processors = rows.processorsAfter(after, PageSize);
        for (const std::string& processor : processors)
            RecountProcessor(rows, processor);
        if (processors.size() < PageSize)
            break;
        after = processors.back();
    }
}

// Gives each report the key that ContentKey makes of its bytes now. Where two reports come out
// with the same key, the one that already bears it stays and the one being looked at goes.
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
            if (const std::optional<ReportRows::Found> first = rows.findByKey(key)) {
                // Finding the report itself means its key is right already. A repeat is erased
                // without addDeletion, since recording its key as deleted would have the content
                // that stays refused as well.
                if (first->id != id)
                    erased += rows.erase(id);
            } else {
                rows.setContentKey(id, key);
            }
        }
        // Set from the page as it was read, so it moves on even when that last report was erased.
        afterId = page.back().first;
    }
    // Only a migration makes keys anew, before the machines' figures are
    // counted from what stays.
    if (erased > 0)
        rows.countChanges(erased, {});
}

} // namespace tachyra::server
