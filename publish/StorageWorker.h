#pragma once
// The one thread that talks to storage. Submissions that arrive while a
// commit runs wait and go into the next one, so many reports share one sync
// to disk. It keeps the published table from the machines' figures: read
// whole at start, then after its own commits and every PollInterval it reads
// the storage's change log for the machines changed since (by it, other
// processes, moderation), reads only their figures and builds a new
// Publication.
//
// Work waits for storage only while storage answers: the queues are bounded,
// and once an operation finds the database unavailable (gone, or past the
// storage's deadline) everything queued and everything that comes after is
// answered at once as failed, until a look at the counter works again. So a
// stopped database holds at most two queues' worth of requests, each for at
// most about two deadlines, and never the connections that serve the GETs.
// The site's reads run on connections of their own (publish/StorageReaders.h)
// under the same state: refused while it is unavailable, and a read that
// finds it so has this thread look at once, which says so in the log.
#include "publish/Publication.h"
#include "publish/ResultsTable.h"
#include "storage/Storage.h"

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
    std::string failure; // non-empty: storage failed, nothing was kept
    bool storageFull = false;
    std::shared_ptr<const Publication> publication; // as it stands after this submission
    std::size_t rank = 0;                           // the label's place in it, 1 for the fastest; 0 when it has no row
    std::string label;                              // of the report stored, as stored
    int64_t fpsTenths = 0;
};

class StorageWorker {
public:
    static constexpr std::chrono::milliseconds PollInterval{200};
    // How long the change log keeps a change: a server that has not looked
    // for longer reads every machine again.
    static constexpr int64_t ChangesKeptMs = 10 * 60 * 1000;
    static constexpr std::size_t DefaultMaxQueued = 512;

    // Reads the machines' figures once, so that the first table is ready.
    // Throws StorageError. At most `maxQueued` submissions wait for
    // storage; more are refused at once.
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
    // For reads on other connections: true (and counted for the log's line
    // when the database answers again) while reads are to be refused, that
    // is while the database is unavailable, or once a read found it so until
    // this thread has looked.
    bool refusesReads();
    // A read on another connection found the database unavailable: reads are
    // refused until this thread's next look, which runs now and logs what it
    // finds as it does for its own operations.
    void readFoundUnavailable();

private:
    struct PendingSubmit {
        Submission submission;
        std::function<void(SubmitAnswer)> done;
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
    // Takes in the machines changed since knownChanges_; all of them when
    // the log no longer reaches back that far.
    void follow();
    void publish();
    void poll();
    // How far the database's clock is from this process's, read now.
    void readClock();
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
    ProcessorIndex processors_;
    int64_t knownChanges_ = -1; // the change log read up to here
    int64_t nextForget_ = 0;    // when the senders' old counts go next (ms since the epoch)
    // The database's clock less this process's: a submission's time, and
    // with it its rate limit's window, is the database's.
    int64_t clockOffsetMs_ = 0;
    std::string pollFailure_; // the last look's, "" when it worked

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingSubmit> submits_;
    bool stopping_ = false;
    bool unavailable_ = false; // written by the worker thread only
    bool readsHeld_ = false;   // a read found the database unavailable; this thread looks next
    std::chrono::steady_clock::time_point unavailableSince_;
    int64_t refused_ = 0; // requests refused since then
    // Read by every request on every connection's thread: apart from the
    // queues' lock, which submissions hold.
    std::atomic<std::shared_ptr<const Publication>> publication_;
    std::thread thread_;
};

int64_t NowMs();

} // namespace tachyra::server
