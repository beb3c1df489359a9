/*
 * Chooses the storage for a test's server and makes PostgreSQL databases on demand. A data folder
 * or a counter is turned into a database name, MakeDatabase creates that database through psql,
 * and the caller gets the cluster's URL with the name put in. The environment decides whether the
 * server gets a folder or such a URL. Names already made are remembered for the life of the
 * process, under a mutex.
 */
#include "support/ServerDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

namespace tachyra::test {

namespace {

std::string BaseUrl()
{
    const char* url = std::getenv("TACHYRA_TEST_POSTGRES_URL");
    return url ? url : "";
}

std::string MakeDatabase(const std::string& name)
{
    static std::mutex mutex;
    static std::set<std::string> made;
    const std::string base = BaseUrl();
    if (base.empty())
        return {};
    std::lock_guard lock(mutex);
    if (!made.count(name)) {
        std::string error;
        // "already exists" is no failure: another process, or an earlier one on the same cluster,
        // may have made the database for the same name. Any other error ends the test program
        // through qFatal.
        if (!RunPostgresStatement(base, "CREATE DATABASE " + name, &error) &&
            error.find("already exists") == std::string::npos)
            qFatal("cannot make the test database %s: %s", name.c_str(), error.c_str());
        made.insert(name);
    }
    return PostgresUrlWithDatabase(base, name);
}

} // namespace

bool ServerTestsOnPostgres()
{
    const char* kind = std::getenv("TACHYRA_TEST_SERVER_DATABASE");
    return kind && std::string(kind) == "postgresql";
}

std::string PostgresUnavailableReason()
{
    const std::string base = BaseUrl();
    if (base.empty())
        return "TACHYRA_TEST_POSTGRES_URL is not set: run the tests inside tools/with-postgres.sh, which starts a "
               "private PostgreSQL cluster";
    std::string error;
    if (!RunPostgresStatement(base, "SELECT 1", &error))
        return "the PostgreSQL cluster at TACHYRA_TEST_POSTGRES_URL does not answer: " + error;
    return {};
}

std::string PostgresDatabaseFor(const std::string& dataFolder)
{
    // The same folder text leads to the same database, so a restarted server finds its data again.
    // Hex digits keep the slashes of a path out of the unquoted SQL name, and 20 of them stay far
    // below PostgreSQL's limit of 63 bytes.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256);
    return MakeDatabase("test_" + hash.toHex().left(20).toStdString());
}

std::string NewPostgresDatabase()
{
    static std::atomic<int> count{0};
    // The pid separates test programs running side by side, the counter the calls within one.
    return MakeDatabase("test_" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++count));
}

QStringList ServerDatabaseOptions(const std::string& dataFolder)
{
    if (ServerTestsOnPostgres())
        return {"--database", QString::fromStdString(PostgresDatabaseFor(dataFolder))};
    return {"--data", QString::fromStdString(dataFolder)};
}

std::string PostgresUrlWithDatabase(const std::string& base, const std::string& name)
{
    const std::size_t scheme = base.find("://");
    const std::size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t query = base.find('?', authority);
    const std::size_t path = base.find('/', authority);
    const std::size_t pathStart = path != std::string::npos && (query == std::string::npos || path < query)
                                      ? path
                                      : (query == std::string::npos ? base.size() : query);
    const std::size_t pathEnd = query == std::string::npos ? base.size() : query;
    return base.substr(0, pathStart) + "/" + name + base.substr(pathEnd);
}

bool RunPostgresStatement(const std::string& url, const std::string& sql, std::string* error, std::string* output)
{
    QProcess psql;
    // -X keeps a user's psqlrc out; -q, -A and -t leave bare values in the output.
    psql.start("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", QString::fromStdString(url), "-c",
                        QString::fromStdString(sql)});
    // Also false when psql could not be started, which the error below tells apart from a timeout.
    if (!psql.waitForFinished(30000)) {
        psql.kill();
        psql.waitForFinished(5000);
        if (error)
            *error = psql.error() == QProcess::FailedToStart ? "psql cannot be started (Debian package postgresql-client)"
                                                             : "psql did not finish";
        return false;
    }
    if (output)
        *output = psql.readAllStandardOutput().trimmed().toStdString();
    // Filled on success too, with whatever psql wrote to stderr; the return value alone tells
    // success.
    if (error)
        *error = psql.readAllStandardError().trimmed().toStdString();
    return psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
}

} // namespace tachyra::test
