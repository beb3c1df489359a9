#pragma once
// The reports in one SQLite file, in WAL mode with full syncs, so that a
// submission is on disk when submit() returns. The schema carries its version
// and is brought up to date when the file is opened.
//
// The file open is the one at the path only while nobody deletes or replaces
// it; what would be written after that is lost with the old file at the next
// start. So every transaction and every look at the change counter or log first
// checks that the path still names the file opened (device and inode), and a
// commit counts only when it still does afterwards. The first time it does
// not, the reports are saved beside it and every later operation fails,
// saying where they went and what to do. The site's reads check it too, so
// that a connection opened to read never serves a file put in its place.
#include "storage/Schema.h"
#include "storage/Storage.h"

#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

struct sqlite3;

namespace tachyra::server {

class SqliteStorage : public Storage {
public:
    static constexpr int SchemaVersion = server::SchemaVersion;

    // Opens the database file (or makes it, readable by its owner only, when
    // `opening` allows) and migrates it. Throws StorageError when it is not
    // there or holds no reports and may not be made, cannot be opened or
    // written, or was made by a newer server. Opening::Reading opens it
    // read-only, as it is: it must be in WAL mode, with this server's schema.
    explicit SqliteStorage(const std::string& path, Opening opening = Opening::Create);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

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
    void forgetVotes(int64_t nowMs) override;

    int schemaVersion();

private:
    class Statement;
    void migrate();
    // For Opening::Reading: throws unless the file is ready to be read as it is.
    // `immutable`: opened so, on read-only media (no journal mode to look at).
    void checkReadable(bool immutable);
    void execute(const char* sql);
    Statement& prepared(const char* sql);
    [[noreturn]] void fail(const std::string& what, int code);
    class Rows;
    template <class Work>
    auto inTransaction(Work work);
    // Throws (unavailable) once the path names another file than the one open.
    void checkFile();
    // Saves the reports of the file left open; the message for the operator.
    std::string fileLost();

    struct FileId {
        dev_t device;
        ino_t inode;
    };
    sqlite3* db_ = nullptr;
    std::string path_;
    bool reading_ = false;         // opened read-only, for the site's reads
    std::string file_;             // the open file's full path, as SQLite resolved it
    std::optional<FileId> fileId_; // none: not a file that can be checked
    std::string lost_;             // why it can no longer be used, once it cannot
    struct Statements;
    std::unique_ptr<Statements> statements_;
};

} // namespace tachyra::server
