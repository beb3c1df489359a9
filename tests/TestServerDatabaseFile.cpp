// tachyra-server on SQLite when its database file is taken away under it
// (deleted, replaced by another file, its folder removed): the next
// submission is not acknowledged, the pages read from the database answer
// 503 (never from the file put in its place), the log says once what
// happened, where the reports went and what to do, the table stays served,
// and every report answered 201 before is in the place the log names.
#include "common/Settings.h"
#include "server/SqliteStorage.h"
#include "tools/ReportMaker.h"

#include "support/SealedReports.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

constexpr const char* Noticed = "is no longer the file this server opened";

QByteArray Report(long number) { return QByteArray::fromStdString(tools::MakeNumberedReport(number, 20, VerificationKey)); }

int CountOf(const QByteArray& text, const QByteArray& part) { return static_cast<int>(text.count(part)); }

std::set<int64_t> StoredIds(const std::string& path)
{
    server::SqliteStorage storage(path);
    std::set<int64_t> ids;
    for (const server::StoredReport& report : storage.storedReports())
        ids.insert(report.id);
    return ids;
}

} // namespace

class TestServerDatabaseFile : public QObject {
    Q_OBJECT

private slots:
    void takenAway_data();
    void takenAway();
};

void TestServerDatabaseFile::takenAway_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("submitAtOnce");  // else the server's own look notices it
    QTest::addColumn<bool>("savedBeside");   // else it can only point into /proc
    QTest::addColumn<bool>("pagesFirst");    // pages read from the database are asked first
    QTest::newRow("deleted, then a submission") << "delete" << true << true << false;
    QTest::newRow("deleted, no submission") << "delete" << false << true << false;
    QTest::newRow("deleted, then a page") << "delete" << false << true << true;
    QTest::newRow("replaced by an older copy") << "replace" << true << true << false;
    QTest::newRow("replaced, then a page") << "replace" << false << true << true;
    QTest::newRow("its folder removed") << "remove folder" << true << false << false;
}

void TestServerDatabaseFile::takenAway()
{
    QFETCH(QString, change);
    QFETCH(bool, submitAtOnce);
    QFETCH(bool, savedBeside);
    QFETCH(bool, pagesFirst);
    TempFolder top;
    const std::string folder = top.file("data");
    fs::create_directories(folder);
    const std::string database = folder + "/reports.sqlite";
    // SQLite in the data folder, also where the other tests run on PostgreSQL.
    ServerProcess server({"--database", QString::fromStdString("sqlite:" + database), "--rate-limit", "0"}, folder);
    QVERIFY(server.started());
    std::set<int64_t> acknowledged;
    for (int n = 0; n < 3; ++n) {
        const HttpReply reply = Http(server.port(), "POST", "/reports", Report(n));
        QCOMPARE(reply.status, 201);
        acknowledged.insert(JsonOf(reply).value("id").toInt());
        if (n == 0 && change == "replace")
            fs::copy_file(database, top.file("older.sqlite"));
    }
    const QByteArray table = Http(server.port(), "GET", "/Results.txt").body;
    // Pages that read the database, none asked before (so none kept with
    // the table); the older copy holds their reports too.
    const QJsonObject row = JsonOf(Http(server.port(), "GET", "/api/machines")).value("rows").toArray().at(0).toObject();
    const QList<QByteArray> pages{row.value("api").toString().toUtf8(), row.value("page").toString().toUtf8(),
                                  "/reports/1.txt", "/api/reports/1"};
    QVERIFY(pages.front().startsWith("/api/machines/"));

    if (change == "delete") {
        fs::remove(database);
    } else if (change == "replace") {
        fs::rename(top.file("older.sqlite"), database);
    } else {
        fs::remove_all(folder);
    }
    if (pagesFirst) {
        for (const QByteArray& page : pages) {
            const HttpReply reply = Http(server.port(), "GET", page);
            QVERIFY2(reply.status == 503, qPrintable(QString("%1 answered %2").arg(QString(page), QString::number(reply.status))));
        }
    }
    if (!submitAtOnce) {
        for (QDeadlineTimer deadline(5000); !server.log().contains(Noticed) && !deadline.hasExpired();)
            QThread::msleep(20);
        QVERIFY2(server.log().contains(Noticed), server.log().constData());
    }
    // Never acknowledged again, whatever comes.
    for (int n = 3; n < 8; ++n) {
        const HttpReply reply = Http(server.port(), "POST", "/reports", Report(n));
        QCOMPARE(reply.status, 503);
        QCOMPARE(JsonOf(reply).value("status").toString(), QString("unavailable"));
        QVERIFY(!reply.headers.value("retry-after").isEmpty());
    }
    QThread::msleep(2 * 200 + 100);  // two of the server's looks at the database
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").body, table);
    for (const QByteArray& page : pages)
        QCOMPARE(Http(server.port(), "GET", page).status, 503);

    const QByteArray log = server.log();
    QCOMPARE(CountOf(log, Noticed), 1);
    QCOMPARE(CountOf(log, "cannot store"), 0);
    QVERIFY2(log.contains("Reports are refused until the server is restarted"), log.constData());
    // Where they went: a copy beside it, or the old file that the server
    // still holds open.
    std::string kept;
    if (savedBeside) {
        const QRegularExpressionMatch saved =
            QRegularExpression("were saved to (\\S+reports\\.sqlite\\.saved-\\d{8}T\\d{6}Z)").match(QString::fromUtf8(log));
        QVERIFY2(saved.hasMatch(), log.constData());
        kept = saved.captured(1).toStdString();
        QVERIFY(fs::is_regular_file(kept));
        // As private as the database it copies: hidden reports, senders' counts.
        QCOMPARE(fs::status(kept).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        QVERIFY2(log.contains("its 3 report(s) were saved"), log.constData());
    } else {
        const QRegularExpressionMatch open =
            QRegularExpression("copy (/proc/\\d+/fd/\\d+) to a safe place").match(QString::fromUtf8(log));
        QVERIFY2(open.hasMatch(), log.constData());
        kept = top.file("rescued.sqlite");
        fs::copy_file(open.captured(1).toStdString(), kept);
    }
    QCOMPARE(StoredIds(kept), acknowledged);

    // As the log says: stop, put the reports back in place, start again.
    QCOMPARE(server.terminate(), 0);
    fs::create_directories(folder);
    fs::remove(database);
    fs::rename(kept, database);
    QVERIFY(server.start());
    QVERIFY2(server.log().contains("with 3 published reports"), server.log().constData());
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").body.count("\r\n"), table.count("\r\n"));
    QCOMPARE(Http(server.port(), "POST", "/reports", Report(8)).status, 201);
    QCOMPARE(server.terminate(), 0);
}

QTEST_GUILESS_MAIN(TestServerDatabaseFile)
#include "TestServerDatabaseFile.moc"
