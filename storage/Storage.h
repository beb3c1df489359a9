#pragma once
// Where the results server keeps its reports. The server talks to storage only
// through this interface, so that another database can take SQLite's place and
// several server processes can share one database: the duplicate test is the
// database's unique content key (storage/ContentKey.h), the rate limit's counts
// live in the database,
// each machine's figures are kept beside its reports and change with them in
// one transaction, and a change log says which machines changed, so that every
// process re-reads only those.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::server {

// A storage operation that failed. `full` when the disk or the database's
// size limit is reached: nothing of the operation was kept. `unavailable`
// when the database does not answer (gone, unreachable, past its deadline)
// or can no longer be used at all: the operations after it would fail the
// same way, so the server refuses work at once until it answers again.
class StorageError : public std::runtime_error {
public:
    StorageError(const std::string& message, bool full, bool unavailable = false)
        : std::runtime_error(message), full_(full), unavailable_(unavailable)
    {
    }
    bool full() const { return full_; }
    bool unavailable() const { return unavailable_; }

private:
    bool full_;
    bool unavailable_;
};

// There is no reports database where one was asked for (no file, an empty
// one, a PostgreSQL database without the tables) and the opening did not
// allow making one; the caller says what makes it.
class NoDatabaseError : public StorageError {
public:
    explicit NoDatabaseError(const std::string& message) : StorageError(message, false) {}
};

// An intact report, with what the server takes from it.
struct NewReport {
    std::string contentKey;     // ContentKey of the bytes: what the code covers, 32 bytes
    std::string bytes;          // the report file as sent
    std::string label;          // the machine label, its first line
    int64_t fpsTenths = 0;      // the result line's frame rate, in tenths
    std::string resultLine;     // as the run wrote it to x264/Result.txt
    std::string encoderVersion; // the encoder's version line
    std::string conditions;     // the run's conditions as checked (site/RunConditions.h); "" when not known
    std::string marks;          // what the conditions mark; "" when nothing
};

// One POST of a report. Every submission counts against its sender's rate
// limit, also one whose report was rejected (then `report` is empty).
struct Submission {
    std::string sender;     // the peer's address (IPv6: its /64); counted for the rate limit and, by
                            // that network, for the machine's median (HoldPercent below); never kept
                            // with the report
    int64_t receivedMs = 0; // milliseconds since the epoch, UTC
    std::optional<NewReport> report;
};

struct RateLimit {
    int perWindow = 30; // submissions per sender and window; 0: no limit
    int64_t windowMs = 60000;
};

enum class SubmitStatus {
    Stored,      // new report, published, `id` is its id
    Held,        // new report, `id`, stored but held for review: `heldReason`
    Duplicate,   // the same covered content was stored before as `id`
    Deleted,     // the moderators deleted this covered content; nothing stored
    Counted,     // no report to store (it was rejected); only counted
    RateLimited, // over the limit; nothing stored; `retryAfterMs` until the window ends
};

struct SubmitOutcome {
    SubmitStatus status = SubmitStatus::Counted;
    int64_t id = 0;
    int64_t retryAfterMs = 0;
    std::string heldReason;
    bool published = false; // Stored, or a Duplicate of a report in the table
    // Of a Stored report: its processor's published reports besides it, and
    // how many of them are slower, counted in the transaction that stored it.
    int64_t processorOthers = 0;
    int64_t processorSlower = 0;
};

// A new report far from its machine's figure waits for a moderator. The
// figure is its median, and one sender cannot steer it: each sender network
// (an IPv4 address, the /64 of an IPv6 one) counts with its first published
// report of a machine on a day (UTC), the report's vote; its others of that
// day are published and counted but leave the median alone. The median is of
// the machine's unmarked votes once at least HoldAfterReports of them are
// there, else of all its votes. A machine with HoldAfterReports votes or
// more holds a report more than HoldPercent off that median. Fewer say too
// little (the median of two or three moves with each one, and they may all
// be one sender's): such a machine's reports are compared with the medians
// of the other labels of its processor (the label without its clock) that
// have that many votes, and without any, a report faster than the
// HoldTopRanks-th of those machines, fastest first, is held: a new label
// does not go to the top of the ranking unseen.
inline constexpr int HoldPercent = 25;
inline constexpr std::size_t HoldAfterReports = 5;
inline constexpr std::size_t HoldTopRanks = 10;

// A published report as the table needs it.
struct PublishedReport {
    int64_t id = 0;
    std::string label;
    int64_t fpsTenths = 0;
    std::string encoderVersion;
    int64_t receivedMs = 0;
    bool marked = false;
    bool vote = true; // its sender network's first published report of the machine that day
};

// A published report as the site shows it, without its bytes.
struct ReportFacts {
    int64_t id = 0;
    std::string label;
    int64_t fpsTenths = 0;
    std::string resultLine;
    std::string encoderVersion;
    int64_t receivedMs = 0;
    std::string conditions; // "" when not known
    std::string marks;      // "" when not marked
    int64_t byteCount = 0;
    bool vote = true; // counts towards the median (see HoldPercent)
};

// A stored report for moderation. Published when neither hidden nor held.
struct StoredReport {
    int64_t id = 0;
    std::string label;
    int64_t fpsTenths = 0;
    int64_t receivedMs = 0;
    bool hidden = false;
    std::string heldReason; // "" when not held
};

// What the table, the ranking and the hold need of one machine: its figures
// over its published reports, kept by the database in the transaction that
// changes them.
struct MachineSummary {
    std::string label;
    int64_t reports = 0;        // every published one, marked or not
    int64_t medianTenths = 0;   // of its votes: the unmarked ones when there are enough, else all
    int64_t medianOf = 0;       // how many votes make that median
    bool unmarkedOnly = false;  // marked ones were left out of the median
    std::string encoderVersion; // of the latest report
    int64_t latestMs = 0;
    int64_t latestId = 0;
};

// What the ranking of processors needs of one: its figures over the
// published reports of all its machines (the labels of one MachineProcessor,
// StorageRules.h), kept by the database in the transaction that changes
// them, as the machines' are.
struct ProcessorSummary {
    std::string processor; // the labels without their clock
    int64_t machines = 0;
    int64_t reports = 0;       // every published one, marked or not
    int64_t figuresOf = 0;     // the reports the figures below are of
    bool unmarkedOnly = false; // marked ones were left out of them
    int64_t medianTenths = 0;
    int64_t lowTenths = 0;
    int64_t p10Tenths = 0;
    int64_t p90Tenths = 0;
    int64_t highTenths = 0;
    std::string clocks; // the measured clocks of its labels, "2.5 2.51 2.6", by value
    int64_t latestMs = 0;
};

// The machines changed since a change number: each with its figures now, or
// nothing when it has no published report any more. `complete` is false when
// the log no longer reaches back that far: then every machine must be read.
struct MachineChanges {
    int64_t through = 0; // the change number read up to
    bool complete = true;
    std::vector<std::pair<std::string, std::optional<MachineSummary>>> machines;
};

// A stored report whole, as a copy from one database to another moves it.
struct ArchivedReport {
    int64_t id = 0;
    NewReport report;
    int64_t receivedMs = 0;
    bool hidden = false;
    std::string heldReason;
    bool vote = true;
};

// What stays of a deleted report: its content key, so that it is refused
// when sent again, and its id, which is never given again.
struct DeletedReport {
    int64_t id = 0;
    std::string contentKey;
};

// What taking in copied reports did.
struct CopyCounts {
    int64_t added = 0;      // new here, with the id they had
    int64_t renumbered = 0; // new here, under a new id: theirs was taken
    int64_t updated = 0;    // here already; their state (published or hidden) taken over
    int64_t unchanged = 0;  // here already, in the same state
    int64_t deferred = 0;   // new here, their id taken, left for a pass that renumbers
    int64_t deletions = 0;  // deletions new here (a copy here of such a report deleted too)
    int64_t leftOut = 0;    // reports whose content was deleted here: not taken
};

// Whether opening a database may make it: only the serving command (and a
// copy told so) makes one; everything else wants an existing database.
// `Reading`: an existing database that the server's own connection has made
// and brought up to date, opened for the site's reads only; nothing is
// written through it.
enum class Opening { Existing, Create, Reading };

class Storage {
public:
    virtual ~Storage() = default;

    // Stores a batch in one transaction, in order (a later submission of the
    // batch sees the earlier ones), and makes it durable before returning.
    // Throws StorageError; then nothing of the batch was kept.
    virtual std::vector<SubmitOutcome> submit(const std::vector<Submission>& batch, const RateLimit& limit) = 0;

    // Goes up with every change of what is published (a report stored, hidden,
    // shown or deleted), by any process that uses the same database. The
    // change log's numbers are its values.
    virtual int64_t changeCount() = 0;

    // Every machine with a published report, read whole at start; then the
    // machines changed since the change number last read, at most one entry
    // each, however many changes they had.
    virtual std::vector<MachineSummary> machines() = 0;
    virtual MachineChanges machineChanges(int64_t afterChange) = 0;
    // One machine's figures; nothing when it has no published report.
    virtual std::optional<MachineSummary> machine(const std::string& label) = 0;
    // Every processor with a published report, and one of them; the labels
    // of one processor's machines.
    virtual std::vector<ProcessorSummary> processors() { return {}; }
    virtual std::optional<ProcessorSummary> processor(const std::string&) { return std::nullopt; }
    virtual std::vector<std::string> processorMachines(const std::string&) { return {}; }
    // Drops the change log's entries written before `beforeMs`.
    virtual void forgetChanges(int64_t beforeMs) = 0;

    // Every report that is not hidden: for checks and small databases only,
    // the server itself never reads them all.
    virtual std::vector<PublishedReport> publishedReports() = 0;
    // The bytes of a report that is not hidden.
    virtual std::optional<std::string> publishedReportBytes(int64_t id) = 0;
    // One published report, and the published reports of one label, newest
    // first (conditions and result line left empty there): what the report
    // and machine pages show, read through the label's index.
    virtual std::optional<ReportFacts> publishedReport(int64_t id) = 0;
    virtual std::vector<ReportFacts> machineReports(const std::string& label) = 0;

    // Moderation. The setters answer false when there is no such report.
    // Showing a report also ends its hold; a deleted one stays refused.
    // Every stored report (for checks and small databases), or a page of
    // them: at most `count` with ids above `afterId`, in id order.
    virtual std::vector<StoredReport> storedReports() = 0;
    virtual std::vector<StoredReport> storedReports(int64_t afterId, std::size_t count) = 0;
    virtual bool setHidden(int64_t id, bool hidden) = 0;
    virtual bool remove(int64_t id) = 0;

    // Drops the rate limit's counts (and with them the senders' addresses)
    // of windows that it no longer needs at `nowMs`.
    virtual void forgetSenders(int64_t nowMs, const RateLimit& limit) = 0;
    // The database's clock, ms since the epoch. The rate limit's windows go
    // by it, so that servers that share a database and its limit count the
    // same windows whatever their own clocks say. A database in a file is on
    // this machine, and its clock is this one.
    virtual int64_t clockMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    // Drops the votes of the days before yesterday (UTC) and the keys of
    // their senders' digests (HoldPercent): after that nothing links a vote
    // to its network.
    virtual void forgetVotes(int64_t nowMs) = 0;

    // Copying between databases: at most `count` reports with ids above
    // `afterId`, in id order; and taking such reports in, in one transaction.
    // A report whose bytes are here already takes only its state; a new one
    // keeps its id, or, when that is taken, gets a new one if `renumber`
    // (else it is left out). Deletions go over first: a report deleted on
    // either side is deleted on the target, and no id that either gave is
    // given again there.
    virtual std::vector<ArchivedReport> archivedReports(int64_t afterId, std::size_t count) = 0;
    virtual CopyCounts takeReports(const std::vector<ArchivedReport>& reports, bool renumber) = 0;
    virtual std::vector<DeletedReport> deletedReports(int64_t afterId, std::size_t count) = 0;
    // The highest id given so far, also to a report since deleted; 0 for none.
    virtual int64_t lastGivenId() = 0;
    // Takes in deletions, and gives only ids above `lastGivenId` from now on.
    virtual CopyCounts takeDeletions(const std::vector<DeletedReport>& deletions, int64_t lastGivenId) = 0;
};

} // namespace tachyra::server
