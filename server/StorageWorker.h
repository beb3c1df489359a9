#pragma once
// The one thread that talks to storage. Submissions that arrive while a
// commit runs wait and go into the next one, so many reports share one sync
// to disk. It keeps the published table: after its own commits, and whenever
// the storage's change counter moves (another process, moderation) it builds
// a new Publication; it looks at the counter every PollInterval.
//
// Work waits for storage only while storage answers: the queues are bounded,
// and once an operation finds the database unavailable (gone, or past the
// storage's deadline) everything queued and everything that comes after is
// answered at once as failed, until a look at the counter works again. So a
// stopped database holds at most two queues' worth of requests, each for at
// most about two deadlines, and never the connections that serve the GETs.
#include "server/Publication.h"
#include "server/ResultsTable.h"
#include "server/Storage.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tachyra::server {

struct SubmitAnswer {
    SubmitOutcome outcome;
    std::string failure;       // non-empty: storage failed, nothing was kept
    bool storageFull = false;
    std::shared_ptr<const Publication> publication;  // as it stands after this submission
};

class StorageWorker {
public:
    static constexpr std::chrono::milliseconds PollInterval{200};
    static constexpr std::size_t DefaultMaxQueued = 512;

    // Reads the published reports once, so that the first table is ready.
    // Throws StorageError. At most `maxQueued` submissions (and as many
    // reads) wait for storage; more are refused at once.
    StorageWorker(Storage& storage, RateLimit limit, std::size_t maxRows, std::size_t maxQueued = DefaultMaxQueued);
    ~StorageWorker();
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    // Finishes what was handed in, then ends the thread.
    void stop();

    std::shared_ptr<const Publication> publication() const;

    // `done` runs on the worker thread, or at once on the caller's when the
    // submission is refused.
    void submit(Submission submission, std::function<void(SubmitAnswer)> done);
    // `done` gets the bytes, nothing when there is no such published report,
    // and `failed` when storage could not be read (or is unavailable).
    void readReport(int64_t id, std::function<void(std::optional<std::string> bytes, bool failed)> done);
    // Runs `job` on the worker thread, between commits, while storage
    // answers. `failed` runs in its place when the read is refused (storage
    // unavailable, too many reads waiting; then at once on the caller's
    // thread) or when `job` throws StorageError before it answered.
    void read(std::function<void(Storage&)> job, std::function<void()> failed);

private:
    struct PendingSubmit {
        Submission submission;
        std::function<void(SubmitAnswer)> done;
    };
    struct PendingRead {
        std::function<void(Storage&)> job;
        std::function<void()> failed;
    };
    void run();
    void commit(std::vector<PendingSubmit>& batch);
    // After a batch failed while the database answers. Once it no longer
    // does, the rest fail without a try.
    std::vector<SubmitOutcome> submitEachAlone(const std::vector<Submission>& submissions,
                                               std::vector<std::string>& failures);
    void finish(std::vector<PendingSubmit>& batch, const std::vector<Submission>& submissions,
                const std::vector<SubmitOutcome>& outcomes, const std::vector<std::string>& failures);
    // Whether storage answers a small question; `failing` requests fail
    // with the batch when it does not.
    bool answers(std::size_t failing);
    void reload();
    void publish();
    void poll();
    // The first failure that finds storage unavailable logs one line and
    // refuses what waits; the first look that works again logs one more.
    // `failedNow`: the requests that this failure itself answers as failed.
    void storageUnavailable(const StorageError& error, std::size_t failedNow = 0);
    void storageAnswers();

    Storage& storage_;
    const RateLimit limit_;
    const std::size_t maxRows_;
    const std::size_t maxQueued_;
    ResultsIndex index_;
    int64_t knownChanges_ = -1;
    int64_t nextForget_ = 0;  // when the senders' old counts go next (ms since the epoch)
    std::string pollFailure_;  // the last look's, "" when it worked

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingSubmit> submits_;
    std::deque<PendingRead> reads_;
    bool stopping_ = false;
    bool unavailable_ = false;  // written by the worker thread only
    std::chrono::steady_clock::time_point unavailableSince_;
    int64_t refused_ = 0;       // requests refused since then
    std::shared_ptr<const Publication> publication_;
    std::thread thread_;
};

int64_t NowMs();

} // namespace tachyra::server
