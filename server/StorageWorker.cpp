/*
 * Serves storage from a single thread fed by two queues. submit and read append under mutex_ and
 * wake run, which takes a batch of submissions and the waiting reads, commits the batch, runs the
 * reads and polls when it is time. After a commit and at each poll, follow brings index_ up to the
 * change log and publish swaps in a new table, which other threads fetch with publication. index_
 * and knownChanges_ need no lock, since after the constructor only the worker thread touches them.
 */
#include "server/StorageWorker.h"

#include <iostream>

namespace tachyra::server {

namespace {

// At most this many submissions share a commit.
constexpr std::size_t MaxBatch = 512;

} // namespace

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

StorageWorker::StorageWorker(Storage& storage, RateLimit limit, std::size_t maxRows)
    : storage_(storage), limit_(limit), maxRows_(maxRows)
{
    // Runs before the thread starts, so publication has a table from the beginning and index_ is
    // not yet shared. If it throws, no thread is left to join.
    reload();
    thread_ = std::thread([this] { run(); });
}

StorageWorker::~StorageWorker() { stop(); }

void StorageWorker::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot test the flag, miss the change and then sleep
        // through the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    // A second call, such as the destructor's after an explicit stop, finds nothing to join.
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<const Publication> StorageWorker::publication() const
{
    std::lock_guard lock(mutex_);
    // The caller shares ownership, so its table stays valid after a newer one replaces it.
    return publication_;
}

void StorageWorker::submit(Submission submission, std::function<void(SubmitAnswer)> done)
{
    {
        std::lock_guard lock(mutex_);
        submits_.push_back({std::move(submission), std::move(done)});
    }
    wake_.notify_one();
}

void StorageWorker::readReport(int64_t id, std::function<void(std::optional<std::string>, bool)> done)
{
    // Queued like other reads, so `done` is called on the worker thread.
    read([id, done = std::move(done)](Storage& storage) {
        try {
            std::optional<std::string> bytes = storage.publishedReportBytes(id);
            done(std::move(bytes), false);
        } catch (const StorageError& error) {
            std::cerr << "tachyra-server: cannot read report " << id << ": " << error.what() << std::endl;
            done(std::nullopt, true);
        }
    });
}

void StorageWorker::read(std::function<void(Storage&)> job)
{
    {
        std::lock_guard lock(mutex_);
        reads_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void StorageWorker::run()
{
    auto nextPoll = std::chrono::steady_clock::now() + PollInterval;
    for (;;) {
        std::vector<PendingSubmit> batch;
        std::vector<std::function<void(Storage&)>> reads;
        {
            std::unique_lock lock(mutex_);
            // Wakes for work, for stopping or when the next poll is due, whichever comes first.
            wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !submits_.empty() || !reads_.empty(); });
            // Leaves only with both queues empty, so work handed in before the stop is still
            // answered.
            if (stopping_ && submits_.empty() && reads_.empty())
                return;
            // What exceeds MaxBatch stays queued, and the next wait returns at once for it.
            while (!submits_.empty() && batch.size() < MaxBatch) {
                batch.push_back(std::move(submits_.front()));
                submits_.pop_front();
            }
            while (!reads_.empty()) {
                reads.push_back(std::move(reads_.front()));
                reads_.pop_front();
            }
        }
        // The lock is released by now, so callers can queue more during slow storage work.
        if (!batch.empty())
            commit(batch);
        for (std::function<void(Storage&)>& read : reads)
            read(storage_);
        // The time is tested after the work too, so steady traffic cannot keep polls from
        // happening.
        if (std::chrono::steady_clock::now() >= nextPoll) {
            poll();
            nextPoll = std::chrono::steady_clock::now() + PollInterval;
        }
    }
}

void StorageWorker::commit(std::vector<PendingSubmit>& batch)
{
    std::vector<Submission> submissions;
    submissions.reserve(batch.size());
    // Only the answers stay with the pending entries; the reports move on.
    for (PendingSubmit& pending : batch)
        submissions.push_back(std::move(pending.submission));
    std::vector<SubmitOutcome> outcomes;
    try {
        outcomes = storage_.submit(submissions, limit_);
    } catch (const StorageError& error) {
        std::cerr << "tachyra-server: cannot store " << batch.size() << " submission(s): " << error.what() << std::endl;
        // The batch fails as a whole: each submission gets the same error and the table as it was.
        for (PendingSubmit& pending : batch) {
            SubmitAnswer answer;
            answer.failure = error.what();
            answer.storageFull = error.full();
            answer.publication = publication();
            pending.done(std::move(answer));
        }
        return;
    }
    // The change log has our own changes and those of the other processes
    // since the last look: the machines they changed are read again.
    try {
        // Followed before answering, so the table and rank in the answers take in the reports just
        // stored.
        follow();
    } catch (const StorageError& error) {
        // The reports are stored; the next look at the log reads them.
        std::cerr << "tachyra-server: cannot read the database: " << error.what() << std::endl;
    }
    const std::shared_ptr<const Publication> now = publication();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The label is still in `submissions`, as storage was given the list and not the pending
        // entries. Without a report the rank is 0.
        const std::size_t rank = submissions[i].report ? index_.rankOf(submissions[i].report->label) : 0;
        batch[i].done({outcomes[i], {}, false, now, rank});
    }
}

void StorageWorker::reload()
{
    // The counter first: a change that lands after it is read again next time.
    const int64_t changes = storage_.changeCount();
    index_.fill(storage_.machines());
    knownChanges_ = changes;
    publish();
}

void StorageWorker::follow()
{
    MachineChanges changes = storage_.machineChanges(knownChanges_);
    // An incomplete log cannot bring the index up to date, so the machines are read in full.
    if (!changes.complete) {
        reload();
        return;
    }
    index_.apply(changes.machines);
    knownChanges_ = changes.through;
    if (!changes.machines.empty())
        publish();
}

void StorageWorker::publish()
{
    // Built before the lock is taken: publication locks the same mutex, which is not recursive,
    // and readers wait only for the pointer swap.
    auto next = std::make_shared<const Publication>(index_.ranking(), index_.reportCount(), maxRows_, NowMs(),
                                                    publication().get());
    std::lock_guard lock(mutex_);
    publication_ = std::move(next);
}

void StorageWorker::poll()
{
    try {
        // The senders' counts go as soon as the rate limit is done with
        // them, also when no more submissions come.
        const int64_t now = NowMs();
        // nextForget_ starts at 0, so the first poll clears old counts. It moves on only after
        // both calls succeed, so a failure is tried again at the next poll.
        if (now >= nextForget_) {
            storage_.forgetSenders(now, limit_);
            storage_.forgetChanges(now - ChangesKeptMs);
            nextForget_ = now + (limit_.windowMs > 0 ? limit_.windowMs : 60000);
        }
        follow();
        if (!pollFailure_.empty())
            std::cerr << "tachyra-server: the database answers again" << std::endl;
        pollFailure_.clear();
    } catch (const StorageError& error) {
        // Once while it lasts, not at every look.
        if (pollFailure_ != error.what())
            std::cerr << "tachyra-server: cannot read the database: " << error.what() << std::endl;
        pollFailure_ = error.what();
    }
}

} // namespace tachyra::server
