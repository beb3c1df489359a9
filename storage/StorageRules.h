#pragma once
// What every storage does the same way, written once over the few row
// operations that each database gives: the rate limit, the duplicate test, the
// refusal of deleted reports and the hold of a batch of submissions,
// moderation that moves the change counter, taking in reports and deletions
// copied from another database, and making the content keys anew; and with
// each of them the figures of the machines it changed and the change log.
// Each runs inside a transaction of the caller's.
#include "storage/Storage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::server {

class ReportRows {
public:
    struct Found {
        int64_t id = 0;
        bool hidden = false;
        std::string heldReason;
        std::string contentKey;
        std::string label;
    };
    struct Latest {
        int64_t id = 0;
        int64_t receivedMs = 0;
        std::string encoderVersion;
    };
    struct Rate {
        int64_t fpsTenths = 0;
        bool marked = false;
        bool vote = true;
    };
    // An established machine's median (one with HoldAfterReports votes).
    struct Figure {
        std::string label;
        int64_t medianTenths = 0;
    };

    virtual ~ReportRows() = default;
    // Drops the rate-limit counts of windows that started before `before`.
    virtual void pruneCounts(int64_t before) = 0;
    // Counts one submission of the sender in the window; the count with it.
    virtual int64_t countSubmission(const std::string& sender, int64_t windowStart) = 0;
    // Inserts the report unless its content key is there: its id, or nothing.
    // `id` 0 lets the database choose one.
    virtual std::optional<int64_t> insert(const NewReport& report, int64_t receivedMs, bool hidden,
                                          const std::string& heldReason, int64_t id, bool vote) = 0;
    // The day's key of the senders' digests, made by the first caller of the day.
    virtual std::string voterKey(int64_t day) = 0;
    // Records that the voter has voted for the label on the day; false when it had.
    virtual bool castVote(int64_t day, const std::string& voter, const std::string& label) = 0;
    // Drops the votes and the keys of the days before `day`.
    virtual void pruneVotes(int64_t beforeDay) = 0;
    // The established machines of the processor (MachineProcessor).
    virtual std::vector<Figure> processorFigures(const std::string& processor) = 0;
    // The `count` fastest established machines, fastest first.
    virtual std::vector<Figure> fastestFigures(std::size_t count) = 0;
    virtual std::optional<Found> findByKey(const std::string& contentKey) = 0;
    virtual std::optional<Found> findById(int64_t id) = 0;
    // The frame rates of the label's published reports, in tenths, in
    // order, each with whether the run is marked and whether it is a vote.
    virtual std::vector<Rate> publishedRates(const std::string& label) = 0;
    // The label's newest published report.
    virtual std::optional<Latest> latestPublished(const std::string& label) = 0;
    // The label's figures as the machines' table keeps them (counted from
    // its published reports by every change of them); nothing when it has no
    // published report.
    virtual std::optional<MachineSummary> machineFigures(const std::string& label) = 0;
    // Makes the other processes that change these machines' figures wait
    // until this transaction ends (each label once, sorted), so that figures
    // counted here are not overwritten by figures counted without these
    // changes. Nothing where one transaction runs at a time.
    virtual void lockMachines(const std::vector<std::string>& labels) = 0;
    virtual void writeMachine(const MachineSummary& figures) = 0;
    virtual void dropMachine(const std::string& label) = 0;
    // The machines of a processor, each label with its latest report's time,
    // in label order.
    virtual std::vector<std::pair<std::string, int64_t>> processorMachines(const std::string& processor) = 0;
    virtual void writeProcessor(const ProcessorSummary& figures) = 0;
    virtual void dropProcessor(const std::string& processor) = 0;
    // At most `count` processors of machines above `afterProcessor`, in order.
    virtual std::vector<std::string> processorsAfter(const std::string& afterProcessor, std::size_t count) = 0;
    // At most `count` labels of stored reports above `afterLabel`, in order.
    virtual std::vector<std::string> labelsAfter(const std::string& afterLabel, std::size_t count) = 0;
    // True when a row changed.
    virtual bool setState(int64_t id, bool hidden, const std::string& heldReason) = 0;
    virtual bool erase(int64_t id) = 0;
    virtual bool isDeleted(const std::string& contentKey) = 0;
    // True when the deletion (content and id) is new here.
    virtual bool addDeletion(const DeletedReport& deletion) = 0;
    // True when the id belongs to a report here or to one deleted here.
    virtual bool idTaken(int64_t id) = 0;
    // From now on the database gives only ids above `atLeast`.
    virtual void raiseIds(int64_t atLeast) = 0;
    // Ids and bytes of at most `count` reports above `afterId`, in id order.
    virtual std::vector<std::pair<int64_t, std::string>> bytesAfter(int64_t afterId, std::size_t count) = 0;
    virtual void setContentKey(int64_t id, const std::string& contentKey) = 0;
    // Moves the change counter on by `changes` and logs, under its new value,
    // the machines whose figures changed.
    virtual void countChanges(int64_t changes, const std::vector<std::string>& labels) = 0;
};

// Milliseconds since the epoch, UTC: when a change was logged.
int64_t WallClockMs();

std::vector<SubmitOutcome> SubmitBatch(ReportRows& rows, const std::vector<Submission>& batch, const RateLimit& limit);
// A machine's median from its published rates in order (Storage.h,
// HoldPercent): of its unmarked votes when there are HoldAfterReports of
// them, else of its votes; `medianOf` how many make it. With no vote at all
// (each day's first reports hidden or deleted) the median of every published
// report stands in the table, and `medianOf` is 0: nothing to hold against.
struct MedianFigure {
    int64_t medianTenths = 0;
    int64_t medianOf = 0;
    bool unmarkedOnly = false;
};
MedianFigure MedianOf(const std::vector<ReportRows::Rate>& sortedRates);
// Why a new report with this frame rate is held, given its label's median;
// "" when it is not, or when fewer than HoldAfterReports votes make it.
std::string HoldReason(int64_t medianTenths, int64_t medianOf, int64_t fpsTenths, bool unmarkedOnly);
// The label's processor: the label without its clock ("Name @ 3.41GHz ( 4C /
// 8T )" gives "Name @ ( 4C / 8T )", as measured clocks differ from run to
// run); a label of another form is its own processor.
std::string MachineProcessor(const std::string& label);
// The measured clock of a label that MachineProcessor takes one from
// ("3.41" of "... @ 3.41GHz ( ... )"); "" for another.
std::string LabelClock(const std::string& label);
// The value below which `percent` of the sorted values lie (nearest rank:
// the smallest value with at least that share at or below it).
int64_t PercentileTenths(const std::vector<int64_t>& sorted, int percent);
// A processor's figures from its machines (label and latest report's time)
// and their published rates: of the unmarked reports when there are any,
// else of all. `machines` empty gives no figures.
std::optional<ProcessorSummary> ProcessorFiguresOf(const std::string& processor,
                                                   const std::vector<std::pair<std::string, int64_t>>& machines,
                                                   const std::vector<std::vector<ReportRows::Rate>>& ratesOfEach);
// Counts the processor's figures anew from its machines' published reports
// and keeps them, or drops it when it has no machine; its published rates,
// every one, in order.
std::vector<int64_t> RecountProcessor(ReportRows& rows, const std::string& processor);
// The same for the processors of these labels, each once.
void RecountProcessorsOf(ReportRows& rows, const std::vector<std::string>& labels);
// The network a sender's address counts for: an IPv4 address, or the /64
// of an IPv6 one; "" for none (a report with no sender votes each time).
std::string SenderNetwork(const std::string& sender);
// The UTC day of a time in milliseconds since the epoch.
int64_t DayOf(int64_t ms);
// A new random key for a day's digests of the senders' networks.
std::string NewVoterKey();
// The first window start whose counts the limit still needs at `nowMs`.
int64_t CountsNeededFrom(int64_t nowMs, const RateLimit& limit);
// False when there is no such report.
bool SetHiddenRule(ReportRows& rows, int64_t id, bool hidden);
bool RemoveRule(ReportRows& rows, int64_t id);
CopyCounts TakeReportsRule(ReportRows& rows, const std::vector<ArchivedReport>& reports, bool renumber);
CopyCounts TakeDeletionsRule(ReportRows& rows, const std::vector<DeletedReport>& deletions, int64_t lastGivenId);
// Counts the machine's figures anew from its published reports (the sorted
// rates of publishedRates, when known) and keeps them, or drops the machine
// when it has none.
void RecountMachine(ReportRows& rows, const std::string& label);
void RecountMachine(ReportRows& rows, const std::string& label, const std::vector<ReportRows::Rate>& sortedRates);
// Counts every machine's figures anew, a page of labels at a time.
void RecountMachinesRule(ReportRows& rows);
// Makes every report's content key anew from its bytes; of reports that then
// share a key the one with the lowest id stays, as it was, and the others go.
void RekeyReportsRule(ReportRows& rows);

} // namespace tachyra::server
