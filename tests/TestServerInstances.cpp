// Several tachyra-server processes on one PostgreSQL database, as behind one
// address: what one accepts shows on the others within a second, one report
// racing to two is stored once, the rate limit and moderation reach all of
// them, they start together on an empty database, and a kill -9 of one under
// submissions loses no report it answered 201.
#include "common/Settings.h"
#include "storage/Schema.h"
#include "tools/ReportMaker.h"

#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <csignal>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// Starts real server processes on a shared PostgreSQL database, talks to them over HTTP and
// compares what each one answers. Most tests change something through one server and then poll the
// other with Turns, since a change may take up to a second to show there. TwoServers gives both
// processes the same data folder name, and with it the same database. initTestCase has to run
// first, because it selects PostgreSQL through the environment before any server is started.
HttpReply Post(const ServerProcess& server, const QByteArray& report)
{
    return Http(server.port(), "POST", "/reports", report);
}

// Waits up to `ms` for the path's body to hold, or not hold, `text`.
bool Turns(const ServerProcess& server, const QByteArray& path, const QByteArray& text, bool holds, int ms = 1000)
{
    // The body is fetched before the deadline is looked at, so at least one request is made even
    // with a wait of 0. With `holds` false the same loop waits for the text to disappear.
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (Http(server.port(), "GET", path).body.contains(text) == holds)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

// Two servers on one database: the data folder names it (ServerDatabase.h).
struct TwoServers {
    explicit TwoServers(const QStringList& options = {})
        : a(options, folder.file("shared")), b(options, folder.file("shared"))
    {
    }
    // Declared before the servers on purpose: members are built in this order and destroyed in
    // reverse, so the folder exists when both constructors use it and outlives both processes.
    TempFolder folder;
    ServerProcess a, b;
};

} // namespace

// The tests do not build on one another: each makes its own temporary folder, and so starts
// without the reports of the test before.
class TestServerInstances : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportOnOneShowsOnTheOtherWithinASecond();
    void oneReportRacingToBothIsStoredOnce();
    void rateLimitHoldsAcrossInstances();
    void moderationReachesEveryInstance();
    void instancesStartingTogetherMigrateOnce();
    void killOfOneUnderSubmissionsLosesNoAcceptedReport();
    void bothAgreeAfterARandomRunOfChanges();
};

void TestServerInstances::initTestCase()
{
    // An empty reason means PostgreSQL can be used. A skip in initTestCase skips every test of the
    // class.
    if (!PostgresUnavailableReason().empty())
        QSKIP(PostgresUnavailableReason().c_str());
    qputenv("TACHYRA_TEST_SERVER_DATABASE", "postgresql");
}

void TestServerInstances::reportOnOneShowsOnTheOtherWithinASecond()
{
    TwoServers servers;
    QVERIFY(servers.a.started() && servers.b.started());
    const HttpReply accepted = Post(servers.a, SealedReport("Sent to A @ 3GHz ( 4C / 8T )"));
    QCOMPARE(accepted.status, 201);
    QVERIFY(Turns(servers.b, "/Results.txt", "Sent to A @ 3GHz ( 4C / 8T ) 1 report, ", true));
    QVERIFY(Turns(servers.b, "/?view=machines", "Sent to A @ 3GHz", true));
    QVERIFY(Turns(servers.b, "/api/results", "Sent to A @ 3GHz", true));
    // The id comes from A's answer and the report is fetched from B. The comparison relies on
    // SealedReport giving the same bytes for the same arguments.
    const QByteArray id = QByteArray::number(JsonOf(accepted).value("id").toInt());
    QCOMPARE(Http(servers.b.port(), "GET", "/reports/" + id).body, SealedReport("Sent to A @ 3GHz ( 4C / 8T )"));

    // And back, with the rank in B's answer counting A's report.
    const QJsonObject second = JsonOf(Post(servers.b, SealedReport("Sent to B @ 3GHz ( 4C / 8T )", "99.99")));
    // 99.99 puts B's report ahead of A's, and two rows means A's was counted. This is B's
    // immediate answer, with no polling; the checks above already saw A's report arrive on B.
    QCOMPARE(second.value("rank").toInt(), 1);
    QCOMPARE(second.value("rows").toInt(), 2);
    QVERIFY(Turns(servers.a, "/Results.txt", "Sent to B @ 3GHz", true));
}

void TestServerInstances::oneReportRacingToBothIsStoredOnce()
{
    TwoServers servers;
    QVERIFY(servers.a.started() && servers.b.started());
    // Built once, so that all 16 requests carry the same bytes and differ only in the server they
    // reach.
    const QByteArray request = RequestBytes("POST", "/reports", SealedReport("Raced @ 3GHz ( 4C / 8T )"));
    int accepted = 0, duplicates = 0;
    QSet<int> ids;
    for (const HttpReply& reply : SendAtOnce({servers.a.port(), servers.b.port()}, request, 16)) {
        accepted += reply.status == 201;
        duplicates += reply.status == 200;
        // A duplicate is answered with the id of the stored report, so the set must end up with
        // one member. A reply without an id would add 0, which the check for a positive id rules
        // out.
        ids.insert(JsonOf(reply).value("id").toInt());
    }
    QCOMPARE(accepted, 1);
    QCOMPARE(duplicates, 15);
    QCOMPARE(ids.size(), 1);
    QVERIFY(*ids.begin() > 0);
    QByteArray list;
    QCOMPARE(servers.a.moderate({"list"}, &list), 0);
    // Two line ends: the heading and the single stored report.
    QCOMPARE(list.count('\n'), 2);
}

void TestServerInstances::rateLimitHoldsAcrossInstances()
{
    TwoServers servers;
    QVERIFY(servers.a.started() && servers.b.started());
    // 30 a minute from one address, wherever they go; rejected ones count too.
    // All of them in one minute's window, however slow the machine is today.
    AwaitRateWindowWithRoom(30000);
    // Even numbers go to A and odd ones to B: 15 and 14 requests, so neither server comes near 30
    // by itself.
    for (int i = 0; i < 29; ++i)
        QCOMPARE(Post(i % 2 ? servers.b : servers.a, "not a report").status, 422);
    // The thirtieth request is still within the limit.
    QCOMPARE(Post(servers.a, SealedReport("Thirtieth @ 3GHz ( 4C / 8T )")).status, 201);
    // B has seen only 15 requests itself, this one included, so a refusal here shows that the
    // count is shared.
    const HttpReply refused = Post(servers.b, SealedReport("Thirty-first @ 3GHz ( 4C / 8T )"));
    QCOMPARE(refused.status, 429);
    QVERIFY(refused.headers.value("retry-after").toInt() >= 1);
    QCOMPARE(Post(servers.a, SealedReport("Thirty-second @ 3GHz ( 4C / 8T )")).status, 429);
}

void TestServerInstances::moderationReachesEveryInstance()
{
    TwoServers servers;
    QVERIFY(servers.a.started() && servers.b.started());
    QCOMPARE(Post(servers.a, SealedReport("Keep @ 3GHz ( 4C / 8T )")).status, 201);
    const QJsonObject moderated = JsonOf(Post(servers.a, SealedReport("Moderated @ 3GHz ( 4C / 8T )")));
    const QString id = QString::number(moderated.value("id").toInt());
    QVERIFY(Turns(servers.b, "/Results.txt", "Moderated @", true));

    QCOMPARE(servers.a.moderate({"hide", id}), 0);
    QVERIFY(Turns(servers.a, "/Results.txt", "Moderated @", false));
    QVERIFY(Turns(servers.b, "/Results.txt", "Moderated @", false));
    QVERIFY(Turns(servers.b, "/?view=machines", "Moderated @", false));
    // No wait is needed: B was already seen to have dropped the report from its table.
    QCOMPARE(Http(servers.b.port(), "GET", "/reports/" + id.toUtf8()).status, 404);
    QCOMPARE(servers.b.moderate({"show", id}), 0);
    QVERIFY(Turns(servers.a, "/Results.txt", "Moderated @", true));
    QVERIFY(Turns(servers.b, "/Results.txt", "Moderated @", true));
    QCOMPARE(servers.a.moderate({"delete", id}), 0);
    QVERIFY(Turns(servers.b, "/Results.txt", "Moderated @", false));
    QVERIFY(Turns(servers.a, "/Results.txt", "Moderated @", false));
    // A table that had gone empty would also pass the checks for a missing text; the untouched
    // report shows that only the moderated one left.
    QVERIFY(Http(servers.b.port(), "GET", "/Results.txt").body.contains("Keep @"));
}

void TestServerInstances::instancesStartingTogetherMigrateOnce()
{
    TempFolder folder;
    const std::string url = PostgresDatabaseFor(folder.file("fresh"));
    // A QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> servers;
    // All four are launched before any is waited for, so that their first steps on the empty
    // database overlap.
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<QProcess>());
        // Port 0 lets the system pick a free port for each, so the four do not collide.
        servers.back()->start(QString::fromStdString(ServerProgram()),
                              QStringList{"--listen", "127.0.0.1:0", "--database", QString::fromStdString(url)} +
                                  GenerousStorageTimeout());
    }
    for (auto& server : servers) {
        QVERIFY(server->waitForStarted(5000));
        QByteArray log;
        // Output can arrive in pieces, so it is gathered until the line appears or ten seconds
        // have passed.
        for (QDeadlineTimer deadline(10000); !log.contains("listening on") && !deadline.hasExpired();) {
            server->waitForReadyRead(100);
            log += server->readAllStandardError();
        }
        QVERIFY2(log.contains("listening on"), log.constData());
    }
    std::string versions, error;
    // Gives the row count and the highest version in one string. A second recorded migration would
    // make the count 2 and fail the comparison.
    QVERIFY2(RunPostgresStatement(url, "SELECT count(*) || ' ' || max(version) FROM schema_version", &error, &versions),
             error.c_str());
    QCOMPARE(versions, "1 " + std::to_string(server::SchemaVersion));
    for (auto& server : servers) {
        server->terminate();
        QVERIFY(server->waitForFinished(10000));
        QCOMPARE(server->exitCode(), 0);
    }
}

void TestServerInstances::killOfOneUnderSubmissionsLosesNoAcceptedReport()
{
    // All clients share one address, so the usual 30 a minute would refuse most of the 400
    // reports.
    TwoServers servers({"--rate-limit", "0"});
    QVERIFY(servers.a.started() && servers.b.started());
    // Copied before the threads start, so the clients never touch the server objects while this
    // thread kills A.
    const int ports[] = {servers.a.port(), servers.b.port()};
    constexpr int Clients = 8, Reports = 400, KillAfter = 100;
    std::atomic<int> next{0}, answered{0};
    std::mutex mutex;
    std::set<int> acceptedIds;
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.emplace_back([&] {
            // The atomic increment gives each number to exactly one client. Even numbers go to A
            // and odd ones to B; a client stops at its first number of 400 or more.
            for (int n; (n = next++) < Reports;) {
                const QByteArray report = QByteArray::fromStdString(tools::MakeNumberedReport(n, 50, VerificationKey));
                const HttpReply reply = Http(ports[n % 2], "POST", "/reports", report, {}, 10000);
                // Failed requests count as well. The id is kept only when a server confirmed the
                // report, so those A never answered are not expected to be stored.
                ++answered;
                // Stored: published, or held for review (the numbered
                // reports' rates are spread far wider than a machine's).
                if (reply.status == 201 || reply.status == 202) {
                    std::lock_guard lock(mutex);
                    acceptedIds.insert(JsonOf(reply).value("id").toInt());
                }
            }
        });
    }
    // A goes in the middle of it.
    for (QDeadlineTimer deadline(30000); answered < KillAfter && !deadline.hasExpired();)
        QThread::msleep(5);
    ::kill(static_cast<pid_t>(servers.a.pid()), SIGKILL);
    // After the joins nothing else writes acceptedIds, so it is read below without the lock.
    for (std::thread& client : clients)
        client.join();
    servers.a.waitForExit(5000);

    // Guards against an empty proof: with hardly any accepted reports the check for lost ones
    // would pass by itself.
    QVERIFY(acceptedIds.size() > KillAfter / 2);
    QByteArray list;
    QCOMPARE(servers.b.moderate({"list"}, &list), 0);
    std::set<int> stored;
    int published = 0;
    // The first line is the heading; in the others the id stands before the first tab.
    for (const QByteArray& line : list.split('\n').mid(1))
        if (!line.isEmpty()) {
            stored.insert(line.left(line.indexOf('\t')).toInt());
            published += line.contains("\tpublished\t");
        }
    // Checked in one direction only: A may have stored a report and been killed before answering,
    // so more can be stored than was accepted.
    for (const int id : acceptedIds)
        QVERIFY2(stored.count(id), qPrintable(QString("report %1 was answered 201 and is not stored").arg(id)));
    // B goes on, and A comes back on the same database.
    QVERIFY(servers.a.start());
    // The expected number comes from the stored list, not from the answers, and leaves out held
    // reports. The longer wait allows for A having just started.
    QVERIFY(Turns(servers.a, "/api/results", "\"reports\":" + QByteArray::number(published), true, 3000));
}

void TestServerInstances::bothAgreeAfterARandomRunOfChanges()
{
    // A seeded, bounded run of submissions (some far enough off to be held),
    // hides, shows and deletes, each on one of the two servers: within a
    // second both show the same table, and so does a third one started
    // afterwards, which reads every machine whole instead of following the log.
    TwoServers servers({"--rate-limit", "0"});
    QVERIFY(servers.a.started() && servers.b.started());
    // The standard fixes this generator's output for a given seed, so the draws are the same on
    // every run.
    std::mt19937 random(2319);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<QString> ids;
    for (int step = 0; step < 40; ++step) {
        const ServerProcess& on = below(2) ? servers.a : servers.b;
        // Of ten values, 0 to 5 submit, 6 and 7 hide or show, and 8 and 9 delete. While there are
        // no ids yet, every value submits.
        const int kind = below(10);
        if (kind < 6 || ids.empty()) {
            tools::ReportContent content;
            content.label = "Machine " + std::to_string(below(4)) + " @ 3GHz ( 4C / 8T )";
            content.kbps = std::to_string(29000 + step) + ".00"; // each report another
            content.fpsText = std::to_string(40 + below(30)) + ".00";
            const HttpReply reply =
                Post(on, QByteArray::fromStdString(tools::MakeSealedReport(content, VerificationKey)));
            QVERIFY2(reply.status == 201 || reply.status == 202, reply.body.constData());
            // Ids stay in the list after a delete, so a later step can pick a report that is
            // already gone. That is why the result of moderate is not checked below.
            ids.push_back(QString::number(JsonOf(reply).value("id").toInt()));
        } else {
            const QString id = ids[static_cast<std::size_t>(below(static_cast<int>(ids.size())))];
            on.moderate({kind < 8 ? (below(2) ? "hide" : "show") : "delete", id});
        }
    }
    const auto table = [](const ServerProcess& server) { return Http(server.port(), "GET", "/Results.txt").body; };
    QDeadlineTimer deadline(1000);
    while (table(servers.a) != table(servers.b) && !deadline.hasExpired())
        QThread::msleep(20);
    QCOMPARE(table(servers.b), table(servers.a));
    // Two empty tables would be equal too, so the run must have left at least one machine.
    QVERIFY(table(servers.a).contains("Machine "));
    // The same folder name leads to the same database. Being declared after `servers`, this
    // process is also ended before the folder is removed.
    ServerProcess third({"--rate-limit", "0"}, servers.folder.file("shared"));
    QVERIFY(third.started());
    QCOMPARE(table(third), table(servers.a));
}

// Provides a QCoreApplication without a GUI, which is enough for processes and sockets.
QTEST_GUILESS_MAIN(TestServerInstances)
#include "TestServerInstances.moc"
