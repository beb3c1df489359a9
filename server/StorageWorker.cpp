#include "server/StorageWorker.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

StorageWorker::StorageWorker(Storage& storage, RateLimit limit, std::size_t maxRows, std::size_t maxQueued)
    : storage_(storage), limit_(limit), maxRows_(maxRows), maxQueued_(std::max<std::size_t>(maxQueued, 1))
{
    reload();
    thread_ = std::thread([this] { run(); });
}

StorageWorker::~StorageWorker() { stop(); }

void StorageWorker::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<const Publication> StorageWorker::publication() const
{
    std::lock_guard lock(mutex_);
    return publication_;
}

void StorageWorker::submit(Submission submission, std::function<void(SubmitAnswer)> done)
{
    SubmitAnswer refusal;
    {
        std::lock_guard lock(mutex_);
        if (!unavailable_ && submits_.size() < maxQueued_) {
            submits_.push_back({std::move(submission), std::move(done)});
            wake_.notify_one();
            return;
        }
        refused_ += unavailable_;
        refusal.failure = unavailable_ ? "the database is unavailable" : "too many submissions wait for the database";
        refusal.publication = publication_;
    }
    done(std::move(refusal));
}

void StorageWorker::readReport(int64_t id, std::function<void(std::optional<std::string>, bool)> done)
{
    {
        std::lock_guard lock(mutex_);
        if (!unavailable_ && reads_.size() < maxQueued_) {
            reads_.push_back({id, std::move(done)});
            wake_.notify_one();
            return;
        }
        refused_ += unavailable_;
    }
    done(std::nullopt, true);
}

void StorageWorker::run()
{
    auto nextPoll = std::chrono::steady_clock::now() + PollInterval;
    for (;;) {
        std::vector<PendingSubmit> batch;
        std::vector<PendingRead> reads;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !submits_.empty() || !reads_.empty(); });
            if (stopping_ && submits_.empty() && reads_.empty())
                return;
            while (!submits_.empty() && batch.size() < MaxBatch) {
                batch.push_back(std::move(submits_.front()));
                submits_.pop_front();
            }
            while (!reads_.empty()) {
                reads.push_back(std::move(reads_.front()));
                reads_.pop_front();
            }
        }
        if (!batch.empty())
            commit(batch);
        for (PendingRead& read : reads) {
            if (unavailable_) {
                read.done(std::nullopt, true);
                continue;
            }
            try {
                read.done(storage_.publishedReportBytes(read.id), false);
            } catch (const StorageError& error) {
                read.done(std::nullopt, true);
                if (error.unavailable())
                    storageUnavailable(error);
                else
                    std::cerr << "tachyra-server: cannot read report " << read.id << ": " << error.what() << std::endl;
            }
        }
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
        if (!error.unavailable())
            std::cerr << "tachyra-server: cannot store " << batch.size() << " submission(s): " << error.what() << std::endl;
        for (PendingSubmit& pending : batch) {
            SubmitAnswer answer;
            answer.failure = error.what();
            answer.storageFull = error.full();
            answer.publication = publication();
            pending.done(std::move(answer));
        }
        if (error.unavailable())
            storageUnavailable(error);
        return;
    }
    // Our own reports go into the table at once. What other processes changed
    // (other servers on the database, moderation) waits for the next look at
    // the counter, so that a busy shared database is read whole at most once
    // a PollInterval; only a duplicate's rank needs it now.
    int64_t stored = 0;
    bool duplicates = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        duplicates = duplicates || outcomes[i].status == SubmitStatus::Duplicate;
        if (outcomes[i].status != SubmitStatus::Stored)
            continue;
        ++stored;
        const NewReport& report = *submissions[i].report;
        index_.add({outcomes[i].id, report.label, report.fpsTenths, report.encoderVersion, submissions[i].receivedMs});
    }
    bool reloaded = false;
    try {
        const int64_t changes = storage_.changeCount();
        if (changes == knownChanges_ + stored) {
            knownChanges_ = changes;
        } else if (duplicates) {
            reload();
            reloaded = true;
        }
    } catch (const StorageError& error) {
        // The reports are stored; the next look at the counter reads them again.
        if (error.unavailable())
            storageUnavailable(error);
        else
            std::cerr << "tachyra-server: cannot read the database: " << error.what() << std::endl;
    }
    if (stored > 0 && !reloaded)
        publish();
    const std::shared_ptr<const Publication> now = publication();
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].done({outcomes[i], {}, false, now});
}

void StorageWorker::reload()
{
    // The counter first: a change that lands after it is read again next time.
    const int64_t changes = storage_.changeCount();
    std::vector<PublishedReport> reports = storage_.publishedReports();
    index_.clear();
    for (const PublishedReport& report : reports)
        index_.add(report);
    knownChanges_ = changes;
    publish();
}

void StorageWorker::publish()
{
    auto next = std::make_shared<const Publication>(index_.ranking(), index_.reportCount(), maxRows_, NowMs(),
                                                    publication().get());
    std::lock_guard lock(mutex_);
    publication_ = std::move(next);
}

void StorageWorker::poll()
{
    try {
        if (storage_.changeCount() != knownChanges_)
            reload();
        if (unavailable_)
            storageAnswers();
        if (!pollFailure_.empty())
            std::cerr << "tachyra-server: the database answers again" << std::endl;
        pollFailure_.clear();
    } catch (const StorageError& error) {
        if (error.unavailable()) {
            storageUnavailable(error);
            return;
        }
        // Once while it lasts, not at every look.
        if (pollFailure_ != error.what())
            std::cerr << "tachyra-server: cannot read the database: " << error.what() << std::endl;
        pollFailure_ = error.what();
    }
}

void StorageWorker::storageUnavailable(const StorageError& error)
{
    std::deque<PendingSubmit> submits;
    std::deque<PendingRead> reads;
    {
        std::lock_guard lock(mutex_);
        if (unavailable_)
            return;
        unavailable_ = true;
        unavailableSince_ = std::chrono::steady_clock::now();
        refused_ = static_cast<int64_t>(submits_.size() + reads_.size());
        submits.swap(submits_);
        reads.swap(reads_);
    }
    std::cerr << "tachyra-server: the database cannot be used, submissions and report pages answer 503: "
              << error.what() << std::endl;
    const std::shared_ptr<const Publication> now = publication();
    for (PendingSubmit& pending : submits) {
        SubmitAnswer answer;
        answer.failure = error.what();
        answer.publication = now;
        pending.done(std::move(answer));
    }
    for (PendingRead& read : reads)
        read.done(std::nullopt, true);
}

void StorageWorker::storageAnswers()
{
    int64_t refused = 0;
    std::chrono::steady_clock::time_point since;
    {
        std::lock_guard lock(mutex_);
        unavailable_ = false;
        refused = refused_;
        since = unavailableSince_;
        refused_ = 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    char line[160];
    std::snprintf(line, sizeof line, "the database answers again after %.1f s; %lld request(s) were answered 503 meanwhile",
                  seconds, static_cast<long long>(refused));
    std::cerr << "tachyra-server: " << line << std::endl;
#if defined(__GLIBC__)
    // What the requests of the outage took goes back to the system.
    malloc_trim(0);
#endif
}

} // namespace tachyra::server
