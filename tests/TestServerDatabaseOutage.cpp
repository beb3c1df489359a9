// tachyra-server when its PostgreSQL database is not there: at start a clear
// message and a failing exit status; while it runs, submissions answer 503
// and nothing is acknowledged that is not stored, GETs serve the last table,
// and the server takes up the database again by itself when it is back. A
// database that is there and never answers (stopped with SIGSTOP) holds no
// request past the storage deadline and never the connections of the GETs;
// also when a page's read, on its own connection, is the first to find it.
#include "common/Settings.h"
#include "tools/ReportMaker.h"

#include "support/PostgresCluster.h"
#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace tachyra;
using namespace tachyra::test;

namespace {

QByteArray Report(long number)
{
    return QByteArray::fromStdString(tools::MakeNumberedReport(number, 20, VerificationKey));
}

int CountOf(const QByteArray& text, const QByteArray& part) { return static_cast<int>(text.count(part)); }

} // namespace

class TestServerDatabaseOutage : public QObject {
    Q_OBJECT

private slots:
    void downAtStartIsAClearError_data();
    void downAtStartIsAClearError();
    void databaseGoingAwayAndComingBack();
    void frozenDatabaseKeepsTheGetsServed();
    void frozenDatabaseFoundByAPageRead();
};

void TestServerDatabaseOutage::downAtStartIsAClearError_data()
{
    QTest::addColumn<QStringList>("arguments");
    // No server behind this socket folder, and none on port 1.
    const QString noSocket = "postgresql:///tachyra?host=/nonexistent-tachyra-socket-folder";
    const QString refused = "postgresql://tachyra:s3cret-password@127.0.0.1:1/tachyra";
    QTest::newRow("serve, no server at the socket") << QStringList{"--listen", "127.0.0.1:0", "--database", noSocket};
    QTest::newRow("serve, refused, password in the URL") << QStringList{"--listen", "127.0.0.1:0", "--database", refused};
    QTest::newRow("list") << QStringList{"--database", noSocket, "list"};
    QTest::newRow("hide") << QStringList{"--database", refused, "hide", "1"};
    QTest::newRow("copy from it") << QStringList{"copy", "--from", refused, "--to",
                                                 "sqlite:/nonexistent-folder/x.sqlite"};
}

void TestServerDatabaseOutage::downAtStartIsAClearError()
{
    QFETCH(QStringList, arguments);
    QProcess server;
    server.start(QString::fromStdString(ServerProgram()), arguments);
    QVERIFY(server.waitForFinished(20000));
    const QByteArray message = server.readAllStandardError();
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(message.startsWith("tachyra-server: cannot connect to the database postgresql://"), message.constData());
    QVERIFY(!message.contains("listening"));
    QVERIFY2(!message.contains("s3cret"), "the password is shown");
}

void TestServerDatabaseOutage::databaseGoingAwayAndComingBack()
{
    PostgresCluster cluster;
    if (!cluster.started())
        QSKIP(("no PostgreSQL cluster of its own: " + cluster.failure()).c_str());
    std::string error;
    QVERIFY2(RunPostgresStatement(cluster.url(), "CREATE DATABASE tachyra", &error), error.c_str());
    const std::string url = PostgresUrlWithDatabase(cluster.url(), "tachyra");
    ServerProcess server({"--database", QString::fromStdString(url), "--rate-limit", "0"});
    QVERIFY(server.started());
    QCOMPARE(Http(server.port(), "POST", "/reports", Report(0)).status, 201);
    QVERIFY(Http(server.port(), "GET", "/Results.txt").body.contains("Test CPU 0 @"));

    // Clients go on submitting while the database stops and starts again.
    std::atomic<int> next{1};
    std::atomic<bool> backAgain{false};
    std::atomic<int> unavailable{0}, acceptedAfter{0}, otherAnswers{0};
    std::mutex mutex;
    std::set<int> acceptedIds;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            // Bounded: at most 3,000 reports, paced, until a few are accepted
            // after the database is back.
            for (int n; (n = next++) < 3000 && acceptedAfter < 20;) {
                QThread::msleep(5);
                const HttpReply reply = Http(server.port(), "POST", "/reports", Report(n), {}, 20000);
                // Stored: published, or held for review (these machines'
                // rates are spread far wider than a real machine's).
                if (reply.status == 201 || reply.status == 202) {
                    std::lock_guard lock(mutex);
                    acceptedIds.insert(JsonOf(reply).value("id").toInt());
                    acceptedAfter += backAgain;
                } else if (reply.status == 503 && JsonOf(reply).value("status").toString() == "unavailable") {
                    ++unavailable;
                    QThread::msleep(20);
                } else {
                    ++otherAnswers;
                }
            }
        });
    }
    QThread::msleep(300);
    QVERIFY(cluster.stop());
    // Meanwhile: submissions refused, the last table served.
    for (QDeadlineTimer deadline(5000); unavailable == 0 && !deadline.hasExpired();)
        QThread::msleep(20);
    const HttpReply during = Http(server.port(), "GET", "/Results.txt");
    QCOMPARE(during.status, 200);
    QVERIFY(during.body.contains("Test CPU 0 @"));
    QThread::msleep(500); // the server's looks at the database fail meanwhile
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").body, during.body);
    QCOMPARE(Http(server.port(), "GET", "/").status, 200);
    QCOMPARE(Http(server.port(), "GET", "/api/results").status, 200);
    QCOMPARE(Http(server.port(), "GET", "/reports/1").status, 503);
    QVERIFY(cluster.start());
    backAgain = true;
    for (std::thread& client : clients)
        client.join();

    QVERIFY2(unavailable > 0, "no submission met the stopped database");
    QCOMPARE(otherAnswers.load(), 0);
    QVERIFY2(acceptedAfter > 0, "the server did not take up the database again");
    // Every report answered 201 is there.
    std::string ids;
    QVERIFY2(RunPostgresStatement(url, "SELECT id FROM reports ORDER BY id", &error, &ids), error.c_str());
    std::set<int> stored;
    for (const QByteArray& id : QByteArray::fromStdString(ids).split('\n'))
        stored.insert(id.toInt());
    for (const int id : acceptedIds)
        QVERIFY2(stored.count(id), qPrintable(QString("report %1 was answered 201 and is not stored").arg(id)));
    QVERIFY(Http(server.port(), "GET", "/reports/1").status == 200);
    // Its next look at the database says so in the log.
    for (QDeadlineTimer deadline(3000); !server.log().contains("the database answers again") && !deadline.hasExpired();)
        QThread::msleep(50);
    // One line each way, however many requests met the outage.
    const QByteArray log = server.log();
    QCOMPARE(CountOf(log, "the database cannot be used, "), 1);
    QCOMPARE(CountOf(log, "the database answers again"), 1);
    QCOMPARE(CountOf(log, "cannot store"), 0);
    QCOMPARE(server.terminate(), 0);
}

void TestServerDatabaseOutage::frozenDatabaseKeepsTheGetsServed()
{
    PostgresCluster cluster;
    if (!cluster.started())
        QSKIP(("no PostgreSQL cluster of its own: " + cluster.failure()).c_str());
    std::string error;
    QVERIFY2(RunPostgresStatement(cluster.url(), "CREATE DATABASE tachyra", &error), error.c_str());
    const std::string url = PostgresUrlWithDatabase(cluster.url(), "tachyra");
    // 16 submissions may queue; 64 connections at most.
    ServerProcess server({"--database", QString::fromStdString(url), "--rate-limit", "0", "--storage-timeout", "1",
                          "--max-connections", "64"});
    QVERIFY(server.started());
    QCOMPARE(Http(server.port(), "POST", "/reports", Report(0)).status, 201);
    const QByteArray table = Http(server.port(), "GET", "/Results.txt").body;
    QVERIFY(table.contains("Test CPU 0 @"));
    // The machine's pages as its ranking row names them; the one for a
    // browser is asked once now, and so kept with the table.
    const QJsonObject row = JsonOf(Http(server.port(), "GET", "/api/machines")).value("rows").toArray().at(0).toObject();
    const QByteArray machinePage = row.value("api").toString().toUtf8();
    const QByteArray machineHtml = row.value("page").toString().toUtf8();
    QVERIFY(machinePage.startsWith("/api/machines/"));
    const QMap<QByteArray, QByteArray> browser{{"Accept", "text/html"}};
    QCOMPARE(Http(server.port(), "GET", machineHtml, {}, browser).status, 200);

    QVERIFY(cluster.freeze());
    // Three times the connection cap of submissions, each on a connection of
    // its own that ends once the server has answered, and the table read
    // between them.
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    int tableReads = 0;
    for (int n = 1; n <= 192; ++n) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
        QVERIFY(socket->waitForConnected(5000));
        socket->write(RequestBytes("POST", "/reports", Report(n), {{"Connection", "close"}}));
        QVERIFY(socket->waitForBytesWritten(5000));
        // All sent: the client would read the answer, and send nothing more.
        ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
        waiting.push_back(std::move(socket));
        if (n % 16 == 0) {
            const HttpReply read = Http(server.port(), "GET", "/Results.txt");
            QCOMPARE(read.status, 200);
            QCOMPARE(read.body, table);
            ++tableReads;
        }
        QThread::msleep(10);
    }
    QCOMPARE(tableReads, 12);
    // Every submission has its answer by its deadline: 503 from storage
    // (not the connection cap's refusal), with a time to come back.
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const HttpReply reply = ReadReply(*waiting[i], 10000);
        QVERIFY2(reply.status == 503, qPrintable(QString("submission %1 answered %2").arg(i + 1).arg(reply.status)));
        QCOMPARE(JsonOf(reply).value("status").toString(), QString("unavailable"));
        QVERIFY2(!reply.body.contains("connections"), reply.body.constData());
        QVERIFY(!reply.headers.value("retry-after").isEmpty());
    }
    waiting.clear();
    QCOMPARE(Http(server.port(), "GET", "/").status, 200);
    QCOMPARE(Http(server.port(), "GET", "/api/results").status, 200);
    QCOMPARE(Http(server.port(), "GET", "/reports/1", {}, {}, 5000).status, 503);
    // The site's pages that read the database answer 503 at once too, for a
    // browser and as JSON; one kept with the table and the compare view need
    // no database.
    const HttpReply reportPage = Http(server.port(), "GET", "/reports/1", {}, browser, 5000);
    QCOMPARE(reportPage.status, 503);
    QVERIFY(reportPage.headers.value("content-type").startsWith("text/html"));
    QVERIFY(!reportPage.headers.value("retry-after").isEmpty());
    QCOMPARE(Http(server.port(), "GET", machineHtml, {}, browser, 5000).status, 200);
    for (const QByteArray& page : {QByteArray("/api/reports/1"), machinePage}) {
        const HttpReply reply = Http(server.port(), "GET", page, {}, {}, 5000);
        QVERIFY2(reply.status == 503,
                 qPrintable(QString("%1 answered %2").arg(QString(page), QString::number(reply.status))));
        QCOMPARE(JsonOf(reply).value("status").toString(), QString("unavailable"));
    }
    QCOMPARE(Http(server.port(), "GET", "/compare?m=x").status, 200);
    QCOMPARE(CountOf(server.log(), "the database cannot be used, "), 1);
    QVERIFY2(server.log().contains("the database did not answer within 1 s"), server.log().constData());
    QCOMPARE(CountOf(server.log(), "the database answers again"), 0);

    QVERIFY(cluster.thaw());
    for (QDeadlineTimer deadline(10000); !server.log().contains("the database answers again") && !deadline.hasExpired();)
        QThread::msleep(50);
    const HttpReply after = Http(server.port(), "POST", "/reports", Report(1000));
    QCOMPARE(after.status, 201);
    QCOMPARE(Http(server.port(), "GET", "/reports/1").status, 200);
    const QByteArray stored = "/reports/" + QByteArray::number(JsonOf(after).value("id").toInt());
    QCOMPARE(Http(server.port(), "GET", stored).body, Report(1000));
    QCOMPARE(Http(server.port(), "GET", machinePage).status, 200);
    const QByteArray log = server.log();
    QCOMPARE(CountOf(log, "the database cannot be used, "), 1);
    QCOMPARE(CountOf(log, "the database answers again"), 1);
    QCOMPARE(server.terminate(), 0);
}

// No submission comes: a page's read meets the frozen database first. It
// answers 503 by its deadline, the storage thread's look says so once in the
// log, and the reads after it are refused at once until the database is back.
void TestServerDatabaseOutage::frozenDatabaseFoundByAPageRead()
{
    PostgresCluster cluster;
    if (!cluster.started())
        QSKIP(("no PostgreSQL cluster of its own: " + cluster.failure()).c_str());
    std::string error;
    QVERIFY2(RunPostgresStatement(cluster.url(), "CREATE DATABASE tachyra", &error), error.c_str());
    const std::string url = PostgresUrlWithDatabase(cluster.url(), "tachyra");
    ServerProcess server({"--database", QString::fromStdString(url), "--rate-limit", "0", "--storage-timeout", "1"});
    QVERIFY(server.started());
    QCOMPARE(Http(server.port(), "POST", "/reports", Report(0)).status, 201);
    const QJsonObject row = JsonOf(Http(server.port(), "GET", "/api/machines")).value("rows").toArray().at(0).toObject();
    const QByteArray machinePage = row.value("api").toString().toUtf8();
    QVERIFY(machinePage.startsWith("/api/machines/"));

    QVERIFY(cluster.freeze());
    const HttpReply first = Http(server.port(), "GET", machinePage, {}, {}, 10000);
    QCOMPARE(first.status, 503);
    QCOMPARE(JsonOf(first).value("status").toString(), QString("unavailable"));
    for (QDeadlineTimer deadline(10000);
         !server.log().contains("the database cannot be used, ") && !deadline.hasExpired();)
        QThread::msleep(20);
    QVERIFY2(server.log().contains("the database did not answer within 1 s"), server.log().constData());
    for (const QByteArray& page : {QByteArray("/reports/1.txt"), QByteArray("/api/reports/1"), machinePage})
        QCOMPARE(Http(server.port(), "GET", page, {}, {}, 10000).status, 503);
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").status, 200);

    QVERIFY(cluster.thaw());
    for (QDeadlineTimer deadline(10000); !server.log().contains("the database answers again") && !deadline.hasExpired();)
        QThread::msleep(50);
    QCOMPARE(Http(server.port(), "GET", machinePage).status, 200);
    QCOMPARE(Http(server.port(), "GET", "/reports/1.txt").body, Report(0));
    const QByteArray log = server.log();
    QCOMPARE(CountOf(log, "the database cannot be used, "), 1);
    QCOMPARE(CountOf(log, "the database answers again"), 1);
    QCOMPARE(CountOf(log, "cannot read the database for a page"), 0);
    QCOMPARE(server.terminate(), 0);
}

QTEST_GUILESS_MAIN(TestServerDatabaseOutage)
#include "TestServerDatabaseOutage.moc"
