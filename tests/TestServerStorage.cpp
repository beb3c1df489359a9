// The results server's storage, as several server processes would share it:
// the same report stored once also when two connections race, the change
// counter seen by every connection, rate-limit counts shared between them,
// moderation, and the schema's version.
#include "server/ContentKey.h"
#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"

#include "support/ServerDatabase.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <thread>

using namespace tachyra;
using namespace tachyra::server;
using namespace tachyra::test;

namespace {

std::unique_ptr<Storage> Open(const std::string& path)
{
    if (ServerTestsOnPostgres())
        return std::make_unique<PostgresStorage>(PostgresDatabaseFor(path), std::chrono::seconds(60));
    return std::make_unique<SqliteStorage>(path);
}

Submission Submitted(const std::string& text, const std::string& sender = "192.0.2.1", int64_t ms = 1798700000000)
{
    NewReport report;
    report.bytes = "report " + text;
    report.contentKey = ContentKey(report.bytes);
    report.label = "CPU " + text + " ( 4C / 8T )";
    report.fpsTenths = 239;
    report.resultLine = "23.9 fps - " + report.label;
    report.encoderVersion = "x264 0.164.3095 baee400";
    return {sender, ms, report};
}

const RateLimit NoLimit{0, 60000};

} // namespace

class TestServerStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void racingConnectionsStoreEachReportOnce();
    void changesAreSeenByEveryConnection();
    void rateLimitCountsAreShared();
    void schemaVersionIsKeptAndANewerOneRefused();
};

void TestServerStorage::initTestCase()
{
    if (ServerTestsOnPostgres() && !PostgresUnavailableReason().empty())
        QSKIP(PostgresUnavailableReason().c_str());
}

void TestServerStorage::racingConnectionsStoreEachReportOnce()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto first = Open(path);
    auto second = Open(path);
    std::vector<Submission> batch;
    for (int i = 0; i < 50; ++i)
        batch.push_back(Submitted(std::to_string(i)));
    std::vector<SubmitOutcome> a, b;
    std::thread one([&] {
        for (const Submission& submission : batch)
            a.push_back(first->submit({submission}, NoLimit).front());
    });
    std::thread two([&] { b = second->submit(batch, NoLimit); });
    one.join();
    two.join();

    QCOMPARE(first->storedReports().size(), std::size_t(50));
    int stored = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        stored += (a[i].status == SubmitStatus::Stored) + (b[i].status == SubmitStatus::Stored);
        QCOMPARE(a[i].id, b[i].id);
    }
    QCOMPARE(stored, 50);
    QCOMPARE(second->changeCount(), int64_t(50));
}

void TestServerStorage::changesAreSeenByEveryConnection()
{
    TempFolder folder;
    auto server = Open(folder.file("reports.sqlite"));
    auto moderation = Open(folder.file("reports.sqlite"));
    const SubmitOutcome outcome = server->submit({Submitted("a"), Submitted("b")}, NoLimit).front();
    const int64_t afterSubmit = server->changeCount();
    QCOMPARE(moderation->changeCount(), afterSubmit);

    QVERIFY(moderation->setHidden(outcome.id, true));
    QCOMPARE(server->changeCount(), afterSubmit + 1);
    QCOMPARE(server->publishedReports().size(), std::size_t(1));
    QVERIFY(!server->publishedReportBytes(outcome.id));
    // Hiding what is hidden changes nothing.
    QVERIFY(moderation->setHidden(outcome.id, true));
    QCOMPARE(server->changeCount(), afterSubmit + 1);

    QVERIFY(moderation->setHidden(outcome.id, false));
    QCOMPARE(server->publishedReportBytes(outcome.id).value_or(""), std::string("report a"));
    QVERIFY(moderation->remove(outcome.id));
    QCOMPARE(server->changeCount(), afterSubmit + 3);
    QCOMPARE(server->storedReports().size(), std::size_t(1));
    QVERIFY(!moderation->remove(outcome.id));
    QVERIFY(!moderation->setHidden(999, true));
    // A deleted report sent again is new.
    QCOMPARE(server->submit({Submitted("a")}, NoLimit).front().status, SubmitStatus::Stored);
}

void TestServerStorage::rateLimitCountsAreShared()
{
    TempFolder folder;
    auto one = Open(folder.file("reports.sqlite"));
    auto two = Open(folder.file("reports.sqlite"));
    const RateLimit limit{3, 60000};
    const int64_t start = 1798699980000;  // a minute's start
    QCOMPARE(one->submit({Submitted("1", "198.51.100.7", start)}, limit).front().status, SubmitStatus::Stored);
    Submission rejected = Submitted("2", "198.51.100.7", start + 1000);
    rejected.report.reset();
    QCOMPARE(two->submit({rejected}, limit).front().status, SubmitStatus::Counted);
    QCOMPARE(one->submit({Submitted("3", "198.51.100.7", start + 2000)}, limit).front().status, SubmitStatus::Stored);
    const SubmitOutcome refused = two->submit({Submitted("4", "198.51.100.7", start + 45000)}, limit).front();
    QCOMPARE(refused.status, SubmitStatus::RateLimited);
    QCOMPARE(refused.retryAfterMs, int64_t(15000));
    // Another sender, and the next minute, are free.
    QCOMPARE(two->submit({Submitted("5", "198.51.100.8", start + 45000)}, limit).front().status, SubmitStatus::Stored);
    QCOMPARE(one->submit({Submitted("4", "198.51.100.7", start + 60000)}, limit).front().status, SubmitStatus::Stored);
}

void TestServerStorage::schemaVersionIsKeptAndANewerOneRefused()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    const auto versionOf = [](Storage& storage) {
        if (auto* postgres = dynamic_cast<PostgresStorage*>(&storage))
            return postgres->schemaVersion();
        return dynamic_cast<SqliteStorage&>(storage).schemaVersion();
    };
    {
        auto storage = Open(path);
        QCOMPARE(versionOf(*storage), SchemaVersion);
        storage->submit({Submitted("kept")}, NoLimit);
    }
    {
        // Opening it again migrates nothing and loses nothing.
        auto storage = Open(path);
        QCOMPARE(storage->storedReports().size(), std::size_t(1));
    }
    if (ServerTestsOnPostgres()) {
        std::string error;
        QVERIFY2(RunPostgresStatement(PostgresDatabaseFor(path), "UPDATE schema_version SET version = 99", &error),
                 error.c_str());
    } else {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    try {
        auto storage = Open(path);
        QFAIL("a database of a newer server was opened");
    } catch (const StorageError& error) {
        QVERIFY2(QByteArray(error.what()).contains("newer server"), error.what());
    }
}

QTEST_APPLESS_MAIN(TestServerStorage)
#include "TestServerStorage.moc"
