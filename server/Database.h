#pragma once
// The database that a --database (or copy --from/--to) value names, and the
// storage that opens it: "sqlite:PATH", a file, or a PostgreSQL URL,
// "postgresql://..." (also "postgres://..."), handed to libpq as it stands.
#include "server/Storage.h"

#include <chrono>
#include <memory>
#include <string>

namespace tachyra::server {

struct DatabaseUrl {
    enum class Kind { Sqlite, Postgresql };
    Kind kind = Kind::Sqlite;
    std::string location;  // the file's path, or the whole PostgreSQL URL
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

} // namespace tachyra::server
