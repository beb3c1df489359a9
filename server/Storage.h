#pragma once
// Where the results server keeps its reports. The server talks to storage only
// through this interface, so that another database can take SQLite's place and
// several server processes can share one database: the duplicate test is the
// database's unique content key, the rate limit's counts live in the database,
// and a change counter in the database tells every process that the published
// table must be rebuilt.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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

// An intact report, with what the server takes from it.
struct NewReport {
    std::string contentKey;     // SHA-256 of the bytes, 32 bytes
    std::string bytes;          // the report file as sent
    std::string label;          // the machine label, its first line
    int64_t fpsTenths = 0;      // the result line's frame rate, in tenths
    std::string resultLine;     // as the run wrote it to x264/Result.txt
    std::string encoderVersion; // the encoder's version line
};

// One POST of a report. Every submission counts against its sender's rate
// limit, also one whose report was rejected (then `report` is empty).
struct Submission {
    std::string sender;          // the peer's address; kept only for the rate limit
    int64_t receivedMs = 0;      // milliseconds since the epoch, UTC
    std::optional<NewReport> report;
};

struct RateLimit {
    int perWindow = 30;          // submissions per sender and window; 0: no limit
    int64_t windowMs = 60000;
};

enum class SubmitStatus {
    Stored,       // new report, `id` is its id
    Duplicate,    // the same bytes were stored before as `id`
    Counted,      // no report to store (it was rejected); only counted
    RateLimited,  // over the limit; nothing stored; `retryAfterMs` until the window ends
};

struct SubmitOutcome {
    SubmitStatus status = SubmitStatus::Counted;
    int64_t id = 0;
    int64_t retryAfterMs = 0;
};

// A published report as the table needs it.
struct PublishedReport {
    int64_t id = 0;
    std::string label;
    int64_t fpsTenths = 0;
    std::string encoderVersion;
    int64_t receivedMs = 0;
};

// A stored report for moderation (never the sender).
struct StoredReport {
    int64_t id = 0;
    std::string label;
    int64_t fpsTenths = 0;
    int64_t receivedMs = 0;
    bool hidden = false;
};

// A stored report whole, as a copy from one database to another moves it.
struct ArchivedReport {
    int64_t id = 0;
    NewReport report;
    int64_t receivedMs = 0;
    std::string sender;
    bool hidden = false;
};

// What taking in copied reports did.
struct CopyCounts {
    int64_t added = 0;       // new here, with the id they had
    int64_t renumbered = 0;  // new here, under a new id: theirs was taken
    int64_t updated = 0;     // here already; their state (published or hidden) taken over
    int64_t unchanged = 0;   // here already, in the same state
    int64_t deferred = 0;    // new here, their id taken, left for a pass that renumbers
};

class Storage {
public:
    virtual ~Storage() = default;

    // Stores a batch in one transaction, in order (a later submission of the
    // batch sees the earlier ones), and makes it durable before returning.
    // Throws StorageError; then nothing of the batch was kept.
    virtual std::vector<SubmitOutcome> submit(const std::vector<Submission>& batch, const RateLimit& limit) = 0;

    // Goes up with every change of what is published (a report stored, hidden,
    // shown or deleted), by any process that uses the same database.
    virtual int64_t changeCount() = 0;

    // Every report that is not hidden.
    virtual std::vector<PublishedReport> publishedReports() = 0;
    // The bytes of a report that is not hidden.
    virtual std::optional<std::string> publishedReportBytes(int64_t id) = 0;

    // Moderation. The setters answer false when there is no such report.
    virtual std::vector<StoredReport> storedReports() = 0;
    virtual bool setHidden(int64_t id, bool hidden) = 0;
    virtual bool remove(int64_t id) = 0;

    // Copying between databases: at most `count` reports with ids above
    // `afterId`, in id order; and taking such reports in, in one transaction.
    // A report whose bytes are here already takes only its state; a new one
    // keeps its id, or, when that is taken, gets a new one if `renumber`
    // (else it is left out).
    virtual std::vector<ArchivedReport> archivedReports(int64_t afterId, std::size_t count) = 0;
    virtual CopyCounts takeReports(const std::vector<ArchivedReport>& reports, bool renumber) = 0;
};

} // namespace tachyra::server
