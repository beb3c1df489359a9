#pragma once
// The reports in a PostgreSQL database, which several server processes may
// share: a report's content key is unique there, the rate-limit counts and
// the change counter live in it, and every commit is on disk before submit()
// returns. A lost connection is made again at the next operation, so a
// server goes on by itself when the database is back. Each operation ends by
// its deadline, whatever the database does meanwhile.
#include "storage/Storage.h"

#include <chrono>
#include <memory>
#include <string>

namespace tachyra::server {

class PostgresConnection;

class PostgresStorage : public Storage {
public:
    // Connects and migrates the schema. Throws StorageError when the
    // database cannot be reached, holds no reports and may not be made
    // (`opening`), or was made by a newer server. `timeout`: the longest any
    // one operation takes, retries and reconnecting included. Opening::Reading
    // changes nothing: its transactions are read-only, and the schema must be
    // this server's already.
    PostgresStorage(const std::string& url, Opening opening, std::chrono::milliseconds timeout);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage&) = delete;
    PostgresStorage& operator=(const PostgresStorage&) = delete;

    std::vector<SubmitOutcome> submit(const std::vector<Submission>& batch, const RateLimit& limit) override;
    int64_t changeCount() override;
    std::vector<MachineSummary> machines() override;
    MachineChanges machineChanges(int64_t afterChange) override;
    std::optional<MachineSummary> machine(const std::string& label) override;
    std::vector<ProcessorSummary> processors() override;
    std::optional<ProcessorSummary> processor(const std::string& processor) override;
    std::vector<std::string> processorMachines(const std::string& processor) override;
    void forgetChanges(int64_t beforeMs) override;
    std::vector<PublishedReport> publishedReports() override;
    std::optional<std::string> publishedReportBytes(int64_t id) override;
    std::optional<ReportFacts> publishedReport(int64_t id) override;
    std::vector<ReportFacts> machineReports(const std::string& label) override;
    std::vector<StoredReport> storedReports() override;
    std::vector<StoredReport> storedReports(int64_t afterId, std::size_t count) override;
    bool setHidden(int64_t id, bool hidden) override;
    bool remove(int64_t id) override;
    std::vector<ArchivedReport> archivedReports(int64_t afterId, std::size_t count) override;
    CopyCounts takeReports(const std::vector<ArchivedReport>& reports, bool renumber) override;
    std::vector<DeletedReport> deletedReports(int64_t afterId, std::size_t count) override;
    int64_t lastGivenId() override;
    CopyCounts takeDeletions(const std::vector<DeletedReport>& deletions, int64_t lastGivenId) override;
    void forgetSenders(int64_t nowMs, const RateLimit& limit) override;
    int64_t clockMs() override;
    void forgetVotes(int64_t nowMs) override;

    int schemaVersion();

private:
    class Rows;
    void migrate(Opening opening);
    void checkReadable();
    // Runs `work` (in a transaction when `transaction`), again after a
    // deadlock, and once more on a new connection when the old one turns out
    // to be gone before anything was committed; all of it by one deadline.
    template <class Work>
    auto attempt(bool transaction, Work work, std::chrono::milliseconds longer = {});

    std::unique_ptr<PostgresConnection> db_;
    std::string shownUrl_; // for messages, without a password
};

} // namespace tachyra::server
