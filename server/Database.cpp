/*
 * Sorts a database address by its prefix into a kind and a location, then opens the storage class
 * for that kind. Parsing comes first, since opening looks at the kind alone.
 */
#include "server/Database.h"

#include "server/PostgresConnection.h"
#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"

#include <stdexcept>
#include <string_view>

namespace tachyra::server {

DatabaseUrl ParseDatabaseUrl(const std::string& text)
{
    const std::string_view value = text;
    if (value.starts_with("sqlite:")) {
        // The prefix has 7 characters; the rest is taken as the path unchanged, so "sqlite:a.db"
        // gives "a.db".
        const std::string path(value.substr(7));
        if (path.empty())
            throw std::invalid_argument("'sqlite:' needs the database file's path, as in sqlite:server-data/reports.sqlite");
        return {DatabaseUrl::Kind::Sqlite, path};
    }
    if (value.starts_with("postgresql://") || value.starts_with("postgres://"))
        return {DatabaseUrl::Kind::Postgresql, text};
    // Text with "://" may be a mistyped URL with a password, so it is shown through
    // ShownPostgresUrl.
    throw std::invalid_argument("a database is sqlite:PATH or postgresql://..., not '" +
                                (value.find("://") == std::string_view::npos ? text : ShownPostgresUrl(text)) + "'");
}

std::string ShownDatabaseUrl(const DatabaseUrl& url)
{
    return url.kind == DatabaseUrl::Kind::Sqlite ? "sqlite:" + url.location : ShownPostgresUrl(url.location);
}

std::unique_ptr<Storage> OpenDatabase(const DatabaseUrl& url, Opening opening, std::chrono::milliseconds timeout)
{
    if (url.kind == DatabaseUrl::Kind::Sqlite)
        return std::make_unique<SqliteStorage>(url.location, opening);
    return std::make_unique<PostgresStorage>(url.location, opening, timeout);
}

} // namespace tachyra::server
