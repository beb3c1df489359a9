#pragma once
// The statements that both storages run, written once. Parameters are marked
// ?1, ?2, ... as SQLite takes them; the PostgreSQL connection turns them into
// $1, $2, ... when it prepares a statement. Below them, the few that each
// database needs in its own words, side by side; a statement that only one
// of them has stays in its storage's source.
#include "storage/Storage.h"

namespace tachyra::server::sql {

inline constexpr char PruneCounts[] = "DELETE FROM submission_counts WHERE window_start < ?1";
inline constexpr char FindByKey[] = "SELECT id, hidden, held, content_key, label FROM reports WHERE content_key = ?1";
inline constexpr char FindById[] = "SELECT id, hidden, held, content_key, label FROM reports WHERE id = ?1";
inline constexpr char LatestPublished[] =
    "SELECT id, received_ms, encoder_version FROM reports WHERE label = ?1 AND hidden = 0 AND held = '' "
    "ORDER BY received_ms DESC, id DESC LIMIT 1";
// Two servers making the day's key at once: one of the keys is kept, and
// both read it.
inline constexpr char MakeVoterKey[] = "INSERT INTO vote_keys(day, key) VALUES (?1, ?2) ON CONFLICT (day) DO NOTHING";
inline constexpr char ReadVoterKey[] = "SELECT key FROM vote_keys WHERE day = ?1";
inline constexpr char CastVote[] =
    "INSERT INTO votes(day, voter, label) VALUES (?1, ?2, ?3) ON CONFLICT (day, voter, label) DO NOTHING";
inline constexpr char PruneVotes[] = "DELETE FROM votes WHERE day < ?1";
inline constexpr char PruneVoterKeys[] = "DELETE FROM vote_keys WHERE day < ?1";
// "median_of >= 5" as the partial indexes of schema 6 have it (HoldAfterReports).
inline constexpr char ProcessorFigures[] =
    "SELECT label, median_tenths FROM machines WHERE processor = ?1 AND median_of >= 5";
inline constexpr char FastestFigures[] =
    "SELECT label, median_tenths FROM machines WHERE median_of >= 5 ORDER BY median_tenths DESC LIMIT ?1";
static_assert(HoldAfterReports == 5, "the statements of the established machines name it");
inline constexpr char DropMachine[] = "DELETE FROM machines WHERE label = ?1";
inline constexpr char LabelsAfter[] = "SELECT DISTINCT label FROM reports WHERE label > ?1 ORDER BY label LIMIT ?2";
inline constexpr char LogChange[] =
    "INSERT INTO change_log(change, label, at_ms) VALUES (?1, ?2, ?3) ON CONFLICT (change, label) DO NOTHING";
#define TACHYRA_MACHINE_COLUMNS                                                                                        \
    "label, reports, median_tenths, median_of, unmarked_only, encoder_version, latest_ms, latest_id"
inline constexpr char ReadMachines[] = "SELECT " TACHYRA_MACHINE_COLUMNS " FROM machines";
inline constexpr char ReadMachine[] = "SELECT " TACHYRA_MACHINE_COLUMNS " FROM machines WHERE label = ?1";
#undef TACHYRA_MACHINE_COLUMNS
#define TACHYRA_PROCESSOR_COLUMNS                                                                                      \
    "processor, machines, reports, figures_of, unmarked_only, median_tenths, low_tenths, p10_tenths, p90_tenths, "     \
    "high_tenths, clocks, latest_ms"
inline constexpr char ReadProcessors[] = "SELECT " TACHYRA_PROCESSOR_COLUMNS " FROM processors";
inline constexpr char ReadProcessor[] = "SELECT " TACHYRA_PROCESSOR_COLUMNS " FROM processors WHERE processor = ?1";
#undef TACHYRA_PROCESSOR_COLUMNS
inline constexpr char DropProcessor[] = "DELETE FROM processors WHERE processor = ?1";
inline constexpr char ProcessorMachines[] = "SELECT label, latest_ms FROM machines WHERE processor = ?1 ORDER BY label";
// Those of machines, and those kept without machines any more.
inline constexpr char ProcessorsAfter[] =
    "SELECT processor FROM machines WHERE processor > ?1 UNION SELECT processor FROM processors WHERE processor > ?1 "
    "ORDER BY processor LIMIT ?2";
inline constexpr char ReadLogStart[] = "SELECT value FROM change_log_start";
inline constexpr char ForgetChanges[] = "DELETE FROM change_log WHERE change <= ?1";
inline constexpr char MoveLogStart[] = "UPDATE change_log_start SET value = ?1 WHERE value < ?1";
inline constexpr char ReadStoredPage[] =
    "SELECT id, label, fps_tenths, received_ms, hidden, held FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2";
// On PostgreSQL the counter's row stays locked until the commit: a change
// logged under a higher value is committed after every one under a lower
// value, so that a server that has read up to a value misses nothing below it.
inline constexpr char CountChanges[] = "UPDATE change_counter SET value = value + ?1 RETURNING value";
inline constexpr char ReadChanges[] = "SELECT value FROM change_counter";
inline constexpr char ReadMachineReports[] =
    "SELECT id, fps_tenths, encoder_version, received_ms, marks, vote FROM reports "
    "WHERE label = ?1 AND hidden = 0 AND held = '' ORDER BY received_ms DESC, id DESC";
inline constexpr char ReadBytes[] = "SELECT bytes FROM reports WHERE id = ?1 AND hidden = 0 AND held = ''";
inline constexpr char ReadStored[] = "SELECT id, label, fps_tenths, received_ms, hidden, held FROM reports ORDER BY id";
inline constexpr char RemoveReport[] = "DELETE FROM reports WHERE id = ?1";
inline constexpr char IsDeleted[] = "SELECT 1 FROM deleted_reports WHERE content_key = ?1";
inline constexpr char AddDeletion[] =
    "INSERT INTO deleted_reports(content_key, id) VALUES (?1, ?2) ON CONFLICT (content_key, id) DO NOTHING";
inline constexpr char IdTaken[] =
    "SELECT 1 FROM reports WHERE id = ?1 UNION ALL SELECT 1 FROM deleted_reports WHERE id = ?1 LIMIT 1";
inline constexpr char BytesAfter[] = "SELECT id, bytes FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2";
inline constexpr char SetContentKey[] = "UPDATE reports SET content_key = ?2 WHERE id = ?1";
inline constexpr char ReadArchived[] =
    "SELECT id, content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, hidden, held, "
    "conditions, marks, vote FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2";
// Every row of the ids in the page, so that the next page starts after the last id.
inline constexpr char ReadDeleted[] =
    "SELECT id, content_key FROM deleted_reports WHERE id > ?1 AND id <= "
    "(SELECT max(id) FROM (SELECT id FROM deleted_reports WHERE id > ?1 ORDER BY id LIMIT ?2) page) ORDER BY id";

// A statement in each database's words. PostgreSQL needs a type where it
// cannot infer one (a boolean as an integer, an integer parameter compared to
// a column of another width), a table's alias in an upsert, and defaults where
// SQLite reads NULL as 0.
struct Dialects {
    const char* sqlite;
    const char* postgres;
};

namespace apart {

inline constexpr Dialects CountSubmission = {
    "INSERT INTO submission_counts(sender, window_start, submissions) VALUES (?1, ?2, 1) "
    "ON CONFLICT (sender, window_start) DO UPDATE SET submissions = submissions + 1 RETURNING submissions",
    "INSERT INTO submission_counts AS counts(sender, window_start, submissions) VALUES (?1, ?2, 1) "
    "ON CONFLICT (sender, window_start) DO UPDATE SET submissions = counts.submissions + 1 RETURNING submissions"};
#define TACHYRA_WRITE_MACHINE(UNMARKED_ONLY)                                                                           \
    "INSERT INTO machines(label, reports, median_tenths, median_of, unmarked_only, encoder_version, latest_ms, "       \
    "latest_id, processor) VALUES (?1, ?2, ?3, ?4, " UNMARKED_ONLY ", ?6, ?7, ?8, ?9) ON CONFLICT (label) DO "         \
    "UPDATE SET reports = excluded.reports, median_tenths = excluded.median_tenths, median_of = "                      \
    "excluded.median_of, unmarked_only = excluded.unmarked_only, encoder_version = excluded.encoder_version, "         \
    "latest_ms = excluded.latest_ms, latest_id = excluded.latest_id, processor = excluded.processor"
inline constexpr Dialects WriteMachine = {TACHYRA_WRITE_MACHINE("?5"), TACHYRA_WRITE_MACHINE("?5::int")};
#undef TACHYRA_WRITE_MACHINE
#define TACHYRA_WRITE_PROCESSOR(UNMARKED_ONLY)                                                                         \
    "INSERT INTO processors(processor, machines, reports, figures_of, unmarked_only, median_tenths, low_tenths, "      \
    "p10_tenths, p90_tenths, high_tenths, clocks, latest_ms) VALUES (?1, ?2, ?3, ?4, " UNMARKED_ONLY                   \
    ", ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT (processor) DO UPDATE SET machines = excluded.machines, reports = "  \
    "excluded.reports, figures_of = excluded.figures_of, unmarked_only = excluded.unmarked_only, median_tenths = "     \
    "excluded.median_tenths, low_tenths = excluded.low_tenths, p10_tenths = excluded.p10_tenths, p90_tenths = "        \
    "excluded.p90_tenths, high_tenths = excluded.high_tenths, clocks = excluded.clocks, latest_ms = excluded.latest_ms"
inline constexpr Dialects WriteProcessor = {TACHYRA_WRITE_PROCESSOR("?5"), TACHYRA_WRITE_PROCESSOR("?5::int")};
#undef TACHYRA_WRITE_PROCESSOR
// One row for each machine changed since the change number, with its
// figures now (none when it has no published report any more).
inline constexpr Dialects ReadChangedMachines = {
    "SELECT changed.label, changed.last, machines.label IS NOT NULL, machines.reports, machines.median_tenths, "
    "machines.median_of, machines.unmarked_only, machines.encoder_version, machines.latest_ms, machines.latest_id "
    "FROM (SELECT label, max(change) AS last FROM change_log WHERE change > ?1 GROUP BY label) changed "
    "LEFT JOIN machines ON machines.label = changed.label",
    "SELECT changed.label, changed.last, (machines.label IS NOT NULL)::int, COALESCE(machines.reports, 0), "
    "COALESCE(machines.median_tenths, 0), COALESCE(machines.median_of, 0), COALESCE(machines.unmarked_only, 0), "
    "COALESCE(machines.encoder_version, ''::bytea), COALESCE(machines.latest_ms, 0), COALESCE(machines.latest_id, 0) "
    "FROM (SELECT label, max(change) AS last FROM change_log WHERE change > ?1 GROUP BY label) changed "
    "LEFT JOIN machines ON machines.label = changed.label"};
inline constexpr Dialects LastOldChange = {"SELECT max(change) FROM change_log WHERE at_ms < ?1",
                                           "SELECT COALESCE(max(change), -1) FROM change_log WHERE at_ms < ?1"};
inline constexpr Dialects PublishedRates = {
    "SELECT fps_tenths, marks <> '', vote FROM reports WHERE label = ?1 AND hidden = 0 AND held = '' ORDER BY fps_tenths",
    "SELECT fps_tenths, (marks <> '')::int, vote FROM reports WHERE label = ?1 AND hidden = 0 AND held = '' "
    "ORDER BY fps_tenths"};
inline constexpr Dialects ReadPublished = {
    "SELECT id, label, fps_tenths, encoder_version, received_ms, marks <> '', vote FROM reports WHERE hidden = 0 AND held = ''",
    "SELECT id, label, fps_tenths, encoder_version, received_ms, (marks <> '')::int, vote FROM reports "
    "WHERE hidden = 0 AND held = ''"};
inline constexpr Dialects ReadReportFacts = {
    "SELECT id, label, fps_tenths, result_line, encoder_version, received_ms, conditions, marks, length(bytes) "
    "FROM reports WHERE id = ?1 AND hidden = 0 AND held = ''",
    "SELECT id, label, fps_tenths, result_line, encoder_version, received_ms, conditions, marks, octet_length(bytes) "
    "FROM reports WHERE id = ?1 AND hidden = 0 AND held = ''"};
inline constexpr Dialects SetState = {
    "UPDATE reports SET hidden = ?2, held = ?3 WHERE id = ?1 AND (hidden <> ?2 OR held <> ?3)",
    "UPDATE reports SET hidden = ?2::bigint, held = ?3 WHERE id = ?1 AND (hidden <> ?2::bigint OR held <> ?3)"};

} // namespace apart

} // namespace tachyra::server::sql
