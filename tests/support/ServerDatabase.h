#pragma once
// The database under the results server's tests. The same test programs run
// on SQLite (a data folder of the test's own) and, with
// TACHYRA_TEST_SERVER_DATABASE=postgresql, on PostgreSQL: a database of its
// own for each data folder, in the cluster that TACHYRA_TEST_POSTGRES_URL
// names (tools/with-postgres.sh starts a private one).
#include <QStringList>

#include <string>

namespace tachyra::test {

bool ServerTestsOnPostgres();
// Why the PostgreSQL tests cannot run here; "" when they can.
std::string PostgresUnavailableReason();

// The PostgreSQL URL of the database that stands for `dataFolder`, made at
// the first call; "" when there is no cluster.
std::string PostgresDatabaseFor(const std::string& dataFolder);
// A fresh database of its own on the cluster, for tests that need one.
std::string NewPostgresDatabase();

// The server's options for its storage: "--data DIR", or "--database URL".
QStringList ServerDatabaseOptions(const std::string& dataFolder);

// `base` with its database name replaced by `name`.
std::string PostgresUrlWithDatabase(const std::string& base, const std::string& name);
// Runs one statement with psql; false when it failed (its message in `error`).
bool RunPostgresStatement(const std::string& url, const std::string& sql, std::string* error = nullptr,
                          std::string* output = nullptr);

} // namespace tachyra::test
