#include "publish/StorageWorker.h"

#include "http/Log.h"
#include "storage/StorageRules.h"

#include <algorithm>
#include <cstdio>
#include <set>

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
    readClock();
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

std::shared_ptr<const Publication> StorageWorker::publication() const { return publication_.load(); }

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

bool StorageWorker::refusesReads()
{
    std::lock_guard lock(mutex_);
    if (!unavailable_ && !readsHeld_)
        return false;
    ++refused_;
    return true;
}

void StorageWorker::readFoundUnavailable()
{
    {
        std::lock_guard lock(mutex_);
        if (unavailable_ || readsHeld_) {
            ++refused_;
            return;
        }
        readsHeld_ = true;
        refused_ = 1;
    }
    wake_.notify_one();
}

void StorageWorker::run()
{
    auto nextPoll = std::chrono::steady_clock::now() + PollInterval;
    for (;;) {
        std::vector<PendingSubmit> batch;
        bool lookNow = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !submits_.empty() || readsHeld_; });
            if (stopping_ && submits_.empty())
                return;
            while (!submits_.empty() && batch.size() < MaxBatch) {
                batch.push_back(std::move(submits_.front()));
                submits_.pop_front();
            }
            lookNow = readsHeld_;
        }
        if (!batch.empty())
            commit(batch);
        if (lookNow || std::chrono::steady_clock::now() >= nextPoll) {
            poll();
            nextPoll = std::chrono::steady_clock::now() + PollInterval;
        }
        if (lookNow) {
            // The look has told: reads go on, or the database is unavailable
            // and they are refused by that.
            std::lock_guard lock(mutex_);
            readsHeld_ = false;
        }
    }
}

void StorageWorker::commit(std::vector<PendingSubmit>& batch)
{
    std::vector<Submission> submissions;
    submissions.reserve(batch.size());
    // Only the answers stay with the pending entries; the reports move on,
    // each received when the database's clock says.
    for (PendingSubmit& pending : batch) {
        submissions.push_back(std::move(pending.submission));
        submissions.back().receivedMs += clockOffsetMs_;
    }
    std::vector<SubmitOutcome> outcomes;
    std::vector<std::string> failures(batch.size()); // "" for each that storage took
    try {
        outcomes = storage_.submit(submissions, limit_);
    } catch (const StorageError& error) {
        // A database that does not answer fails the whole batch at once: each
        // alone would wait for the deadline again, one after the other.
        if (!error.unavailable() && batch.size() > 1 && !error.full() && answers(batch.size())) {
            // The database answers, so one of the batch made it fail: each
            // alone now, so that it fails alone.
            LogMessage("cannot store a batch of " + std::to_string(batch.size()) + " submissions (" + error.what() +
                       "); storing each alone");
            outcomes = submitEachAlone(submissions, failures);
            return finish(batch, submissions, outcomes, failures);
        }
        if (!error.unavailable())
            LogMessage("cannot store " + std::to_string(batch.size()) + " submission(s): " + error.what());
        for (PendingSubmit& pending : batch) {
            SubmitAnswer answer;
            answer.failure = error.what();
            answer.storageFull = error.full();
            answer.publication = publication();
            pending.done(std::move(answer));
        }
        if (error.unavailable())
            storageUnavailable(error, batch.size());
        return;
    }
    finish(batch, submissions, outcomes, failures);
}

bool StorageWorker::answers(std::size_t failing)
{
    try {
        storage_.changeCount();
        return true;
    } catch (const StorageError& error) {
        if (error.unavailable())
            storageUnavailable(error, failing);
        return false;
    }
}

std::vector<SubmitOutcome> StorageWorker::submitEachAlone(const std::vector<Submission>& submissions,
                                                          std::vector<std::string>& failures)
{
    std::vector<SubmitOutcome> outcomes(submissions.size());
    std::string outage; // once the database no longer answers, the rest fail without a try
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        if (!outage.empty()) {
            failures[i] = outage;
            continue;
        }
        try {
            outcomes[i] = storage_.submit({submissions[i]}, limit_).front();
        } catch (const StorageError& error) {
            failures[i] = error.what();
            if (error.unavailable()) {
                outage = error.what();
                storageUnavailable(error, submissions.size() - i);
                continue;
            }
            LogMessage(std::string("cannot store a submission: ") + error.what());
            // A submission that fails still counts against its sender's limit.
            try {
                storage_.submit({Submission{submissions[i].sender, submissions[i].receivedMs, std::nullopt}}, limit_);
            } catch (const StorageError& counting) {
                if (counting.unavailable()) {
                    outage = error.what();
                    storageUnavailable(counting, submissions.size() - i);
                    continue;
                }
            }
            if (!answers(submissions.size() - i))
                outage = error.what();
        }
    }
    return outcomes;
}

void StorageWorker::finish(std::vector<PendingSubmit>& batch, const std::vector<Submission>& submissions,
                           const std::vector<SubmitOutcome>& outcomes, const std::vector<std::string>& failures)
{
    // The change log has our own changes and those of the other processes
    // since the last look: the machines they changed are read again.
    // Unavailable meanwhile: the next look that works reads the log.
    if (!unavailable_) {
        try {
            follow();
        } catch (const StorageError& error) {
            // The reports are stored; the next look at the log reads them.
            if (error.unavailable())
                storageUnavailable(error);
            else
                LogMessage(std::string("cannot read the database: ") + error.what());
        }
    }
    const std::shared_ptr<const Publication> now = publication();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::size_t rank = submissions[i].report ? index_.rankOf(submissions[i].report->label) : 0;
        const auto& report = submissions[i].report;
        batch[i].done({failures[i].empty() ? outcomes[i] : SubmitOutcome{}, failures[i], false, now, rank,
                       report ? report->label : std::string(), report ? report->fpsTenths : 0});
    }
}

void StorageWorker::reload()
{
    // The counter first: a change that lands after it is read again next time.
    const int64_t changes = storage_.changeCount();
    index_.fill(storage_.machines());
    processors_.fill(storage_.processors());
    knownChanges_ = changes;
    publish();
}

void StorageWorker::follow()
{
    MachineChanges changes = storage_.machineChanges(knownChanges_);
    if (!changes.complete) {
        reload();
        return;
    }
    index_.apply(changes.machines);
    // The processors of the changed machines, each read once.
    std::set<std::string> processors;
    for (const auto& [label, figures] : changes.machines)
        processors.insert(MachineProcessor(label));
    std::vector<std::pair<std::string, std::optional<ProcessorSummary>>> processorChanges;
    for (const std::string& processor : processors)
        processorChanges.emplace_back(processor, storage_.processor(processor));
    processors_.apply(processorChanges);
    knownChanges_ = changes.through;
    if (!changes.machines.empty())
        publish();
}

void StorageWorker::publish()
{
    auto next = std::make_shared<const Publication>(index_.rows(), index_.reportCount(), maxRows_, NowMs(),
                                                    publication().get(), processors_.rows());
    publication_.store(std::move(next));
}

void StorageWorker::poll()
{
    try {
        // The senders' counts go as soon as the rate limit is done with
        // them, also when no more submissions come.
        const int64_t now = NowMs();
        if (now >= nextForget_) {
            readClock();
            storage_.forgetSenders(now + clockOffsetMs_, limit_);
            storage_.forgetChanges(now - ChangesKeptMs);
            storage_.forgetVotes(now + clockOffsetMs_);
            nextForget_ = now + (limit_.windowMs > 0 ? limit_.windowMs : 60000);
        }
        follow();
        if (unavailable_)
            storageAnswers();
        if (!pollFailure_.empty())
            LogMessage("the database answers again");
        pollFailure_.clear();
    } catch (const StorageError& error) {
        if (error.unavailable()) {
            storageUnavailable(error);
            return;
        }
        // Once while it lasts, not at every look.
        if (pollFailure_ != error.what())
            LogMessage(std::string("cannot read the database: ") + error.what());
        pollFailure_ = error.what();
    }
}

void StorageWorker::readClock()
{
    const int64_t before = NowMs();
    const int64_t database = storage_.clockMs();
    const int64_t after = NowMs();
    // Within the look: the same clock, as for a database in a file.
    clockOffsetMs_ = database >= before && database <= after ? 0 : database - (before + (after - before) / 2);
}

void StorageWorker::storageUnavailable(const StorageError& error, std::size_t failedNow)
{
    std::deque<PendingSubmit> submits;
    {
        std::lock_guard lock(mutex_);
        if (unavailable_)
            return;
        unavailable_ = true;
        unavailableSince_ = std::chrono::steady_clock::now();
        // Reads refused while this thread was about to look count too.
        refused_ = (readsHeld_ ? refused_ : 0) + static_cast<int64_t>(failedNow + submits_.size());
        submits.swap(submits_);
    }
    LogMessage(std::string("the database cannot be used, submissions and report pages answer 503: ") + error.what());
    const std::shared_ptr<const Publication> now = publication();
    for (PendingSubmit& pending : submits) {
        SubmitAnswer answer;
        answer.failure = error.what();
        answer.publication = now;
        pending.done(std::move(answer));
    }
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
    std::snprintf(line, sizeof line,
                  "the database answers again after %.1f s; %lld request(s) were answered 503 meanwhile", seconds,
                  static_cast<long long>(refused));
    LogMessage(line);
#if defined(__GLIBC__)
    // What the requests of the outage took goes back to the system.
    malloc_trim(0);
#endif
}

} // namespace tachyra::server
