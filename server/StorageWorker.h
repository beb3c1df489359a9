#pragma once
// The one thread that talks to storage. Submissions that arrive while a
// commit runs wait and go into the next one, so many reports share one sync
// to disk. It keeps the published table: after its own commits, and whenever
// the storage's change counter moves (another process, moderation) it builds
// a new Publication; it looks at the counter every PollInterval.
#include "server/Publication.h"
#include "server/ResultsTable.h"
#include "server/Storage.h"

#include <atomic>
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

    // Reads the published reports once, so that the first table is ready.
    // Throws StorageError.
    StorageWorker(Storage& storage, RateLimit limit, std::size_t maxRows);
    ~StorageWorker();
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    // Finishes what was handed in, then ends the thread.
    void stop();

    std::shared_ptr<const Publication> publication() const;

    // `done` runs on the worker thread.
    void submit(Submission submission, std::function<void(SubmitAnswer)> done);
    // `done` gets the bytes, nothing when there is no such published report,
    // and `failed` when storage could not be read.
    void readReport(int64_t id, std::function<void(std::optional<std::string> bytes, bool failed)> done);

private:
    struct PendingSubmit {
        Submission submission;
        std::function<void(SubmitAnswer)> done;
    };
    struct PendingRead {
        int64_t id;
        std::function<void(std::optional<std::string>, bool)> done;
    };
    void run();
    void commit(std::vector<PendingSubmit>& batch);
    // After a batch failed while the database answers.
    std::vector<SubmitOutcome> submitEachAlone(const std::vector<Submission>& submissions,
                                               std::vector<std::string>& failures);
    void finish(std::vector<PendingSubmit>& batch, const std::vector<Submission>& submissions,
                const std::vector<SubmitOutcome>& outcomes, const std::vector<std::string>& failures);
    bool answers();  // whether storage answers a small question
    void reload();
    void publish();
    void poll();

    Storage& storage_;
    const RateLimit limit_;
    const std::size_t maxRows_;
    ResultsIndex index_;
    int64_t knownChanges_ = -1;
    int64_t nextForget_ = 0;  // when the senders' old counts go next (ms since the epoch)
    std::string pollFailure_;  // the last look's, "" when it worked

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingSubmit> submits_;
    std::deque<PendingRead> reads_;
    bool stopping_ = false;
    // Read by every request on every connection's thread: apart from the
    // queues' lock, which submissions hold.
    std::atomic<std::shared_ptr<const Publication>> publication_;
    std::thread thread_;
};

int64_t NowMs();

} // namespace tachyra::server
