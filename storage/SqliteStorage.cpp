/*
 * Keeps submitted reports, with summary figures for machines and processors, in one SQLite
 * database file. Opening either checks the schema for a reader or migrates it for a writer. Work
 * that changes data later runs in inTransaction(), which takes the write lock and hands a Rows
 * adapter to the shared rules; plain reads go straight to the statements. All of them share one
 * connection and one cache of prepared statements, so a statement must be reset before its next
 * use. checkFile() compares the file at the path with the one opened, and once they differ it
 * refuses further work.
 */
#include "storage/SqliteStorage.h"

#include "storage/Schema.h"
#include "storage/StorageRules.h"
#include "storage/StorageStatements.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

namespace tachyra::server {

namespace fs = std::filesystem;

namespace {

using namespace sql;

// IMMEDIATE takes the write lock at once, where the busy timeout can wait for it. A plain BEGIN
// would take it at the first write, and a transaction that had already read could then fail
// because another writer committed in between.
constexpr const char* Begin = "BEGIN IMMEDIATE";
constexpr const char* Commit = "COMMIT";
constexpr const char* CountSubmission = apart::CountSubmission.sqlite;
// A NULL id lets SQLite choose one.
constexpr const char* InsertReport =
    "INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, hidden, held, "
    "id, conditions, marks, vote) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT (content_key) DO NOTHING RETURNING id";
constexpr const char* WriteMachine = apart::WriteMachine.sqlite;
constexpr const char* WriteProcessor = apart::WriteProcessor.sqlite;
constexpr const char* ReadChangedMachines = apart::ReadChangedMachines.sqlite;
constexpr const char* LastOldChange = apart::LastOldChange.sqlite;
constexpr const char* PublishedRates = apart::PublishedRates.sqlite;
constexpr const char* ReadPublished = apart::ReadPublished.sqlite;
constexpr const char* ReadReportFacts = apart::ReadReportFacts.sqlite;
constexpr const char* SetStateSql = apart::SetState.sqlite;
// AUTOINCREMENT keeps the highest id it gave in sqlite_sequence and never
// goes below it, nor below an id inserted by hand.
constexpr const char* FirstSequence = "INSERT INTO sqlite_sequence(name, seq) SELECT 'reports', 0 "
                                      "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'reports')";
// Only ever raises: with seq at 40, a call with 25 changes nothing and a call with 60 makes 60 the
// last id given, so the next automatic id is at least 61.
constexpr const char* RaiseSequence = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'reports' AND seq < ?1";
// The many-argument max() gives NULL when one argument is NULL, so each part falls back to 0 on
// its own. With seq 12, a highest stored id of 9 and a highest deleted id of 15 the answer is 15;
// an empty database gives 0.
constexpr const char* LastGivenId =
    "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'reports'), 0),"
    " coalesce((SELECT max(id) FROM reports), 0), coalesce((SELECT max(id) FROM deleted_reports), 0))";

} // namespace

// A prepared statement, reset after each use.
class SqliteStorage::Statement {
public:
    Statement(SqliteStorage& owner, const char* sql) : owner_(owner)
    {
        // PERSISTENT tells SQLite that the statement is kept for long, as the cache in prepared()
        // does. If preparing fails, fail() throws out of the constructor, and no Statement is left
        // behind.
        const int code = sqlite3_prepare_v3(owner.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
        if (code != SQLITE_OK)
            owner.fail("cannot prepare a statement", code);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value)
    {
        check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    Statement& bindNull(int index)
    {
        check(sqlite3_bind_null(statement_, index));
        return *this;
    }
    // SQLite never finds a TEXT value equal to a BLOB of the same bytes. A column must therefore
    // be bound with the same `text` choice wherever it is written or compared; a change in one
    // place alone makes lookups miss without an error. An empty string is stored as a zero-length
    // value, not as NULL, because data() is not null.
    Statement& bind(int index, const std::string& bytes, bool text = false)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may
        // be a temporary, as in `bind(2, NewVoterKey())`.
        check(text ? sqlite3_bind_text(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT)
                   : sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is there.
    bool step()
    {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE) {
            // Reset before fail(), so that the statement is no longer running when the transaction
            // is rolled back, and can be used again later. The bindings stay as they were, since
            // only reset() clears them.
            sqlite3_reset(statement_);
            owner_.fail("a statement failed", code);
        }
        return false;
    }
    // For statements whose rows nobody needs: steps to the end, then resets and clears the
    // bindings. Column values cannot be read after it.
    void run()
    {
        while (step()) {
        }
        reset();
    }
    int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    bool isNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string bytes(int column)
    {
        // The blob pointer is null both for NULL and for a zero-length value, so both come back as
        // an empty string. A caller that must tell them apart asks isNull(). The size is asked
        // after the pointer, the order SQLite wants.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }
    // Ends the use of the statement. Without it a SELECT that has not run to its end keeps its
    // read snapshot open, which holds back checkpoints, and the next bind() on the shared
    // statement fails. Values must be copied out of the columns before this call.
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    void check(int code)
    {
        if (code != SQLITE_OK)
            owner_.fail("cannot bind a value", code);
    }
    SqliteStorage& owner_;
    sqlite3_stmt* statement_ = nullptr;
};

struct SqliteStorage::Statements {
    // Keyed by the pointer, not by the text: the SQL handed to prepared() must be a constant that
    // lives as long as the program. The address of a temporary string could later be reused for
    // other SQL and find the wrong statement.
    std::map<const char*, std::unique_ptr<Statement>> bySql;
};

// The row operations of the shared rules, on this database's statements.
class SqliteStorage::Rows : public ReportRows {
public:
    explicit Rows(SqliteStorage& storage) : storage_(storage) {}

    void pruneCounts(int64_t before) override { storage_.prepared(PruneCounts).bind(1, before).run(); }
    // Returns the number that the statement reports for this sender and window. The sender is
    // bound as text.
    int64_t countSubmission(const std::string& sender, int64_t windowStart) override
    {
        Statement& count = storage_.prepared(CountSubmission);
        count.bind(1, sender, true).bind(2, windowStart);
        const int64_t submissions = count.step() ? count.integer(0) : 0;
        count.reset();
        return submissions;
    }
    // Returns the id of the new row, or nothing when the content key is already stored, because DO
    // NOTHING then returns no row. Only the content key is covered by that clause: an id already
    // in use is an error, which fail() turns into a rollback and an exception. An id of 0 or less
    // lets SQLite choose.
    std::optional<int64_t> insert(const NewReport& report, int64_t receivedMs, bool hidden,
                                  const std::string& heldReason, int64_t id, bool vote) override
    {
        Statement& insert = storage_.prepared(InsertReport);
        insert.bind(1, report.contentKey).bind(2, report.bytes).bind(3, report.label).bind(4, report.fpsTenths);
        insert.bind(5, report.resultLine).bind(6, report.encoderVersion).bind(7, receivedMs);
        insert.bind(8, hidden ? 1 : 0).bind(9, heldReason, true);
        insert.bind(11, report.conditions, true).bind(12, report.marks, true).bind(13, vote ? 1 : 0);
        // Parameter 10 is bound in both cases. After a failed step() the old bindings are still
        // there, so leaving it out could reuse the id of an earlier report.
        if (id > 0)
            insert.bind(10, id);
        else
            insert.bindNull(10);
        std::optional<int64_t> stored;
        // One step is enough: SQLite makes all the changes of a statement before it gives the
        // first RETURNING row, so the reset that follows does not undo the insert.
        if (insert.step())
            stored = insert.integer(0);
        insert.reset();
        return stored;
    }
    std::optional<Found> findByKey(const std::string& contentKey) override
    {
        Statement& find = storage_.prepared(FindByKey);
        find.bind(1, contentKey);
        return found(find);
    }
    std::optional<Found> findById(int64_t id) override
    {
        Statement& find = storage_.prepared(FindById);
        find.bind(1, id);
        return found(find);
    }
    std::vector<Rate> publishedRates(const std::string& label) override
    {
        Statement& read = storage_.prepared(PublishedRates);
        read.bind(1, label);
        std::vector<Rate> rates;
        while (read.step())
            rates.push_back({read.integer(0), read.integer(1) != 0, read.integer(2) != 0});
        read.reset();
        return rates;
    }
    std::string voterKey(int64_t day) override
    {
        // Runs at most twice. The first pass returns the stored key of the day if there is one,
        // else it makes one; the second pass reads back and returns what the table now holds, so
        // callers get the stored key and not one that only this call knows.
        for (bool made = false;; made = true) {
            Statement& read = storage_.prepared(ReadVoterKey);
            read.bind(1, day);
            std::string key = read.step() ? read.bytes(0) : std::string();
            read.reset();
            if (!key.empty() || made)
                return key;
            storage_.prepared(MakeVoterKey).bind(1, day).bind(2, NewVoterKey()).run();
        }
    }
    bool castVote(int64_t day, const std::string& voter, const std::string& label) override
    {
        storage_.prepared(CastVote).bind(1, day).bind(2, voter).bind(3, label).run();
        // sqlite3_changes() speaks of the last finished write on the connection. It must be read
        // before any other statement writes, here and in the other methods that answer with it.
        return sqlite3_changes(storage_.db_) > 0;
    }
    void pruneVotes(int64_t beforeDay) override
    {
        storage_.prepared(PruneVotes).bind(1, beforeDay).run();
        storage_.prepared(PruneVoterKeys).bind(1, beforeDay).run();
    }
    std::vector<Figure> processorFigures(const std::string& processor) override
    {
        Statement& read = storage_.prepared(ProcessorFigures);
        read.bind(1, processor);
        return figures(read);
    }
    std::vector<Figure> fastestFigures(std::size_t count) override
    {
        Statement& read = storage_.prepared(FastestFigures);
        read.bind(1, static_cast<int64_t>(count));
        return figures(read);
    }
    std::optional<MachineSummary> machineFigures(const std::string& label) override;
    std::optional<Latest> latestPublished(const std::string& label) override
    {
        Statement& read = storage_.prepared(LatestPublished);
        read.bind(1, label);
        std::optional<Latest> latest;
        if (read.step())
            latest = Latest{read.integer(0), read.integer(1), read.bytes(2)};
        read.reset();
        return latest;
    }
    // One writer at a time: BEGIN IMMEDIATE takes the whole database.
    void lockMachines(const std::vector<std::string>&) override {}
    void writeMachine(const MachineSummary& figures) override
    {
        Statement& write = storage_.prepared(WriteMachine);
        // The processor in the last parameter is not part of the summary: MachineProcessor()
        // derives it from the label at each write.
        write.bind(1, figures.label).bind(2, figures.reports).bind(3, figures.medianTenths).bind(4, figures.medianOf);
        write.bind(5, figures.unmarkedOnly ? 1 : 0).bind(6, figures.encoderVersion).bind(7, figures.latestMs);
        write.bind(8, figures.latestId).bind(9, MachineProcessor(figures.label)).run();
    }
    void dropMachine(const std::string& label) override { storage_.prepared(DropMachine).bind(1, label).run(); }
    std::vector<std::pair<std::string, int64_t>> processorMachines(const std::string& processor) override
    {
        Statement& read = storage_.prepared(ProcessorMachines);
        read.bind(1, processor);
        std::vector<std::pair<std::string, int64_t>> machines;
        while (read.step())
            machines.emplace_back(read.bytes(0), read.integer(1));
        read.reset();
        return machines;
    }
    void writeProcessor(const ProcessorSummary& figures) override
    {
        Statement& write = storage_.prepared(WriteProcessor);
        write.bind(1, figures.processor).bind(2, figures.machines).bind(3, figures.reports).bind(4, figures.figuresOf);
        write.bind(5, figures.unmarkedOnly ? 1 : 0).bind(6, figures.medianTenths).bind(7, figures.lowTenths);
        write.bind(8, figures.p10Tenths).bind(9, figures.p90Tenths).bind(10, figures.highTenths);
        write.bind(11, figures.clocks).bind(12, figures.latestMs).run();
    }
    void dropProcessor(const std::string& processor) override
    {
        storage_.prepared(DropProcessor).bind(1, processor).run();
    }
    std::vector<std::string> processorsAfter(const std::string& afterProcessor, std::size_t count) override
    {
        Statement& read = storage_.prepared(ProcessorsAfter);
        read.bind(1, afterProcessor).bind(2, static_cast<int64_t>(count));
        std::vector<std::string> processors;
        while (read.step())
            processors.push_back(read.bytes(0));
        read.reset();
        return processors;
    }
    std::vector<std::string> labelsAfter(const std::string& afterLabel, std::size_t count) override
    {
        Statement& read = storage_.prepared(LabelsAfter);
        read.bind(1, afterLabel).bind(2, static_cast<int64_t>(count));
        std::vector<std::string> labels;
        while (read.step())
            labels.push_back(read.bytes(0));
        read.reset();
        return labels;
    }
    bool setState(int64_t id, bool hidden, const std::string& heldReason) override
    {
        storage_.prepared(SetStateSql).bind(1, id).bind(2, hidden ? 1 : 0).bind(3, heldReason, true).run();
        return sqlite3_changes(storage_.db_) > 0;
    }
    bool erase(int64_t id) override
    {
        storage_.prepared(RemoveReport).bind(1, id).run();
        return sqlite3_changes(storage_.db_) > 0;
    }
    bool isDeleted(const std::string& contentKey) override
    {
        Statement& find = storage_.prepared(IsDeleted);
        find.bind(1, contentKey);
        return any(find);
    }
    bool addDeletion(const DeletedReport& deletion) override
    {
        storage_.prepared(AddDeletion).bind(1, deletion.contentKey).bind(2, deletion.id).run();
        return sqlite3_changes(storage_.db_) > 0;
    }
    bool idTaken(int64_t id) override
    {
        Statement& find = storage_.prepared(IdTaken);
        find.bind(1, id);
        return any(find);
    }
    // The row for 'reports' in sqlite_sequence exists only after a first insert, so it is made
    // when missing; otherwise the UPDATE would find nothing to raise.
    void raiseIds(int64_t atLeast) override
    {
        storage_.prepared(FirstSequence).run();
        storage_.prepared(RaiseSequence).bind(1, atLeast).run();
    }
    std::vector<std::pair<int64_t, std::string>> bytesAfter(int64_t afterId, std::size_t count) override
    {
        Statement& read = storage_.prepared(BytesAfter);
        read.bind(1, afterId).bind(2, static_cast<int64_t>(count));
        std::vector<std::pair<int64_t, std::string>> page;
        while (read.step())
            page.emplace_back(read.integer(0), read.bytes(1));
        read.reset();
        return page;
    }
    void setContentKey(int64_t id, const std::string& contentKey) override
    {
        storage_.prepared(SetContentKey).bind(1, id).bind(2, contentKey).run();
    }
    // One call takes one change number, and every label in it is logged under that number and the
    // same time. With no labels the counter statement still runs, but nothing is logged.
    void countChanges(int64_t changes, const std::vector<std::string>& labels) override
    {
        Statement& count = storage_.prepared(CountChanges);
        count.bind(1, changes);
        const int64_t change = count.step() ? count.integer(0) : 0;
        count.reset();
        const int64_t now = WallClockMs();
        for (const std::string& label : labels)
            storage_.prepared(LogChange).bind(1, change).bind(2, label).bind(3, now).run();
    }

private:
    // Takes a statement that is already bound, reads name and number from its rows, and leaves it
    // reset for the next use.
    static std::vector<Figure> figures(Statement& read)
    {
        std::vector<Figure> figures;
        while (read.step())
            figures.push_back({read.bytes(0), read.integer(1)});
        read.reset();
        return figures;
    }
    // Expects a bound statement with five columns in the order that Found takes them, which both
    // FindByKey and FindById must keep. No row gives an empty optional.
    static std::optional<Found> found(Statement& find)
    {
        std::optional<Found> row;
        if (find.step())
            row = Found{find.integer(0), find.integer(1) != 0, find.bytes(2), find.bytes(3), find.bytes(4)};
        find.reset();
        return row;
    }
    static bool any(Statement& find)
    {
        const bool row = find.step();
        find.reset();
        return row;
    }
    // Borrowed, not owned. A Rows keeps nothing else, so it can be made for a single call and sees
    // whatever the open transaction has written on this connection.
    SqliteStorage& storage_;
};

namespace {

// A reader of a WAL database makes its -shm beside it, which read-only media
// do not allow. With no log there (or an empty one: the server stopped
// cleanly) every report is in the file, and nothing can change it there: it
// is read as an immutable file, without a -shm.
bool OnReadOnlyMediaWithoutLog(const std::string& path)
{
    struct statvfs media {};
    // When the file system cannot be asked, the answer is no, and the database is opened the
    // ordinary way with its locks and log.
    if (::statvfs(path.c_str(), &media) != 0 || (media.f_flag & ST_RDONLY) == 0)
        return false;
    struct stat log {};
    return ::stat((path + "-wal").c_str(), &log) != 0 || log.st_size == 0;
}

// Whether a failure is the disk's being full: SQLite's own code for it, or
// an I/O error (a -shm, a -wal that could not grow) whose cause is ENOSPC.
bool DiskFull(sqlite3* db, int code)
{
    // Extended codes keep the primary code in their low byte. A failed write, for example, is 778,
    // which is 3 * 256 + 10, and the mask leaves 10, SQLITE_IOERR. The mask works the same on
    // codes that are primary already.
    const int primary = code & 0xFF;
    if (primary == SQLITE_FULL)
        return true;
    return db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sqlite3_system_errno(db) == ENOSPC;
}

// A failure's text, saying first that the disk is full, and which, when it is.
std::string FailureText(const std::string& what, const std::string& words, bool full, const std::string& path)
{
    if (!full)
        return what + ": " + words;
    return "the disk is full: no space is left for the database " + path + " (" + what + ": " + words + ")";
}

std::string ImmutableUri(const std::string& path)
{
    // An empty authority before an absolute path: "//" in it is no host.
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            constexpr const char* Hex = "0123456789ABCDEF";
            uri += '%';
            uri += Hex[static_cast<unsigned char>(c) >> 4];
            uri += Hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

SqliteStorage::SqliteStorage(const std::string& path, Opening opening)
    : path_(path), reading_(opening == Opening::Reading), statements_(std::make_unique<Statements>())
{
    std::error_code error;
    const bool there = fs::exists(path, error);
    if (!there && opening != Opening::Create)
        throw NoDatabaseError("there is no database " + path);
    // Opened for appending, so that a file which another process made since the look above is not
    // emptied.
    if (!there) {
        // Made by us, private to the server's user before anything is in it;
        // SQLite gives its -wal and -shm files the same permissions.
        std::ofstream{path, std::ios::binary | std::ios::app};
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    }
    const bool immutable = reading_ && OnReadOnlyMediaWithoutLog(path);
    // SQLITE_OPEN_CREATE is not given: a file that vanished since the check is an error and not a
    // new empty database. NOMUTEX leaves out SQLite's own locking of the connection, so two
    // threads must not use this object at the same time.
    const int code =
        immutable
            ? sqlite3_open_v2(ImmutableUri(path).c_str(), &db_,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
            : sqlite3_open_v2(path.c_str(), &db_,
                              (reading_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually gives a handle even when opening fails, and the handle holds the error text.
    // The text is therefore taken first and the handle closed after it; without a handle only the
    // general text of the code is left.
    if (code != SQLITE_OK) {
        const bool full = DiskFull(db_, code);
        const std::string message = FailureText("cannot open the database " + path,
                                                db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code), full, path);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError(message, full);
    }
    try {
        // Asked for reading and writing, SQLite still opens a write-protected file, but read-only,
        // and reports success. This finds that out now rather than at the first write.
        if (!reading_ && sqlite3_db_readonly(db_, "main") == 1)
            throw StorageError("the database " + path + " cannot be written", false);
        // In milliseconds: a statement that meets another connection's lock retries for up to ten
        // seconds before it fails. Set before the first read of the file, which may already meet a
        // lock.
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        // Before anything writes to it: an empty file or another program's
        // database stays as it is.
        if (opening == Opening::Existing && schemaVersion() == 0)
            throw NoDatabaseError("the file " + path + " holds no reports database");
        if (reading_) {
            checkReadable(immutable);
        } else {
            // WAL with a sync at every commit: a report is on disk before its answer.
            execute("PRAGMA journal_mode = WAL");
            execute("PRAGMA synchronous = FULL");
            // What is deleted (a sender's count, a deleted report) is overwritten
            // in the file, not left in free pages.
            execute("PRAGMA secure_delete = ON");
            migrate();
        }
        // The file as it is open now (migrate() opened it).
        const char* file = sqlite3_db_filename(db_, "main");
        // SQLite gives the full path, so later checks do not depend on the working directory. The
        // name is empty for a database without a file.
        file_ = file ? file : "";
        // Device and inode together identify the file itself, whatever later stands at its path.
        // Without a regular file fileId_ stays unset, and checkFile() has nothing to compare.
        struct stat info {};
        if (!file_.empty() && ::stat(file_.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            fileId_ = FileId{info.st_dev, info.st_ino};
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the statements and
        // the handle are released here. Closing also rolls back a migration that was still open.
        statements_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// A reader cannot migrate, so it takes exactly this server's schema version and refuses older ones
// as well as newer ones.
void SqliteStorage::checkReadable(bool immutable)
{
    const int version = schemaVersion();
    if (version != SchemaVersion)
        throw StorageError("the database " + path_ + " has schema version " + std::to_string(version) +
                               " where this server reads version " + std::to_string(SchemaVersion),
                           false);
    // Only in WAL mode does a reader neither wait for a commit nor hold one up;
    // an immutable file has no writer to wait for.
    if (immutable)
        return;
    Statement& mode = prepared("PRAGMA journal_mode");
    const std::string journal = mode.step() ? mode.bytes(0) : std::string();
    mode.reset();
    if (journal != "wal")
        throw StorageError("the database " + path_ + " is not in WAL mode (its journal mode is '" + journal +
                               "'), which the server's readers need; the file system may not support it",
                           false);
}

SqliteStorage::~SqliteStorage()
{
    // The statements go first: sqlite3_close() refuses to close a connection that still has
    // prepared statements and would leave it open.
    statements_.reset();
    sqlite3_close(db_);
}

// Ends in an exception every time. The text is built before the ROLLBACK, which would replace
// SQLite's message. Autocommit is back on when no transaction is open or when SQLite has already
// rolled back by itself, as it may on a full disk; a second ROLLBACK would then be an error.
void SqliteStorage::fail(const std::string& what, int code)
{
    const bool full = DiskFull(db_, code);
    const std::string message = FailureText(what, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code), full, path_);
    // A failed statement inside a transaction leaves nothing of it behind.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw StorageError(message, full);
}

// For SQL that is run once or holds several statements, such as a migration; sqlite3_exec() stops
// at the first that fails. An open transaction is rolled back before the exception leaves, as in
// fail(). The error text belongs to SQLite and is freed only after it is copied into the message.
void SqliteStorage::execute(const char* sql)
{
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const bool full = DiskFull(db_, code);
        const std::string message = FailureText("database " + path_, error ? error : sqlite3_errstr(code), full, path_);
        sqlite3_free(error);
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StorageError(message, full);
    }
}

// Prepares on first use and hands out the same Statement afterwards, so a reference stays valid
// until the connection closes. Two users of one SQL constant share its cursor: do not ask for it
// again while its rows are still being read. If preparing throws, the slot stays empty and the
// next call tries again.
SqliteStorage::Statement& SqliteStorage::prepared(const char* sql)
{
    auto& slot = statements_->bySql[sql];
    if (!slot)
        slot = std::make_unique<Statement>(*this, sql);
    return *slot;
}

// SQLite keeps user_version in the file header and starts it at 0, so an empty file reads as
// version 0.
int SqliteStorage::schemaVersion()
{
    Statement& version = prepared("PRAGMA user_version");
    const int value = version.step() ? static_cast<int>(version.integer(0)) : 0;
    version.reset();
    return value;
}

// Brings the schema from its stored version to SchemaVersion in one transaction: a failure leaves
// the old schema and the old version number together. A database that is already current goes
// through an empty transaction. The checkpoint at the end is an extra whose failure is ignored,
// since the migration is committed by then.
void SqliteStorage::migrate()
{
    // The lock comes before the version is read. Of two servers that start together, the second
    // waits here and then sees the version that the first one wrote, so no migration runs twice.
    prepared(Begin).run();
    const int version = schemaVersion();
    if (version > SchemaVersion) {
        execute("ROLLBACK");
        throw StorageError("the database " + path_ + " has schema version " + std::to_string(version) +
                               ", made by a newer server (this one knows up to " + std::to_string(SchemaVersion) + ")",
                           false);
    }
    // The machines are counted once, at the end: the rules read the schema
    // of this server.
    bool recount = false;
    Rows rows(*this);
    // SchemaMigrations[step] leads from version step to step + 1. A database at version 2 with
    // SchemaVersion at 4 runs entries 2 and 3. Entries must keep their places, and new ones go at
    // the end. Rekeying belongs to its step and is done before the next entry's SQL.
    for (int step = version; step < SchemaVersion; ++step) {
        execute(SchemaMigrations[step].sqlite);
        if (SchemaMigrations[step].rekeysReports)
            RekeyReportsRule(rows);
        recount = recount || SchemaMigrations[step].countsMachines;
    }
    if (recount)
        RecountMachinesRule(rows);
    if (version < SchemaVersion)
        execute(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
    prepared(Commit).run();
    // The pages that a migration dropped go from the file itself now, not at
    // some later checkpoint (a reader that holds them on lets it pass).
    if (version > 0 && version < SchemaVersion)
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

// Runs `work` between BEGIN and COMMIT and returns its result. A statement that fails inside rolls
// everything back in fail(), and the exception passes through. The work must return some value,
// which is why callers without a result return 0, and it must not call inTransaction() again:
// SQLite has no nested BEGIN, and the failure would roll back the outer work.
template <class Work>
auto SqliteStorage::inTransaction(Work work)
{
    checkFile();
    Rows rows(*this);
    prepared(Begin).run();
    auto result = work(rows);
    prepared(Commit).run();
    // Committed to a file that was taken away meanwhile is not kept.
    checkFile();
    return result;
}

// Throws once the path no longer leads to the file that was opened. It must be called with no
// transaction open, because it may go on to fileLost(), whose VACUUM fails inside one.
void SqliteStorage::checkFile()
{
    // The loss is final for this object: later calls throw the same text, even if the file is put
    // back, and fileLost() runs only once.
    if (!lost_.empty())
        throw StorageError(lost_, false, true);
    if (!fileId_)
        return;
    struct stat info {};
    // A file that was replaced has the same name but another inode, or another device. A missing
    // file or a missing directory counts as lost; other errors, such as a denied search, decide
    // nothing.
    if (::stat(file_.c_str(), &info) == 0) {
        if (info.st_dev == fileId_->device && info.st_ino == fileId_->inode)
            return;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return; // cannot tell now; the next look tells
    }
    // A reader only says so: the server's own connection saves the reports.
    lost_ = reading_ ? "the database file " + file_ + " is no longer the file this server opened" : fileLost();
    throw StorageError(lost_, false, true);
}

// Saves what the deleted or replaced file still holds and returns the text for the operator. The
// open descriptors keep the old file alive, so SQLite can still read it. Failures here are worked
// into the message and not thrown through fail(), so that the remaining steps are still tried.
std::string SqliteStorage::fileLost()
{
    std::string message =
        "the database file " + file_ + " is no longer the file this server opened (it was deleted or replaced)";
    // The log's last pages into the file first, so that the file open holds
    // every report, then a copy of it where the operator finds it.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // -1 stands for a count that could not be read; the message then speaks of "reports" without a
    // number, while 0 is a real count.
    int64_t reports = -1;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM reports", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        reports = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    const std::string held = reports >= 0 ? std::to_string(reports) + " report(s)" : "reports";

    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The stamp has 16 characters: eight for the day, 'T', six for the time and 'Z'. With the
    // closing null it needs 17 of the 32 bytes.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string saved = file_ + ".saved-" + stamp;
    // Private to the server's user, as the database is: made empty first,
    // which VACUUM INTO fills.
    const int made = ::open(saved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The descriptor was only needed to make the file. O_EXCL does not touch a file that already
    // has this name, and VACUUM INTO in turn accepts only a missing or empty target, so an
    // existing copy is not overwritten.
    if (made >= 0)
        ::close(made);
    sqlite3_stmt* vacuum = nullptr;
    int code = sqlite3_prepare_v2(db_, "VACUUM INTO ?1", -1, &vacuum, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_bind_text(vacuum, 1, saved.c_str(), -1, SQLITE_TRANSIENT);
    if (code == SQLITE_OK)
        code = sqlite3_step(vacuum);
    // Read before the statement is finalized and before other calls replace it. It is used only
    // when saving failed.
    const std::string failure = sqlite3_errmsg(db_);
    sqlite3_finalize(vacuum);
    // Only the step can give SQLITE_DONE, so this means that preparing, binding and copying all
    // succeeded.
    if (code == SQLITE_DONE)
        return message + "; its " + held + " were saved to " + saved + ". Reports are refused until the server " +
               "is restarted: stop it, then move that file back to " + file_ + " (or take its reports into the " +
               "database now there with 'tachyra-server copy --from sqlite:" + saved + " --to sqlite:" + file_ +
               "'), and start the server again";

    // No place to save them: they are in the old file, as long as this
    // process keeps it open.
    std::string open;
    // If /proc cannot be listed, the error code leaves the loop without entries, and the message
    // names the directory instead of one descriptor.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        struct stat info {};
        // stat() follows the descriptor's link to the open file even after its name is gone, so
        // device and inode still match. The log and the -shm are files of their own and do not
        // match. The path uses the process id, not "self", because the operator reads it from
        // another process.
        if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == fileId_->device && info.st_ino == fileId_->inode) {
            open = "/proc/" + std::to_string(::getpid()) + "/fd/" + entry.path().filename().string();
            break;
        }
    }
    return message + "; its " + held + " could not be saved to " + saved + " (" + failure + "). Reports are " +
           "refused until the server is restarted: before stopping it, copy " +
           (open.empty()
                ? std::string("the deleted file it still holds open (see /proc/") + std::to_string(::getpid()) + "/fd)"
                : open) +
           " to a safe place, then start the server on that copy";
}

// The whole batch is one transaction, so it needs one sync to disk, and a database error undoes
// all of its reports. An empty batch returns without taking the write lock.
std::vector<SubmitOutcome> SqliteStorage::submit(const std::vector<Submission>& batch, const RateLimit& limit)
{
    if (batch.empty())
        return {};
    return inTransaction([&](Rows& rows) { return SubmitBatch(rows, batch, limit); });
}

int64_t SqliteStorage::changeCount()
{
    checkFile();
    Statement& read = prepared(ReadChanges);
    const int64_t value = read.step() ? read.integer(0) : 0;
    read.reset();
    return value;
}

namespace {

// Reads seven columns in a row, beginning at `column`: 1 to 7 for a start of 1, 3 to 9 for a start
// of 3. They are matched to MachineSummary by place only, so each SELECT used with it must keep
// this order.
template <class Read>
MachineSummary FiguresAt(Read& read, int column, std::string label)
{
    return MachineSummary{std::move(label),         read.integer(column),          read.integer(column + 1),
                          read.integer(column + 2), read.integer(column + 3) != 0, read.bytes(column + 4),
                          read.integer(column + 5), read.integer(column + 6)};
}

} // namespace

std::vector<MachineSummary> SqliteStorage::machines()
{
    checkFile();
    std::vector<MachineSummary> machines;
    Statement& read = prepared(ReadMachines);
    while (read.step())
        machines.push_back(FiguresAt(read, 1, read.bytes(0)));
    read.reset();
    return machines;
}

// Also runs inside transactions, through Rows::machineFigures(). A checkFile() here could reach
// fileLost() with a transaction open, where the copy cannot be made.
std::optional<MachineSummary> SqliteStorage::machine(const std::string& label)
{
    Statement& read = prepared(ReadMachine);
    read.bind(1, label);
    std::optional<MachineSummary> figures;
    if (read.step())
        figures = FiguresAt(read, 1, read.bytes(0));
    read.reset();
    return figures;
}

namespace {

// Takes columns 0 to 11 by place. ReadProcessors and ReadProcessor must both give them in the
// order of ProcessorSummary's members.
template <class Read>
ProcessorSummary ProcessorAt(Read& read)
{
    return ProcessorSummary{read.bytes(0),        read.integer(1), read.integer(2), read.integer(3),
                            read.integer(4) != 0, read.integer(5), read.integer(6), read.integer(7),
                            read.integer(8),      read.integer(9), read.bytes(10),  read.integer(11)};
}

} // namespace

std::vector<ProcessorSummary> SqliteStorage::processors()
{
    checkFile();
    std::vector<ProcessorSummary> processors;
    Statement& read = prepared(ReadProcessors);
    while (read.step())
        processors.push_back(ProcessorAt(read));
    read.reset();
    return processors;
}

std::optional<ProcessorSummary> SqliteStorage::processor(const std::string& processor)
{
    checkFile();
    Statement& read = prepared(ReadProcessor);
    read.bind(1, processor);
    std::optional<ProcessorSummary> figures;
    if (read.step())
        figures = ProcessorAt(read);
    read.reset();
    return figures;
}

std::vector<std::string> SqliteStorage::processorMachines(const std::string& processor)
{
    checkFile();
    std::vector<std::string> labels;
    // Rows is used here without a transaction, since a single SELECT sees one consistent snapshot
    // by itself. The number that comes with each label is dropped.
    for (auto& [label, latest] : Rows(*this).processorMachines(processor))
        labels.push_back(std::move(label));
    return labels;
}

// Reads on the same connection, so a rule sees the figures as its own transaction has left them so
// far.
std::optional<MachineSummary> SqliteStorage::Rows::machineFigures(const std::string& label)
{
    return storage_.machine(label);
}

// Returns the machines changed after a point in the log, with the point to ask from next time.
// `through` begins at afterChange, so an empty answer does not send the caller back. Column 2
// tells whether the machine has figures; a label without them is passed on with an empty optional.
MachineChanges SqliteStorage::machineChanges(int64_t afterChange)
{
    checkFile();
    MachineChanges changes;
    changes.through = afterChange;
    Statement& read = prepared(ReadChangedMachines);
    read.bind(1, afterChange);
    while (read.step()) {
        changes.through = std::max(changes.through, read.integer(1));
        std::optional<MachineSummary> figures;
        if (read.integer(2) != 0)
            figures = FiguresAt(read, 3, read.bytes(0));
        changes.machines.emplace_back(read.bytes(0), std::move(figures));
    }
    read.reset();
    // Read after the log: entries forgotten meanwhile show here.
    Statement& start = prepared(ReadLogStart);
    // `complete` is false when the log starts later than the caller's point, because entries
    // between them may be gone. With a start of 50, asking after 50 is complete and asking after
    // 49 is not. No start row counts as complete.
    changes.complete = !start.step() || start.integer(0) <= afterChange;
    start.reset();
    return changes;
}

// Forgets log entries older than beforeMs and moves the log's start in the same transaction. Done
// apart, a reader could find entries gone while the start still claimed that its answer was
// complete.
void SqliteStorage::forgetChanges(int64_t beforeMs)
{
    inTransaction([&](Rows&) {
        Statement& last = prepared(LastOldChange);
        last.bind(1, beforeMs);
        // The query can give a row whose value is NULL when nothing is old enough, so a row alone
        // does not prove that there is something to forget.
        const bool some = last.step() && !last.isNull(0);
        const int64_t change = some ? last.integer(0) : 0;
        last.reset();
        if (some) {
            prepared(ForgetChanges).bind(1, change).run();
            prepared(MoveLogStart).bind(1, change).run();
        }
        return 0;
    });
}

// Reads the same six columns in the same order as the unpaged storedReports() below; a change to
// StoredReport has to reach both queries. `count` bounds how much is held in memory at once.
std::vector<StoredReport> SqliteStorage::storedReports(int64_t afterId, std::size_t count)
{
    std::vector<StoredReport> reports;
    Statement& read = prepared(ReadStoredPage);
    read.bind(1, afterId).bind(2, static_cast<int64_t>(count));
    while (read.step())
        reports.push_back(
            {read.integer(0), read.bytes(1), read.integer(2), read.integer(3), read.integer(4) != 0, read.bytes(5)});
    read.reset();
    return reports;
}

std::vector<PublishedReport> SqliteStorage::publishedReports()
{
    std::vector<PublishedReport> reports;
    Statement& read = prepared(ReadPublished);
    while (read.step())
        reports.push_back({read.integer(0), read.bytes(1), read.integer(2), read.bytes(3), read.integer(4),
                           read.integer(5) != 0, read.integer(6) != 0});
    read.reset();
    return reports;
}

std::optional<std::string> SqliteStorage::publishedReportBytes(int64_t id)
{
    checkFile();
    Statement& read = prepared(ReadBytes);
    read.bind(1, id);
    // An empty optional means that the query found no row; a row with zero bytes gives an empty
    // string instead.
    std::optional<std::string> bytes;
    if (read.step())
        bytes = read.bytes(0);
    read.reset();
    return bytes;
}

std::optional<ReportFacts> SqliteStorage::publishedReport(int64_t id)
{
    checkFile();
    Statement& read = prepared(ReadReportFacts);
    read.bind(1, id);
    // Nine members are set from columns 0 to 8. The tenth, which machineReports() fills, keeps its
    // default here.
    std::optional<ReportFacts> facts;
    if (read.step())
        facts = ReportFacts{read.integer(0), read.bytes(1), read.integer(2), read.bytes(3),  read.bytes(4),
                            read.integer(5), read.bytes(6), read.bytes(7),   read.integer(8)};
    read.reset();
    return facts;
}

std::vector<ReportFacts> SqliteStorage::machineReports(const std::string& label)
{
    checkFile();
    Statement& read = prepared(ReadMachineReports);
    read.bind(1, label);
    std::vector<ReportFacts> reports;
    // The label comes from the argument, not from the query. The fourth and seventh members stay
    // empty and the ninth is 0, so these facts are not as full as those of publishedReport().
    while (read.step())
        reports.push_back({read.integer(0),
                           label,
                           read.integer(1),
                           {},
                           read.bytes(2),
                           read.integer(3),
                           {},
                           read.bytes(4),
                           0,
                           read.integer(5) != 0});
    read.reset();
    return reports;
}

std::vector<StoredReport> SqliteStorage::storedReports()
{
    std::vector<StoredReport> reports;
    Statement& read = prepared(ReadStored);
    while (read.step())
        reports.push_back(
            {read.integer(0), read.bytes(1), read.integer(2), read.integer(3), read.integer(4) != 0, read.bytes(5)});
    read.reset();
    return reports;
}

bool SqliteStorage::setHidden(int64_t id, bool hidden)
{
    return inTransaction([&](Rows& rows) { return SetHiddenRule(rows, id, hidden); });
}

bool SqliteStorage::remove(int64_t id)
{
    return inTransaction([&](Rows& rows) { return RemoveRule(rows, id); });
}

std::vector<ArchivedReport> SqliteStorage::archivedReports(int64_t afterId, std::size_t count)
{
    std::vector<ArchivedReport> reports;
    Statement& read = prepared(ReadArchived);
    read.bind(1, afterId).bind(2, static_cast<int64_t>(count));
    while (read.step()) {
        ArchivedReport archived;
        archived.id = read.integer(0);
        // The report takes columns 1 to 6, then 10 and 11; the columns between them go to the
        // fields below. After the id in column 0, the order is that of InsertReport's columns
        // without its id.
        archived.report = {read.bytes(1), read.bytes(2), read.bytes(3),  read.integer(4),
                           read.bytes(5), read.bytes(6), read.bytes(10), read.bytes(11)};
        archived.receivedMs = read.integer(7);
        archived.hidden = read.integer(8) != 0;
        archived.heldReason = read.bytes(9);
        archived.vote = read.integer(12) != 0;
        reports.push_back(std::move(archived));
    }
    read.reset();
    return reports;
}

// Each call is one transaction: if a statement fails, none of the reports passed in this call are
// kept.
CopyCounts SqliteStorage::takeReports(const std::vector<ArchivedReport>& reports, bool renumber)
{
    return inTransaction([&](Rows& rows) { return TakeReportsRule(rows, reports, renumber); });
}

std::vector<DeletedReport> SqliteStorage::deletedReports(int64_t afterId, std::size_t count)
{
    std::vector<DeletedReport> deletions;
    Statement& read = prepared(ReadDeleted);
    read.bind(1, afterId).bind(2, static_cast<int64_t>(count));
    while (read.step())
        deletions.push_back({read.integer(0), read.bytes(1)});
    read.reset();
    return deletions;
}

int64_t SqliteStorage::lastGivenId()
{
    Statement& read = prepared(LastGivenId);
    const int64_t id = read.step() ? read.integer(0) : 0;
    read.reset();
    return id;
}

CopyCounts SqliteStorage::takeDeletions(const std::vector<DeletedReport>& deletions, int64_t lastGivenId)
{
    return inTransaction([&](Rows& rows) { return TakeDeletionsRule(rows, deletions, lastGivenId); });
}

void SqliteStorage::forgetVotes(int64_t nowMs)
{
    // With now on day 100, votes and voter keys are both pruned with 99 as the limit, in one
    // transaction, so neither table is cut without the other.
    inTransaction([&](Rows& rows) {
        rows.pruneVotes(DayOf(nowMs) - 1);
        return 0;
    });
}

void SqliteStorage::forgetSenders(int64_t nowMs, const RateLimit& limit)
{
    // The limit decides how far back counts still matter, so it should be the same one that
    // submit() is given; a shorter window here could drop counts that are still needed.
    inTransaction([&](Rows& rows) {
        rows.pruneCounts(CountsNeededFrom(nowMs, limit));
        return 0;
    });
}

} // namespace tachyra::server
