#pragma once
// The one thread that talks to storage. Submissions that arrive while a
// commit runs wait and go into the next one, so many reports share one sync
// to disk. It keeps the published table from the machines' figures: read
// whole at start, then after its own commits and every PollInterval it reads
// the storage's change log for the machines changed since (by it, other
// processes, moderation), reads only their figures and builds a new
// Publication.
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
    std::size_t rank = 0;  // the label's place in it, 1 for the fastest; 0 when it has no row
};

class StorageWorker {
public:
    static constexpr std::chrono::milliseconds PollInterval{200};
    // How long the change log keeps a change: a server that has not looked
    // for longer reads every machine again.
    static constexpr int64_t ChangesKeptMs = 10 * 60 * 1000;

    // Reads the machines' figures once, so that the first table is ready.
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
    // Runs `job` on the worker thread, between commits; it catches StorageError itself.
    void read(std::function<void(Storage&)> job);

private:
    struct PendingSubmit {
        Submission submission;
        std::function<void(SubmitAnswer)> done;
    };
    void run();
    void commit(std::vector<PendingSubmit>& batch);
    void reload();
    // Takes in the machines changed since knownChanges_; all of them when
    // the log no longer reaches back that far.
    void follow();
    void publish();
    void poll();

    Storage& storage_;
    const RateLimit limit_;
    const std::size_t maxRows_;
    ResultsIndex index_;
    int64_t knownChanges_ = -1;  // the change log read up to here
    int64_t nextForget_ = 0;  // when the senders' old counts go next (ms since the epoch)
    std::string pollFailure_;  // the last look's, "" when it worked

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingSubmit> submits_;
    std::deque<std::function<void(Storage&)>> reads_;
    bool stopping_ = false;
    std::shared_ptr<const Publication> publication_;
    std::thread thread_;
};

int64_t NowMs();

} // namespace tachyra::server
