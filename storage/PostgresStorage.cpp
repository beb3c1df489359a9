#include "storage/PostgresStorage.h"

#include "storage/PostgresConnection.h"
#include "storage/Schema.h"
#include "storage/StorageRules.h"
#include "storage/StorageStatements.h"

#include <algorithm>
#include <string>

namespace tachyra::server {

namespace {

constexpr int MaxAttempts = 5;
// Bringing a large database's schema up to date may take long; it happens
// before the server listens.
constexpr std::chrono::minutes MigrationTimeout{10};

// Server processes that start together migrate one after the other.
constexpr const char* LockSchema = "SELECT pg_advisory_xact_lock(7583614725)";
constexpr const char* MakeVersionTable = "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)";
constexpr const char* ReadVersion = "SELECT version FROM schema_version";
// 1 when the version table is there: the schema was made.
constexpr const char* HasVersionTable =
    "SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'schema_version' AND schemaname = current_schema()";
constexpr const char* FirstVersion = "INSERT INTO schema_version VALUES (0)";
constexpr const char* WriteVersion = "UPDATE schema_version SET version = $1::bigint";

using namespace sql;

constexpr const char* ReadClock = "SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::bigint";
constexpr const char* CountSubmission = apart::CountSubmission.postgres;
constexpr const char* InsertReport =
    "INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, hidden, held, "
    "conditions, marks, vote) VALUES ($1, $2, $3, $4, $5, $6, $7, $8::bigint, $9, $10, $11, $12::bigint) "
    "ON CONFLICT (content_key) DO NOTHING RETURNING id";
constexpr const char* InsertReportWithId =
    "INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, hidden, held, "
    "conditions, marks, vote, id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8::bigint, $9, $10, $11, $12::bigint, $13) "
    "ON CONFLICT (content_key) DO NOTHING RETURNING id";
// Held until the transaction ends; two numbers, apart from the schema's lock.
constexpr const char* LockMachine = "SELECT pg_advisory_xact_lock(75836, $1::int)";
constexpr const char* WriteMachine = apart::WriteMachine.postgres;
constexpr const char* WriteProcessor = apart::WriteProcessor.postgres;
constexpr const char* LockProcessor = "SELECT pg_advisory_xact_lock(75837, $1::int)";
constexpr const char* ReadChangedMachines = apart::ReadChangedMachines.postgres;
constexpr const char* LastOldChange = apart::LastOldChange.postgres;
constexpr const char* PublishedRates = apart::PublishedRates.postgres;
constexpr const char* ReadPublished = apart::ReadPublished.postgres;
constexpr const char* ReadReportFacts = apart::ReadReportFacts.postgres;
constexpr const char* SetStateSql = apart::SetState.postgres;
constexpr const char* LastGivenId =
    "SELECT GREATEST(0, pg_sequence_last_value(pg_get_serial_sequence('reports', 'id')::regclass), "
    "(SELECT max(id) FROM reports), (SELECT max(id) FROM deleted_reports))";
constexpr const char* RaiseIds =
    "SELECT setval(sequence, $1) FROM (SELECT pg_get_serial_sequence('reports', 'id') AS sequence) named "
    "WHERE $1 > 0 AND $1 > COALESCE(pg_sequence_last_value(sequence::regclass), 0)";
// Copied reports keep their ids: no submission may meanwhile take one, and
// the ids the database hands out afterwards start above them.
constexpr const char* LockReports = "LOCK TABLE reports IN EXCLUSIVE MODE";
constexpr const char* MoveIdsOn =
    "SELECT setval(sequence, top) FROM (SELECT pg_get_serial_sequence('reports', 'id') AS sequence) named, "
    "LATERAL (SELECT GREATEST((SELECT max(id) FROM reports), (SELECT max(id) FROM deleted_reports), "
    "pg_sequence_last_value(sequence::regclass)) AS top) ids "
    "WHERE top IS NOT NULL";

} // namespace

class PostgresStorage::Rows : public ReportRows {
public:
    explicit Rows(PostgresConnection& db) : db_(db) {}

    void pruneCounts(int64_t before) override { db_.run(PruneCounts, {Int8(before)}); }
    int64_t countSubmission(const std::string& sender, int64_t windowStart) override
    {
        const PostgresResult count = db_.run(CountSubmission, {Text(sender), Int8(windowStart)});
        return count.rows() ? count.integer(0, 0) : 0;
    }
    std::optional<int64_t> insert(const NewReport& report, int64_t receivedMs, bool hidden,
                                  const std::string& heldReason, int64_t id, bool vote) override
    {
        std::vector<PostgresValue> values = {
            Bytea(report.contentKey), Bytea(report.bytes),          Bytea(report.label), Int8(report.fpsTenths),
            Bytea(report.resultLine), Bytea(report.encoderVersion), Int8(receivedMs),    Int8(hidden ? 1 : 0),
            Text(heldReason),         Text(report.conditions),      Text(report.marks),  Int8(vote ? 1 : 0)};
        if (id > 0)
            values.push_back(Int8(id));
        const PostgresResult inserted = db_.run(id > 0 ? InsertReportWithId : InsertReport, values);
        if (!inserted.rows())
            return std::nullopt;
        return inserted.integer(0, 0);
    }
    std::optional<Found> findByKey(const std::string& contentKey) override
    {
        return found(db_.run(FindByKey, {Bytea(contentKey)}));
    }
    std::optional<Found> findById(int64_t id) override { return found(db_.run(FindById, {Int8(id)})); }
    std::vector<Rate> publishedRates(const std::string& label) override
    {
        const PostgresResult read = db_.run(PublishedRates, {Bytea(label)});
        std::vector<Rate> rates;
        rates.reserve(static_cast<std::size_t>(read.rows()));
        for (int row = 0; row < read.rows(); ++row)
            rates.push_back({read.integer(row, 0), read.integer(row, 1) != 0, read.integer(row, 2) != 0});
        return rates;
    }
    std::string voterKey(int64_t day) override
    {
        if (const PostgresResult read = db_.run(ReadVoterKey, {Int8(day)}); read.rows())
            return read.bytes(0, 0);
        db_.run(MakeVoterKey, {Int8(day), Bytea(NewVoterKey())});
        const PostgresResult read = db_.run(ReadVoterKey, {Int8(day)});
        return read.rows() ? read.bytes(0, 0) : std::string();
    }
    bool castVote(int64_t day, const std::string& voter, const std::string& label) override
    {
        return db_.run(CastVote, {Int8(day), Bytea(voter), Bytea(label)}).changed() > 0;
    }
    void pruneVotes(int64_t beforeDay) override
    {
        db_.run(PruneVotes, {Int8(beforeDay)});
        db_.run(PruneVoterKeys, {Int8(beforeDay)});
    }
    std::vector<Figure> processorFigures(const std::string& processor) override
    {
        return figures(db_.run(ProcessorFigures, {Bytea(processor)}));
    }
    std::vector<Figure> fastestFigures(std::size_t count) override
    {
        return figures(db_.run(FastestFigures, {Int8(static_cast<int64_t>(count))}));
    }
    std::optional<MachineSummary> machineFigures(const std::string& label) override;
    std::optional<Latest> latestPublished(const std::string& label) override
    {
        const PostgresResult read = db_.run(LatestPublished, {Bytea(label)});
        if (!read.rows())
            return std::nullopt;
        return Latest{read.integer(0, 0), read.integer(0, 1), read.bytes(0, 2)};
    }
    void lockMachines(const std::vector<std::string>& labels) override
    {
        // In the order of the lock's numbers, the same in every process, so
        // that two transactions never wait for each other.
        std::vector<int32_t> keys;
        for (const std::string& label : labels)
            keys.push_back(LockKey(label));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const int32_t key : keys)
            db_.run(LockMachine, {Int8(key)});
        // Then their processors, whose figures these changes count anew too.
        keys.clear();
        for (const std::string& label : labels)
            keys.push_back(LockKey(MachineProcessor(label)));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const int32_t key : keys)
            db_.run(LockProcessor, {Int8(key)});
    }
    void writeMachine(const MachineSummary& figures) override
    {
        db_.run(WriteMachine, {Bytea(figures.label), Int8(figures.reports), Int8(figures.medianTenths),
                               Int8(figures.medianOf), Int8(figures.unmarkedOnly ? 1 : 0), Bytea(figures.encoderVersion),
                               Int8(figures.latestMs), Int8(figures.latestId), Bytea(MachineProcessor(figures.label))});
    }
    void dropMachine(const std::string& label) override { db_.run(DropMachine, {Bytea(label)}); }
    std::vector<std::pair<std::string, int64_t>> processorMachines(const std::string& processor) override
    {
        const PostgresResult read = db_.run(ProcessorMachines, {Bytea(processor)});
        std::vector<std::pair<std::string, int64_t>> machines;
        for (int row = 0; row < read.rows(); ++row)
            machines.emplace_back(read.bytes(row, 0), read.integer(row, 1));
        return machines;
    }
    void writeProcessor(const ProcessorSummary& figures) override
    {
        db_.run(WriteProcessor, {Bytea(figures.processor), Int8(figures.machines), Int8(figures.reports),
                                 Int8(figures.figuresOf), Int8(figures.unmarkedOnly ? 1 : 0), Int8(figures.medianTenths),
                                 Int8(figures.lowTenths), Int8(figures.p10Tenths), Int8(figures.p90Tenths),
                                 Int8(figures.highTenths), Bytea(figures.clocks), Int8(figures.latestMs)});
    }
    void dropProcessor(const std::string& processor) override { db_.run(DropProcessor, {Bytea(processor)}); }
    std::vector<std::string> processorsAfter(const std::string& afterProcessor, std::size_t count) override
    {
        const PostgresResult read = db_.run(ProcessorsAfter, {Bytea(afterProcessor), Int8(static_cast<int64_t>(count))});
        std::vector<std::string> processors;
        for (int row = 0; row < read.rows(); ++row)
            processors.push_back(read.bytes(row, 0));
        return processors;
    }
    std::vector<std::string> labelsAfter(const std::string& afterLabel, std::size_t count) override
    {
        const PostgresResult read = db_.run(LabelsAfter, {Bytea(afterLabel), Int8(static_cast<int64_t>(count))});
        std::vector<std::string> labels;
        for (int row = 0; row < read.rows(); ++row)
            labels.push_back(read.bytes(row, 0));
        return labels;
    }
    bool setState(int64_t id, bool hidden, const std::string& heldReason) override
    {
        return db_.run(SetStateSql, {Int8(id), Int8(hidden ? 1 : 0), Text(heldReason)}).changed() > 0;
    }
    bool erase(int64_t id) override { return db_.run(RemoveReport, {Int8(id)}).changed() > 0; }
    bool isDeleted(const std::string& contentKey) override
    {
        return db_.run(IsDeleted, {Bytea(contentKey)}).rows() > 0;
    }
    bool addDeletion(const DeletedReport& deletion) override
    {
        return db_.run(AddDeletion, {Bytea(deletion.contentKey), Int8(deletion.id)}).changed() > 0;
    }
    bool idTaken(int64_t id) override { return db_.run(IdTaken, {Int8(id)}).rows() > 0; }
    void raiseIds(int64_t atLeast) override { db_.run(RaiseIds, {Int8(atLeast)}); }
    std::vector<std::pair<int64_t, std::string>> bytesAfter(int64_t afterId, std::size_t count) override
    {
        const PostgresResult read = db_.run(BytesAfter, {Int8(afterId), Int8(static_cast<int64_t>(count))});
        std::vector<std::pair<int64_t, std::string>> page;
        for (int row = 0; row < read.rows(); ++row)
            page.emplace_back(read.integer(row, 0), read.bytes(row, 1));
        return page;
    }
    void setContentKey(int64_t id, const std::string& contentKey) override
    {
        db_.run(SetContentKey, {Int8(id), Bytea(contentKey)});
    }
    void countChanges(int64_t changes, const std::vector<std::string>& labels) override
    {
        const PostgresResult count = db_.run(CountChanges, {Int8(changes)});
        const int64_t change = count.rows() ? count.integer(0, 0) : 0;
        const int64_t now = WallClockMs();
        for (const std::string& label : labels)
            db_.run(LogChange, {Int8(change), Bytea(label), Int8(now)});
    }

private:
    // FNV-1a of the label, folded to the lock's 32 bits.
    static int32_t LockKey(const std::string& label)
    {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : label) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(hash ^ (hash >> 32)));
    }
    static std::vector<Figure> figures(const PostgresResult& read)
    {
        std::vector<Figure> figures;
        for (int row = 0; row < read.rows(); ++row)
            figures.push_back({read.bytes(row, 0), read.integer(row, 1)});
        return figures;
    }
    static std::optional<Found> found(const PostgresResult& read)
    {
        if (!read.rows())
            return std::nullopt;
        return Found{read.integer(0, 0), read.integer(0, 1) != 0, read.bytes(0, 2), read.bytes(0, 3), read.bytes(0, 4)};
    }
    PostgresConnection& db_;
};

PostgresStorage::PostgresStorage(const std::string& url, Opening opening, std::chrono::milliseconds timeout)
    : db_(std::make_unique<PostgresConnection>(url, timeout, opening == Opening::Reading)),
      shownUrl_(ShownPostgresUrl(url))
{
    db_->startOperation();
    db_->connect();
    if (opening == Opening::Reading)
        checkReadable();
    else
        migrate(opening);
}

PostgresStorage::~PostgresStorage() = default;

template <class Work>
auto PostgresStorage::attempt(bool transaction, Work work, std::chrono::milliseconds longer)
{
    db_->startOperation(longer);
    for (int attempt = 1;; ++attempt) {
        const bool fresh = !db_->connected();
        if (fresh)
            db_->connect();
        bool committing = false;
        try {
            if (transaction)
                db_->execute("BEGIN");
            auto result = work();
            if (transaction) {
                committing = true;
                db_->execute("COMMIT");
            }
            return result;
        } catch (const PostgresError& error) {
            db_->rollback();
            // A commit whose answer was lost may have happened: never again
            // blindly, the caller answers that nothing is known to be kept.
            const bool again = !error.timedOut() && (error.retry() || (error.lost() && !fresh && !committing));
            if (!again || attempt == MaxAttempts)
                throw;
        } catch (...) {
            db_->rollback();
            throw;
        }
    }
}

int PostgresStorage::schemaVersion()
{
    return attempt(false, [&] {
        const PostgresResult version = db_->run(ReadVersion);
        return version.rows() ? static_cast<int>(version.integer(0, 0)) : 0;
    });
}

void PostgresStorage::migrate(Opening opening)
{
    const std::string statementTimeout =
        "SET LOCAL statement_timeout = " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(MigrationTimeout).count());
    attempt(
        true,
        [&] {
        db_->execute(statementTimeout.c_str());
        db_->run(LockSchema);
        if (opening == Opening::Existing) {
            const PostgresResult known = db_->run(HasVersionTable);
            if (!known.rows() || known.integer(0, 0) == 0)
                throw NoDatabaseError("the database " + shownUrl_ + " holds no reports");
        }
        db_->run(MakeVersionTable);
        const PostgresResult read = db_->run(ReadVersion);
        if (!read.rows())
            db_->run(FirstVersion);
        const int version = read.rows() ? static_cast<int>(read.integer(0, 0)) : 0;
        if (version > SchemaVersion)
            throw StorageError("the database has schema version " + std::to_string(version) +
                                   ", made by a newer server (this one knows up to " + std::to_string(SchemaVersion) + ")",
                               false);
        // The machines are counted once, at the end: the rules read the
        // schema of this server.
        bool recount = false;
        Rows rows(*db_);
        for (int step = version; step < SchemaVersion; ++step) {
            db_->execute(SchemaMigrations[step].postgresql);
            if (SchemaMigrations[step].rekeysReports)
                RekeyReportsRule(rows);
            recount = recount || SchemaMigrations[step].countsMachines;
        }
        if (recount)
            RecountMachinesRule(rows);
        if (version < SchemaVersion)
            db_->run(WriteVersion, {Int8(SchemaVersion)});
        return 0;
        },
        MigrationTimeout);
}

void PostgresStorage::checkReadable()
{
    const int version = attempt(false, [&] {
        const PostgresResult known = db_->run(HasVersionTable);
        if (!known.rows() || known.integer(0, 0) == 0)
            return 0;
        const PostgresResult read = db_->run(ReadVersion);
        return read.rows() ? static_cast<int>(read.integer(0, 0)) : 0;
    });
    if (version != SchemaVersion)
        throw StorageError("the database " + shownUrl_ + " has schema version " + std::to_string(version) +
                               " where this server reads version " + std::to_string(SchemaVersion),
                           false);
}

std::vector<SubmitOutcome> PostgresStorage::submit(const std::vector<Submission>& batch, const RateLimit& limit)
{
    if (batch.empty())
        return {};
    return attempt(true, [&] {
        Rows rows(*db_);
        return SubmitBatch(rows, batch, limit);
    });
}

int64_t PostgresStorage::changeCount()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadChanges);
        return read.rows() ? read.integer(0, 0) : 0;
    });
}

namespace {

MachineSummary FiguresAt(const PostgresResult& read, int row, int column, std::string label)
{
    return MachineSummary{std::move(label),
                          read.integer(row, column),
                          read.integer(row, column + 1),
                          read.integer(row, column + 2),
                          read.integer(row, column + 3) != 0,
                          read.bytes(row, column + 4),
                          read.integer(row, column + 5),
                          read.integer(row, column + 6)};
}

std::optional<MachineSummary> MachineOf(PostgresConnection& db, const std::string& label)
{
    const PostgresResult read = db.run(ReadMachine, {Bytea(label)});
    if (!read.rows())
        return std::nullopt;
    return FiguresAt(read, 0, 1, read.bytes(0, 0));
}

} // namespace

std::vector<MachineSummary> PostgresStorage::machines()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadMachines);
        std::vector<MachineSummary> machines;
        machines.reserve(static_cast<std::size_t>(read.rows()));
        for (int row = 0; row < read.rows(); ++row)
            machines.push_back(FiguresAt(read, row, 1, read.bytes(row, 0)));
        return machines;
    });
}

std::optional<MachineSummary> PostgresStorage::machine(const std::string& label)
{
    return attempt(false, [&] { return MachineOf(*db_, label); });
}

namespace {

ProcessorSummary ProcessorAt(const PostgresResult& read, int row)
{
    return ProcessorSummary{read.bytes(row, 0),   read.integer(row, 1),      read.integer(row, 2),
                            read.integer(row, 3), read.integer(row, 4) != 0, read.integer(row, 5),
                            read.integer(row, 6), read.integer(row, 7),      read.integer(row, 8),
                            read.integer(row, 9), read.bytes(row, 10),       read.integer(row, 11)};
}

} // namespace

std::vector<ProcessorSummary> PostgresStorage::processors()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadProcessors);
        std::vector<ProcessorSummary> processors;
        processors.reserve(static_cast<std::size_t>(read.rows()));
        for (int row = 0; row < read.rows(); ++row)
            processors.push_back(ProcessorAt(read, row));
        return processors;
    });
}

std::optional<ProcessorSummary> PostgresStorage::processor(const std::string& processor)
{
    return attempt(false, [&]() -> std::optional<ProcessorSummary> {
        const PostgresResult read = db_->run(ReadProcessor, {Bytea(processor)});
        if (!read.rows())
            return std::nullopt;
        return ProcessorAt(read, 0);
    });
}

std::vector<std::string> PostgresStorage::processorMachines(const std::string& processor)
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ProcessorMachines, {Bytea(processor)});
        std::vector<std::string> labels;
        for (int row = 0; row < read.rows(); ++row)
            labels.push_back(read.bytes(row, 0));
        return labels;
    });
}

std::optional<MachineSummary> PostgresStorage::Rows::machineFigures(const std::string& label)
{
    return MachineOf(db_, label);
}

MachineChanges PostgresStorage::machineChanges(int64_t afterChange)
{
    return attempt(false, [&] {
        MachineChanges changes;
        changes.through = afterChange;
        const PostgresResult read = db_->run(ReadChangedMachines, {Int8(afterChange)});
        for (int row = 0; row < read.rows(); ++row) {
            changes.through = std::max(changes.through, read.integer(row, 1));
            std::optional<MachineSummary> figures;
            if (read.integer(row, 2) != 0)
                figures = FiguresAt(read, row, 3, read.bytes(row, 0));
            changes.machines.emplace_back(read.bytes(row, 0), std::move(figures));
        }
        // Read after the log: entries forgotten meanwhile show here.
        const PostgresResult start = db_->run(ReadLogStart);
        changes.complete = !start.rows() || start.integer(0, 0) <= afterChange;
        return changes;
    });
}

void PostgresStorage::forgetChanges(int64_t beforeMs)
{
    attempt(true, [&] {
        const PostgresResult last = db_->run(LastOldChange, {Int8(beforeMs)});
        const int64_t change = last.rows() ? last.integer(0, 0) : -1;
        if (change >= 0) {
            db_->run(ForgetChanges, {Int8(change)});
            db_->run(MoveLogStart, {Int8(change)});
        }
        return 0;
    });
}

std::vector<StoredReport> PostgresStorage::storedReports(int64_t afterId, std::size_t count)
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadStoredPage, {Int8(afterId), Int8(static_cast<int64_t>(count))});
        std::vector<StoredReport> reports;
        for (int row = 0; row < read.rows(); ++row)
            reports.push_back({read.integer(row, 0), read.bytes(row, 1), read.integer(row, 2), read.integer(row, 3),
                               read.integer(row, 4) != 0, read.bytes(row, 5)});
        return reports;
    });
}

std::vector<PublishedReport> PostgresStorage::publishedReports()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadPublished);
        std::vector<PublishedReport> reports;
        reports.reserve(static_cast<std::size_t>(read.rows()));
        for (int row = 0; row < read.rows(); ++row)
            reports.push_back({read.integer(row, 0), read.bytes(row, 1), read.integer(row, 2), read.bytes(row, 3),
                               read.integer(row, 4), read.integer(row, 5) != 0, read.integer(row, 6) != 0});
        return reports;
    });
}

std::optional<std::string> PostgresStorage::publishedReportBytes(int64_t id)
{
    return attempt(false, [&]() -> std::optional<std::string> {
        const PostgresResult read = db_->run(ReadBytes, {Int8(id)});
        if (!read.rows())
            return std::nullopt;
        return read.bytes(0, 0);
    });
}

std::optional<ReportFacts> PostgresStorage::publishedReport(int64_t id)
{
    return attempt(false, [&]() -> std::optional<ReportFacts> {
        const PostgresResult read = db_->run(ReadReportFacts, {Int8(id)});
        if (!read.rows())
            return std::nullopt;
        return ReportFacts{read.integer(0, 0), read.bytes(0, 1), read.integer(0, 2),
                           read.bytes(0, 3),   read.bytes(0, 4), read.integer(0, 5),
                           read.bytes(0, 6),   read.bytes(0, 7), read.integer(0, 8)};
    });
}

std::vector<ReportFacts> PostgresStorage::machineReports(const std::string& label)
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadMachineReports, {Bytea(label)});
        std::vector<ReportFacts> reports;
        reports.reserve(static_cast<std::size_t>(read.rows()));
        for (int row = 0; row < read.rows(); ++row)
            reports.push_back({read.integer(row, 0),
                               label,
                               read.integer(row, 1),
                               {},
                               read.bytes(row, 2),
                               read.integer(row, 3),
                               {},
                               read.bytes(row, 4),
                               0,
                               read.integer(row, 5) != 0});
        return reports;
    });
}

std::vector<StoredReport> PostgresStorage::storedReports()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadStored);
        std::vector<StoredReport> reports;
        for (int row = 0; row < read.rows(); ++row)
            reports.push_back({read.integer(row, 0), read.bytes(row, 1), read.integer(row, 2), read.integer(row, 3),
                               read.integer(row, 4) != 0, read.bytes(row, 5)});
        return reports;
    });
}

bool PostgresStorage::setHidden(int64_t id, bool hidden)
{
    return attempt(true, [&] {
        Rows rows(*db_);
        return SetHiddenRule(rows, id, hidden);
    });
}

bool PostgresStorage::remove(int64_t id)
{
    return attempt(true, [&] {
        Rows rows(*db_);
        return RemoveRule(rows, id);
    });
}

std::vector<ArchivedReport> PostgresStorage::archivedReports(int64_t afterId, std::size_t count)
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadArchived, {Int8(afterId), Int8(static_cast<int64_t>(count))});
        std::vector<ArchivedReport> reports;
        for (int row = 0; row < read.rows(); ++row) {
            ArchivedReport archived;
            archived.id = read.integer(row, 0);
            archived.report = {read.bytes(row, 1), read.bytes(row, 2), read.bytes(row, 3),  read.integer(row, 4),
                               read.bytes(row, 5), read.bytes(row, 6), read.bytes(row, 10), read.bytes(row, 11)};
            archived.receivedMs = read.integer(row, 7);
            archived.hidden = read.integer(row, 8) != 0;
            archived.heldReason = read.bytes(row, 9);
            archived.vote = read.integer(row, 12) != 0;
            reports.push_back(std::move(archived));
        }
        return reports;
    });
}

CopyCounts PostgresStorage::takeReports(const std::vector<ArchivedReport>& reports, bool renumber)
{
    return attempt(true, [&] {
        db_->run(LockReports);
        // New ids start above every id there, also those copied in before.
        db_->run(MoveIdsOn);
        Rows rows(*db_);
        const CopyCounts counts = TakeReportsRule(rows, reports, renumber);
        db_->run(MoveIdsOn);
        return counts;
    });
}

std::vector<DeletedReport> PostgresStorage::deletedReports(int64_t afterId, std::size_t count)
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(ReadDeleted, {Int8(afterId), Int8(static_cast<int64_t>(count))});
        std::vector<DeletedReport> deletions;
        for (int row = 0; row < read.rows(); ++row)
            deletions.push_back({read.integer(row, 0), read.bytes(row, 1)});
        return deletions;
    });
}

int64_t PostgresStorage::lastGivenId()
{
    return attempt(false, [&] {
        const PostgresResult read = db_->run(LastGivenId);
        return read.rows() ? read.integer(0, 0) : 0;
    });
}

CopyCounts PostgresStorage::takeDeletions(const std::vector<DeletedReport>& deletions, int64_t lastGivenId)
{
    return attempt(true, [&] {
        db_->run(LockReports);
        Rows rows(*db_);
        return TakeDeletionsRule(rows, deletions, lastGivenId);
    });
}

int64_t PostgresStorage::clockMs()
{
    return attempt(false, [&] { return db_->run(ReadClock).integer(0, 0); });
}

void PostgresStorage::forgetVotes(int64_t nowMs)
{
    attempt(true, [&] {
        Rows rows(*db_);
        rows.pruneVotes(DayOf(nowMs) - 1);
        return 0;
    });
}

void PostgresStorage::forgetSenders(int64_t nowMs, const RateLimit& limit)
{
    attempt(true, [&] {
        Rows rows(*db_);
        rows.pruneCounts(CountsNeededFrom(nowMs, limit));
        return 0;
    });
}

} // namespace tachyra::server
