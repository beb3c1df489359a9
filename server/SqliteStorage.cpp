/*
 * Keeps reports, rate-limit counts and the change counter in one SQLite database, reached through
 * a single connection. Recurring SQL runs as prepared statements that are made on first use and
 * then cached by prepared(), while settings, schema steps and a plain ROLLBACK go through
 * execute(). Each write path opens a transaction with Begin and ends it with Commit; an SQLite
 * error in between ends in fail() or execute(), which roll back and throw StorageError. Cached
 * statements must be reset after reading and finalized before the connection closes.
 */
#include "server/SqliteStorage.h"

#include <sqlite3.h>

#include <map>

namespace tachyra::server {

namespace {

// Migration i brings a database of version i to version i + 1; version 0 is
// an empty file. A new version adds a step here and never changes an old one.
const char* const Migrations[] = {
    // Version 1.
    "CREATE TABLE reports("
    "  id INTEGER PRIMARY KEY,"
    "  content_key BLOB NOT NULL UNIQUE,"  // SHA-256 of the bytes: one row per report
    "  bytes BLOB NOT NULL,"
    "  label BLOB NOT NULL,"
    "  fps_tenths INTEGER NOT NULL,"
    "  result_line BLOB NOT NULL,"
    "  encoder_version BLOB NOT NULL,"
    "  received_ms INTEGER NOT NULL,"
    "  sender TEXT NOT NULL,"              // for the rate limit only
    "  hidden INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX reports_by_state ON reports(hidden);"
    "CREATE TABLE change_counter(only INTEGER PRIMARY KEY CHECK (only = 1), value INTEGER NOT NULL);"
    "INSERT INTO change_counter VALUES (1, 0);"
    "CREATE TABLE submission_counts("
    "  sender TEXT NOT NULL,"
    "  window_start INTEGER NOT NULL,"
    "  submissions INTEGER NOT NULL,"
    "  PRIMARY KEY (sender, window_start));"
    "CREATE INDEX submission_counts_by_window ON submission_counts(window_start);",
};
// migrate() indexes the array up to SchemaVersion, so a step added without raising that constant,
// or the reverse, must not compile.
static_assert(std::size(Migrations) == SqliteStorage::SchemaVersion);

// IMMEDIATE takes the write lock at the start, so what a transaction reads first (the schema
// version, whether a row exists) cannot be changed by another process before it writes.
constexpr const char* Begin = "BEGIN IMMEDIATE";
constexpr const char* Commit = "COMMIT";
constexpr const char* PruneCounts = "DELETE FROM submission_counts WHERE window_start < ?1";
// The first submission of a sender in a window inserts 1, later ones add to it; RETURNING hands
// back the new count without a second query.
constexpr const char* CountSubmission =
    "INSERT INTO submission_counts(sender, window_start, submissions) VALUES (?1, ?2, 1) "
    "ON CONFLICT (sender, window_start) DO UPDATE SET submissions = submissions + 1 RETURNING submissions";
// On a known content key DO NOTHING returns no row, and that is how submit() tells a duplicate
// from a stored report.
constexpr const char* InsertReport =
    "INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, sender) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (content_key) DO NOTHING RETURNING id";
constexpr const char* FindByKey = "SELECT id FROM reports WHERE content_key = ?1";
constexpr const char* CountChanges = "UPDATE change_counter SET value = value + ?1";
constexpr const char* ReadChanges = "SELECT value FROM change_counter";
constexpr const char* ReadPublished =
    "SELECT id, label, fps_tenths, encoder_version, received_ms FROM reports WHERE hidden = 0";
constexpr const char* ReadBytes = "SELECT bytes FROM reports WHERE id = ?1 AND hidden = 0";
constexpr const char* ReadStored = "SELECT id, label, fps_tenths, received_ms, hidden FROM reports ORDER BY id";
// The test on ?2 makes setting the state a report already has change zero rows, so the change
// counter stays as it is.
constexpr const char* SetHiddenSql = "UPDATE reports SET hidden = ?2 WHERE id = ?1 AND hidden <> ?2";
constexpr const char* ExistsSql = "SELECT 1 FROM reports WHERE id = ?1";
constexpr const char* RemoveSql = "DELETE FROM reports WHERE id = ?1";

} // namespace

// A prepared statement, reset after each use.
class SqliteStorage::Statement {
public:
    Statement(SqliteStorage& owner, const char* sql) : owner_(owner)
    {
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
    // Pass `text` for TEXT columns such as sender. SQLite never finds a blob equal to a text, so a
    // key must be bound the same way when stored and when looked up. SQLITE_TRANSIENT makes SQLite
    // copy the bytes at once, so the string need not outlive the call.
    Statement& bind(int index, const std::string& bytes, bool text = false)
    {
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
            // A statement left unreset after an error would stay active in the cache; resetting it
            // first also lets the rollback in fail() run with this statement finished.
            sqlite3_reset(statement_);
            owner_.fail("a statement failed", code);
        }
        return false;
    }
    void run()
    {
        while (step()) {
        }
        reset();
    }
    int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    // The column's memory is valid only until the next step or reset, hence the copy. SQLite gives
    // a null pointer for a NULL and for a zero-length blob; both become an empty string.
    std::string bytes(int column)
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
    }
    // Resetting alone keeps the bound values, so without the clearing a cached insert would hold
    // on to the last report's bytes.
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

// Keyed by the pointer, not the text: a statement is found again only through the same constant.
// SQL built at run time must not go in, since a later string could reuse its address and get the
// wrong statement.
struct SqliteStorage::Statements {
    std::map<const char*, std::unique_ptr<Statement>> bySql;
};

SqliteStorage::SqliteStorage(const std::string& path) : path_(path), statements_(std::make_unique<Statements>())
{
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must never use this
    // object at the same time.
    const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        // SQLite usually hands out a connection even when opening fails. It is closed here because
        // the destructor does not run after a throwing constructor, and only after its message was
        // copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open the database " + path + ": " + message, false);
    }
    try {
        // SQLite may open a write-protected file read-only without an error, so this is asked now
        // instead of failing at the first write.
        if (sqlite3_db_readonly(db_, "main") == 1)
            throw StorageError("the database " + path + " cannot be written", false);
        // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        // WAL with a sync at every commit: a report is on disk before its answer.
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = FULL");
        migrate();
    } catch (...) {
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        statements_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteStorage::~SqliteStorage()
{
    statements_.reset();
    sqlite3_close(db_);
}

// Always throws. The message is read before the rollback, which would replace it. Extended codes
// carry the primary code in the low byte, for example 266 (SQLITE_IOERR_READ) & 0xFF = 10
// (SQLITE_IOERR). The autocommit test is needed because SQLite ends the transaction by itself on
// some errors.
void SqliteStorage::fail(const std::string& what, int code)
{
    const int primary = code & 0xFF;
    std::string message = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    // A failed statement inside a transaction leaves nothing of it behind.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw StorageError(message, primary == SQLITE_FULL);
}

void SqliteStorage::execute(const char* sql)
{
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StorageError("database " + path_ + ": " + message, (code & 0xFF) == SQLITE_FULL);
    }
}

// If preparing throws, the slot stays empty and the next call tries again.
SqliteStorage::Statement& SqliteStorage::prepared(const char* sql)
{
    auto& slot = statements_->bySql[sql];
    if (!slot)
        slot = std::make_unique<Statement>(*this, sql);
    return *slot;
}

int SqliteStorage::schemaVersion()
{
    Statement& version = prepared("PRAGMA user_version");
    const int value = version.step() ? static_cast<int>(version.integer(0)) : 0;
    version.reset();
    return value;
}

// Reading the version inside the transaction lets several processes open a new database together:
// one migrates, the others wait and then find nothing to do. The steps and the new user_version
// commit together, so a failed step leaves the old version in place.
void SqliteStorage::migrate()
{
    prepared(Begin).run();
    const int version = schemaVersion();
    if (version > SchemaVersion) {
        execute("ROLLBACK");
        throw StorageError("the database " + path_ + " has schema version " + std::to_string(version) +
                               ", made by a newer server (this one knows up to " + std::to_string(SchemaVersion) + ")",
                           false);
    }
    for (int step = version; step < SchemaVersion; ++step)
        execute(Migrations[step]);
    if (version < SchemaVersion)
        execute(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
    prepared(Commit).run();
}

std::vector<SubmitOutcome> SqliteStorage::submit(const std::vector<Submission>& batch, const RateLimit& limit)
{
    std::vector<SubmitOutcome> outcomes;
    outcomes.reserve(batch.size());
    if (batch.empty())
        return outcomes;
    const bool limited = limit.perWindow > 0 && limit.windowMs > 0;
    // Rounds down to the window's start: with windowMs 60000, a time of 125000 gives 120000.
    const auto windowOf = [&](int64_t ms) { return ms - ms % limit.windowMs; };

    prepared(Begin).run();
    // Keeps the first submission's window and the one before it: for 125000, rows that start
    // before 60000 are deleted.
    if (limited)
        prepared(PruneCounts).bind(1, windowOf(batch.front().receivedMs) - limit.windowMs).run();
    int64_t stored = 0;
    for (const Submission& submission : batch) {
        SubmitOutcome outcome;
        if (limited) {
            const int64_t window = windowOf(submission.receivedMs);
            Statement& count = prepared(CountSubmission);
            count.bind(1, submission.sender, true).bind(2, window);
            const int64_t submissions = count.step() ? count.integer(0) : 0;
            count.reset();
            // The count was already raised, so refused submissions count too. With perWindow 30
            // the 30th passes and the 31st is refused; at 125000 it is told to retry after 120000
            // + 60000 - 125000 = 55000 ms.
            if (submissions > limit.perWindow) {
                outcome.status = SubmitStatus::RateLimited;
                outcome.retryAfterMs = window + limit.windowMs - submission.receivedMs;
                outcomes.push_back(outcome);
                continue;
            }
        }
        if (const auto& report = submission.report) {
            Statement& insert = prepared(InsertReport);
            insert.bind(1, report->contentKey).bind(2, report->bytes).bind(3, report->label).bind(4, report->fpsTenths);
            insert.bind(5, report->resultLine).bind(6, report->encoderVersion).bind(7, submission.receivedMs);
            insert.bind(8, submission.sender, true);
            if (insert.step()) {
                outcome.status = SubmitStatus::Stored;
                outcome.id = insert.integer(0);
                ++stored;
            } else {
                // The row may come from earlier in this same batch: of two equal reports the first
                // is Stored and the second a Duplicate with the same id.
                Statement& find = prepared(FindByKey);
                find.bind(1, report->contentKey);
                outcome.status = SubmitStatus::Duplicate;
                outcome.id = find.step() ? find.integer(0) : 0;
                find.reset();
            }
            insert.reset();
        }
        outcomes.push_back(outcome);
    }
    // Part of the same transaction, so other processes see the new reports and the raised counter
    // together. A batch of duplicates or rejected reports leaves it alone.
    if (stored > 0)
        prepared(CountChanges).bind(1, stored).run();
    prepared(Commit).run();
    return outcomes;
}

int64_t SqliteStorage::changeCount()
{
    Statement& read = prepared(ReadChanges);
    const int64_t value = read.step() ? read.integer(0) : 0;
    read.reset();
    return value;
}

std::vector<PublishedReport> SqliteStorage::publishedReports()
{
    std::vector<PublishedReport> reports;
    Statement& read = prepared(ReadPublished);
    while (read.step())
        reports.push_back({read.integer(0), read.bytes(1), read.integer(2), read.bytes(3), read.integer(4)});
    read.reset();
    return reports;
}

// Empty for an unknown id and for a hidden report alike, so a caller cannot tell them apart.
std::optional<std::string> SqliteStorage::publishedReportBytes(int64_t id)
{
    Statement& read = prepared(ReadBytes);
    read.bind(1, id);
    std::optional<std::string> bytes;
    if (read.step())
        bytes = read.bytes(0);
    read.reset();
    return bytes;
}

std::vector<StoredReport> SqliteStorage::storedReports()
{
    std::vector<StoredReport> reports;
    Statement& read = prepared(ReadStored);
    while (read.step())
        reports.push_back({read.integer(0), read.bytes(1), read.integer(2), read.integer(3), read.integer(4) != 0});
    read.reset();
    return reports;
}

// `sql` takes the id as ?1; pass `value` only if it also has a ?2, since binding a parameter that
// is not there is an error. The result says whether the report exists, not whether it changed:
// hiding a hidden report answers true.
bool SqliteStorage::changeOne(const char* sql, int64_t id, std::optional<int64_t> value)
{
    prepared(Begin).run();
    Statement& exists = prepared(ExistsSql);
    exists.bind(1, id);
    const bool found = exists.step();
    exists.reset();
    if (found) {
        Statement& change = prepared(sql);
        change.bind(1, id);
        if (value)
            change.bind(2, *value);
        change.run();
        // Has to be read before the counter's own UPDATE, which would overwrite the number of
        // changed rows.
        if (sqlite3_changes(db_) > 0)
            prepared(CountChanges).bind(1, 1).run();
    }
    prepared(Commit).run();
    return found;
}

bool SqliteStorage::setHidden(int64_t id, bool hidden) { return changeOne(SetHiddenSql, id, hidden ? 1 : 0); }

bool SqliteStorage::remove(int64_t id) { return changeOne(RemoveSql, id, std::nullopt); }

} // namespace tachyra::server
