// The storage thread's batches: a submission that storage refuses fails alone
// and still counts against its sender's limit, while the others of its batch
// are stored; a database that does not answer, or a batch past the storage
// deadline, fails the batch without a try for each of its submissions. The
// reads for the site's pages, on connections of their own, answer while a
// commit is held up, are refused past their cap, and fail with the database
// rather than wait for storage.
#include "publish/StorageReaders.h"
#include "publish/StorageWorker.h"
#include "storage/ContentKey.h"

#include <QtTest>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

using namespace tachyra::server;

namespace {

// Holds back the first call that passes it once armed, until it is opened;
// used under its storage's lock.
struct Gate {
    bool armed = false;
    bool holding = false;

    // True when this call was held.
    bool pass(std::unique_lock<std::mutex>& lock, std::condition_variable& changed)
    {
        if (!armed)
            return false;
        armed = false;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        return true;
    }
};

// Storage that refuses any batch holding a report of the sender "bad", as a
// database refuses a statement, and that can hold its first batch back.
class FakeStorage : public Storage {
public:
    std::vector<SubmitOutcome> submit(const std::vector<Submission>& batch, const RateLimit&) override
    {
        std::unique_lock lock(mutex_);
        batchSizes.push_back(batch.size());
        const bool wasHeld = batchGate_.pass(lock, changed_);
        if (down)
            throw StorageError("server closed the connection unexpectedly", false);
        if (pastDeadline && !wasHeld)
            throw StorageError("a statement failed: the database did not answer within 5 s", false, true);
        for (const Submission& submission : batch)
            if (submission.report && submission.sender == "bad")
                throw StorageError("invalid byte sequence for encoding \"UTF8\": 0xff", false);
        std::vector<SubmitOutcome> outcomes;
        for (const Submission& submission : batch) {
            if (!submission.report) {
                countedSenders.push_back(submission.sender);
                outcomes.push_back({SubmitStatus::Counted, 0, 0, {}});
            } else {
                outcomes.push_back({SubmitStatus::Stored, ++stored_, 0, {}});
                receivedTimes.push_back(submission.receivedMs);
                // Each report its own machine's, logged under the count after it.
                log_.push_back({submission.report->label, 1, submission.report->fpsTenths, 1, false,
                                submission.report->encoderVersion, submission.receivedMs, stored_});
            }
        }
        return outcomes;
    }
    int64_t changeCount() override
    {
        std::lock_guard lock(mutex_);
        if (down)
            throw StorageError("server closed the connection unexpectedly", false);
        return stored_;
    }
    std::vector<MachineSummary> machines() override
    {
        std::lock_guard lock(mutex_);
        return log_;
    }
    MachineChanges machineChanges(int64_t afterChange) override
    {
        std::lock_guard lock(mutex_);
        if (down)
            throw StorageError("server closed the connection unexpectedly", false);
        if (looksPastDeadline)
            throw StorageError("a statement failed: the database did not answer within 5 s", false, true);
        MachineChanges changes{afterChange, true, {}};
        for (const MachineSummary& figures : log_) {
            if (figures.latestId <= afterChange)
                continue;
            changes.machines.emplace_back(figures.label, figures);
            changes.through = figures.latestId;
        }
        return changes;
    }
    std::optional<MachineSummary> machine(const std::string&) override { return std::nullopt; }
    void forgetChanges(int64_t) override {}
    std::vector<PublishedReport> publishedReports() override { return {}; }
    std::optional<std::string> publishedReportBytes(int64_t) override { return std::nullopt; }
    std::optional<ReportFacts> publishedReport(int64_t) override { return std::nullopt; }
    std::vector<ReportFacts> machineReports(const std::string&) override
    {
        std::unique_lock lock(mutex_);
        ++machineReads;
        readGate_.pass(lock, changed_);
        if (readsPastDeadline)
            throw StorageError("a statement failed: the database did not answer within 5 s", false, true);
        return {};
    }
    std::vector<StoredReport> storedReports() override { return {}; }
    std::vector<StoredReport> storedReports(int64_t, std::size_t) override { return {}; }
    bool setHidden(int64_t, bool) override { return false; }
    bool remove(int64_t) override { return false; }
    std::vector<ArchivedReport> archivedReports(int64_t, std::size_t) override { return {}; }
    CopyCounts takeReports(const std::vector<ArchivedReport>&, bool) override { return {}; }
    void forgetSenders(int64_t nowMs, const RateLimit&) override
    {
        std::lock_guard lock(mutex_);
        forgotAt.push_back(nowMs);
        changed_.notify_all();
    }
    // A database server whose clock is not this machine's.
    int64_t clockMs() override { return NowMs() + clockAheadMs; }
    void forgetVotes(int64_t) override {}
    std::vector<DeletedReport> deletedReports(int64_t, std::size_t) override { return {}; }
    int64_t lastGivenId() override { return 0; }
    CopyCounts takeDeletions(const std::vector<DeletedReport>&, int64_t) override { return {}; }

    void holdFirstBatch()
    {
        std::lock_guard lock(mutex_);
        batchGate_.armed = true;
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batchGate_.holding; });
    }
    void lookPastDeadline()
    {
        std::lock_guard lock(mutex_);
        looksPastDeadline = true;
    }
    void holdFirstRead()
    {
        std::lock_guard lock(mutex_);
        readGate_.armed = true;
    }
    void waitUntilReadHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return readGate_.holding; });
    }
    void releaseRead()
    {
        std::lock_guard lock(mutex_);
        readGate_.holding = false;
        changed_.notify_all();
    }
    int readsSoFar()
    {
        std::lock_guard lock(mutex_);
        return machineReads;
    }
    void waitUntilSendersForgotten()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !forgotAt.empty(); });
    }
    void release(bool goDown, bool goPastDeadline = false)
    {
        std::lock_guard lock(mutex_);
        down = goDown;
        pastDeadline = goPastDeadline;
        batchGate_.holding = false;
        changed_.notify_all();
    }

    // Read once the answers are in.
    std::vector<std::size_t> batchSizes;
    std::vector<std::string> countedSenders;
    bool down = false;
    // The batches after the held one run past their deadline, while the
    // small look at the counter still answers in time.
    bool pastDeadline = false;
    // A machine's reports are read past the deadline; and the storage
    // thread's look at the change log too.
    bool readsPastDeadline = false;
    bool looksPastDeadline = false;
    int machineReads = 0;
    int64_t clockAheadMs = 0;           // set before the worker starts
    std::vector<int64_t> receivedTimes; // of the reports stored
    std::vector<int64_t> forgotAt;      // forgetSenders' times

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Gate batchGate_;
    Gate readGate_;
    int64_t stored_ = 0;
    std::vector<MachineSummary> log_;
};

Submission Submitted(const std::string& sender, int number)
{
    NewReport report;
    report.bytes = "report " + std::to_string(number);
    report.contentKey = ContentKey(report.bytes);
    report.label = "CPU " + std::to_string(number) + " ( 4C / 8T )";
    report.fpsTenths = 239;
    report.resultLine = "23.9 fps - " + report.label;
    report.encoderVersion = "x264 0.164.3095 baee400";
    return {sender, 1798700000000, report};
}

// Collects the answers of the submissions handed in.
struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<int, SubmitAnswer> byNumber;

    std::function<void(SubmitAnswer)> of(int number)
    {
        return [this, number](SubmitAnswer answer) {
            std::lock_guard lock(mutex);
            byNumber[number] = std::move(answer);
            arrived.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return byNumber.size() >= count; });
    }
};

} // namespace

class TestStorageBatches : public QObject {
    Q_OBJECT

private slots:
    void badSubmissionFailsAlone();
    void timesAreTheDatabasesClock_data();
    void timesAreTheDatabasesClock();
    void databaseDownFailsTheBatchAtOnce();
    void pastTheDeadlineFailsTheBatchAtOnce();
    void pageReadsAnswerWhileACommitIsHeld();
    void pageReadsOverTheCapAreRefusedAtOnce();
    void pageReadsFailAtOnceWhileUnavailable();
    void pageReadPastTheDeadlineFailsOnce();
};

void TestStorageBatches::badSubmissionFailsAlone()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    Answers answers;
    // The first batch is held in storage while the next ten queue up behind it.
    storage.holdFirstBatch();
    worker.submit(Submitted("192.0.2.1", 0), answers.of(0));
    storage.waitUntilHeld();
    for (int i = 1; i <= 10; ++i)
        worker.submit(Submitted(i == 4 ? "bad" : "192.0.2." + std::to_string(i + 1), i), answers.of(i));
    storage.release(false);
    QVERIFY(answers.waitFor(11));
    worker.stop();

    QCOMPARE(storage.batchSizes.at(1), std::size_t(10)); // they did go in as one batch
    for (int i = 0; i <= 10; ++i) {
        const SubmitAnswer& answer = answers.byNumber.at(i);
        if (i == 4) {
            QVERIFY(answer.failure.find("invalid byte sequence") != std::string::npos);
        } else {
            QVERIFY2(answer.failure.empty(), answer.failure.c_str());
            QCOMPARE(answer.outcome.status, SubmitStatus::Stored);
        }
    }
    // Each stored once, the bad one only counted for its sender's limit.
    QCOMPARE(worker.publication()->reportCount(), std::size_t(10));
    QCOMPARE(storage.countedSenders, std::vector<std::string>{"bad"});
}

void TestStorageBatches::timesAreTheDatabasesClock_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::newRow("11 minutes ahead") << qint64(11 * 60000);
    QTest::newRow("11 minutes behind") << qint64(-11 * 60000);
}

void TestStorageBatches::timesAreTheDatabasesClock()
{
    // Servers that share a database count the rate limit's windows by its
    // clock, not by their own: submissions and the forgetting of old counts
    // go by it.
    QFETCH(qint64, aheadMs);
    FakeStorage storage;
    storage.clockAheadMs = aheadMs;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    Answers answers;
    const Submission submission = Submitted("192.0.2.1", 0);
    worker.submit(submission, answers.of(0));
    QVERIFY(answers.waitFor(1));
    storage.waitUntilSendersForgotten();
    const int64_t now = NowMs();
    worker.stop();
    QCOMPARE(storage.receivedTimes.size(), std::size_t(1));
    // Within a minute, against the 11 minutes between the clocks.
    QVERIFY2(std::llabs(storage.receivedTimes.front() - (submission.receivedMs + aheadMs)) < 60000,
             qPrintable(QString::number(storage.receivedTimes.front() - submission.receivedMs)));
    QVERIFY(!storage.forgotAt.empty());
    QVERIFY2(std::llabs(storage.forgotAt.front() - (now + aheadMs)) < 60000,
             qPrintable(QString::number(storage.forgotAt.front() - now)));
}

void TestStorageBatches::databaseDownFailsTheBatchAtOnce()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    Answers answers;
    storage.holdFirstBatch();
    worker.submit(Submitted("192.0.2.1", 0), answers.of(0));
    storage.waitUntilHeld();
    for (int i = 1; i <= 10; ++i)
        worker.submit(Submitted("192.0.2." + std::to_string(i + 1), i), answers.of(i));
    storage.release(true);
    QVERIFY(answers.waitFor(11));
    worker.stop();
    for (const auto& [number, answer] : answers.byNumber)
        QVERIFY2(!answer.failure.empty(), qPrintable(QString::number(number)));
    // The held one and the batch of ten: no submission tried alone.
    QCOMPARE(storage.batchSizes, (std::vector<std::size_t>{1, 10}));
}

void TestStorageBatches::pastTheDeadlineFailsTheBatchAtOnce()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    Answers answers;
    storage.holdFirstBatch();
    worker.submit(Submitted("192.0.2.1", 0), answers.of(0));
    storage.waitUntilHeld();
    for (int i = 1; i <= 10; ++i)
        worker.submit(Submitted("192.0.2." + std::to_string(i + 1), i), answers.of(i));
    storage.release(false, true);
    QVERIFY(answers.waitFor(11));
    worker.stop();
    QVERIFY2(answers.byNumber.at(0).failure.empty(), answers.byNumber.at(0).failure.c_str());
    for (int i = 1; i <= 10; ++i) {
        const SubmitAnswer& answer = answers.byNumber.at(i);
        QVERIFY2(answer.failure.find("did not answer within") != std::string::npos, qPrintable(QString::number(i)));
    }
    // Each alone would wait for the deadline again: the batch of ten failed
    // as one, and nothing was counted for the senders' limits on the way.
    QCOMPARE(storage.batchSizes, (std::vector<std::size_t>{1, 10}));
    QVERIFY(storage.countedSenders.empty());
}

// Counts how each read for a page ended.
struct ReadEnds {
    std::mutex mutex;
    std::condition_variable arrived;
    int answered = 0;
    int failed = 0;

    void count(int& which)
    {
        std::lock_guard lock(mutex);
        ++which;
        arrived.notify_all();
    }
    bool waitFor(int count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return answered + failed >= count; });
    }
    int failedSoFar()
    {
        std::lock_guard lock(mutex);
        return failed;
    }
    void readMachine(StorageReaders& readers)
    {
        readers.read(
            [this](Storage& storage) {
            storage.machineReports("CPU ( 4C / 8T )");
            count(answered);
            },
            [this] { count(failed); });
    }
};

// The reads' own connections, here one fake database each.
std::vector<std::unique_ptr<Storage>> ReadConnections(std::vector<FakeStorage*>& fakes, std::size_t count)
{
    std::vector<std::unique_ptr<Storage>> connections;
    for (std::size_t i = 0; i < count; ++i) {
        auto connection = std::make_unique<FakeStorage>();
        fakes.push_back(connection.get());
        connections.push_back(std::move(connection));
    }
    return connections;
}

// A commit that storage holds up holds up no read for a page.
void TestStorageBatches::pageReadsAnswerWhileACommitIsHeld()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    std::vector<FakeStorage*> fakes;
    StorageReaders readers(worker, ReadConnections(fakes, 1));
    Answers answers;
    ReadEnds reads;
    storage.holdFirstBatch();
    worker.submit(Submitted("192.0.2.1", 0), answers.of(0));
    storage.waitUntilHeld();
    for (int i = 0; i < 3; ++i)
        reads.readMachine(readers);
    QVERIFY(reads.waitFor(3));
    QCOMPARE(reads.answered, 3);
    {
        std::lock_guard lock(answers.mutex);
        QVERIFY(answers.byNumber.empty()); // the commit is still held
    }
    storage.release(false);
    QVERIFY(answers.waitFor(1));
    readers.stop();
    worker.stop();
    QVERIFY2(answers.byNumber.at(0).failure.empty(), answers.byNumber.at(0).failure.c_str());
    QCOMPARE(fakes.front()->machineReads, 3);
    QCOMPARE(storage.machineReads, 0);
}

// At most the cap's reads wait; the next are refused at once, on the
// caller's thread. Stopping runs what waits.
void TestStorageBatches::pageReadsOverTheCapAreRefusedAtOnce()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    std::vector<FakeStorage*> fakes;
    StorageReaders readers(worker, ReadConnections(fakes, 1), 4);
    ReadEnds reads;
    fakes.front()->holdFirstRead();
    reads.readMachine(readers);
    fakes.front()->waitUntilReadHeld();
    for (int i = 0; i < 4; ++i)
        reads.readMachine(readers);
    QCOMPARE(reads.failedSoFar(), 0);
    for (int i = 1; i <= 3; ++i) {
        reads.readMachine(readers);
        QCOMPARE(reads.failedSoFar(), i);
    }
    fakes.front()->releaseRead();
    readers.stop();
    QCOMPARE(reads.answered, 5);
    QCOMPARE(reads.failed, 3);
    QCOMPARE(fakes.front()->machineReads, 5);
    worker.stop();
}

// Once a batch finds the database past its deadline, reads for the site's
// pages are refused at once: none of them waits for storage.
void TestStorageBatches::pageReadsFailAtOnceWhileUnavailable()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    std::vector<FakeStorage*> fakes;
    StorageReaders readers(worker, ReadConnections(fakes, 2));
    Answers answers;
    ReadEnds reads;
    storage.holdFirstBatch();
    worker.submit(Submitted("192.0.2.1", 0), answers.of(0));
    storage.waitUntilHeld();
    worker.submit(Submitted("192.0.2.2", 1), answers.of(1));
    storage.lookPastDeadline(); // and it stays so
    storage.release(false, true);
    QVERIFY(answers.waitFor(2));
    QVERIFY(!answers.byNumber.at(1).failure.empty());
    for (int i = 1; i <= 5; ++i) {
        reads.readMachine(readers);
        QCOMPARE(reads.failedSoFar(), i);
    }
    readers.stop();
    worker.stop();
    QCOMPARE(reads.answered, 0);
    for (FakeStorage* fake : fakes)
        QCOMPARE(fake->machineReads, 0);
}

// A read that storage does not answer in time fails once, and what waits
// behind it fails without a try; the storage thread's look finds the
// database unavailable too, so reads stay refused.
void TestStorageBatches::pageReadPastTheDeadlineFailsOnce()
{
    FakeStorage storage;
    StorageWorker worker(storage, RateLimit{30, 60000}, 100);
    std::vector<FakeStorage*> fakes;
    StorageReaders readers(worker, ReadConnections(fakes, 1));
    ReadEnds reads;
    FakeStorage& connection = *fakes.front();
    connection.readsPastDeadline = true;
    // Held in storage, so that the reads queue up together behind it.
    connection.holdFirstRead();
    reads.readMachine(readers);
    connection.waitUntilReadHeld();
    for (int i = 0; i < 3; ++i)
        reads.readMachine(readers);
    storage.lookPastDeadline();
    connection.releaseRead();
    QVERIFY(reads.waitFor(4));
    QCOMPARE(reads.answered, 0);
    QCOMPARE(reads.failed, 4);
    QCOMPARE(connection.readsSoFar(), 1);
    // Refused at once from now on.
    reads.readMachine(readers);
    QCOMPARE(reads.failedSoFar(), 5);
    readers.stop();
    worker.stop();
    QCOMPARE(connection.machineReads, 1);
}

QTEST_GUILESS_MAIN(TestStorageBatches)
#include "TestStorageBatches.moc"
