#pragma once
// The database that a --database (or copy --from/--to) value names, and the
// storage that opens it: "sqlite:PATH", a file, or a PostgreSQL URL,
// "postgresql://..." (also "postgres://..."), handed to libpq as it stands.
#include "storage/Storage.h"

#include <chrono>
#include <memory>
#include <string>

namespace tachyra::server {

struct DatabaseUrl {
    enum class Kind { Sqlite, Postgresql };
    Kind kind = Kind::Sqlite;
    std::string location; // the file's path, or the whole PostgreSQL URL
};

// Throws std::invalid_argument with the reason.
DatabaseUrl ParseDatabaseUrl(const std::string& text);

// The value for messages: a password in it replaced.
std::string ShownDatabaseUrl(const DatabaseUrl& url);

// A PostgreSQL operation of the commands (moderation, copy) ends by then.
inline constexpr std::chrono::milliseconds CommandStorageTimeout{60000};

// Opens (and migrates) the database; makes it only when `opening` allows.
// Throws StorageError. `timeout` bounds each operation on a PostgreSQL
// database (SQLite waits for its locks at most 10 s).
std::unique_ptr<Storage> OpenDatabase(const DatabaseUrl& url, Opening opening,
                                      std::chrono::milliseconds timeout = CommandStorageTimeout);

// Before the server opens its SQLite database: nobody but the server's user
// may read what it keeps (hidden reports, for the rate limit's minute the
// senders' networks). The data folder, when given (a plain start), and the
// database file with its -wal and -shm, where they are, lose every right of
// group and others (a folder the server made is 0700, a file 0600), also
// when an older server or the operator left them readable. Only what the
// server's user owns is changed: throws std::runtime_error for the rest, or
// where a mode cannot be changed, with the command that fixes it.
void MakeDatabasePrivate(const std::string& file, const std::string& dataFolder = {});

} // namespace tachyra::server
