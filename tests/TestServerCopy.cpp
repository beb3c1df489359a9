// tachyra-server copy: every report of an SQLite database into PostgreSQL
// with its id, bytes and state, and back; running it again changes nothing; a
// report whose id the target gave to another gets a new one; a server on the
// copy publishes the same table and goes on numbering above the copied ids;
// deletions go over and no id is given twice; only --create makes a target.
#include "common/Settings.h"
#include "storage/ContentKey.h"
#include "storage/SqliteStorage.h"
#include "tools/ReportMaker.h"

#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

using namespace tachyra;
using namespace tachyra::test;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run Program(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromStdString(ServerProgram()), arguments);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run Copy(const std::string& from, const std::string& to, bool create = false)
{
    QStringList arguments{"copy", "--from", QString::fromStdString(from), "--to", QString::fromStdString(to)};
    if (create)
        arguments << "--create";
    return Program(arguments);
}

QByteArray List(const std::string& database)
{
    return Program({"--database", QString::fromStdString(database), "list"}).out;
}

} // namespace

class TestServerCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void copyMovesEveryReportAndItsStateOnce();
    void takenIdsGetNewOnes();
    void deletionsGoOverAndNoIdIsGivenTwice_data();
    void deletionsGoOverAndNoIdIsGivenTwice();
    void onlyCreateMakesTheTarget();
    void wrongArguments_data();
    void wrongArguments();
};

void TestServerCopy::initTestCase()
{
    if (!PostgresUnavailableReason().empty())
        QSKIP(PostgresUnavailableReason().c_str());
}

void TestServerCopy::copyMovesEveryReportAndItsStateOnce()
{
    // Reports received by an SQLite server, one of them hidden, one deleted.
    ServerProcess sqliteServer({"--rate-limit", "0"});
    QVERIFY(sqliteServer.started());
    for (const QByteArray& report :
         {SealedReport("One @ 3GHz ( 4C / 8T )", "11.11"), SealedReport("Two @ 3GHz ( 4C / 8T )", "22.22"),
          SealedReport("Gone @ 3GHz ( 4C / 8T )")})
        QCOMPARE(Http(sqliteServer.port(), "POST", "/reports", report).status, 201);
    QCOMPARE(sqliteServer.terminate(), 0);
    // A label with bytes 128-255, as an older server took them in.
    const QByteArray bytesLabel = SealedReport("Proz\xe9ssor \xff @ 3GHz ( 4C / 8T )", "41.26");
    {
        server::SqliteStorage storage(sqliteServer.dataFolder() + "/reports.sqlite", server::Opening::Existing);
        server::NewReport report;
        report.bytes = bytesLabel.toStdString();
        report.contentKey = server::ContentKey(report.bytes);
        report.label = "Proz\xe9ssor \xff @ 3GHz ( 4C / 8T )";
        report.fpsTenths = 413;
        report.resultLine = "41.3 fps - " + report.label;
        report.encoderVersion = "x264 0.164.3095 baee400";
        QCOMPARE(storage.submit({{"192.0.2.1", 1798700000000, report}}, {0, 60000}).front().id, int64_t(4));
    }
    QCOMPARE(sqliteServer.moderate({"hide", "2"}), 0);
    QCOMPARE(sqliteServer.moderate({"delete", "3"}), 0);
    const std::string sqlite = "sqlite:" + sqliteServer.dataFolder() + "/reports.sqlite";
    const QByteArray list = List(sqlite);
    QCOMPARE(list.count('\n'), 4);

    // An empty database: the copy makes its tables when told to.
    const std::string postgres = NewPostgresDatabase();
    const Run first = Copy(sqlite, postgres, true);
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QVERIFY2(first.out.startsWith("copied 3 new report(s) with their ids, 0 under a new id"), first.out.constData());
    QCOMPARE(List(postgres), list);
    // Again: nothing changes.
    const Run second = Copy(sqlite, postgres);
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains("copied 0 new report(s) with their ids, 0 under a new id (theirs was taken); 0 were "
                                 "there and took their state, 3 were there already; 0 new deletion(s)"),
             second.out.constData());
    QCOMPARE(List(postgres), list);

    // A server on the copy: the same table, the same bytes, new ids above.
    ServerProcess postgresServer({"--database", QString::fromStdString(postgres)});
    QVERIFY(postgresServer.started());
    QVERIFY(sqliteServer.start());
    QCOMPARE(Http(postgresServer.port(), "GET", "/Results.txt").body,
             Http(sqliteServer.port(), "GET", "/Results.txt").body);
    QCOMPARE(Http(postgresServer.port(), "GET", "/reports/4").body, bytesLabel);
    QCOMPARE(Http(postgresServer.port(), "GET", "/reports/2").status, 404);
    const HttpReply newer = Http(postgresServer.port(), "POST", "/reports", SealedReport("Newer @ 3GHz ( 4C / 8T )"));
    QCOMPARE(newer.status, 201);
    QVERIFY(QJsonDocument::fromJson(newer.body).object().value("id").toInt() > 4);

    // A state changed at the source goes over with the next copy; the new
    // report stays.
    QCOMPARE(sqliteServer.moderate({"show", "2"}), 0);
    const Run third = Copy(sqlite, postgres);
    QVERIFY2(third.out.contains("1 were there and took their state, 2 were there already"), third.out.constData());
    QVERIFY(List(postgres).contains("2\tpublished\t22.2\t"));
    QVERIFY(List(postgres).contains("Newer @"));

    // And back into a new SQLite file: the same list.
    TempFolder back;
    const std::string backFile = "sqlite:" + back.file("reports.sqlite");
    const Run home = Copy(postgres, backFile, true);
    QVERIFY2(home.out.startsWith("copied 4 new report(s) with their ids"), home.out.constData());
    QCOMPARE(List(backFile), List(postgres));
}

void TestServerCopy::takenIdsGetNewOnes()
{
    // The target already took ids 1 and 2 for other reports.
    const std::string postgres = NewPostgresDatabase();
    ServerProcess target({"--database", QString::fromStdString(postgres)});
    QVERIFY(target.started());
    QCOMPARE(Http(target.port(), "POST", "/reports", SealedReport("Target one @ 3GHz ( 4C / 8T )")).status, 201);
    QCOMPARE(Http(target.port(), "POST", "/reports", SealedReport("Target two @ 3GHz ( 4C / 8T )")).status, 201);
    ServerProcess source({"--rate-limit", "0"});
    QVERIFY(source.started());
    for (const char* label : {"Source one @ 3GHz ( 4C / 8T )", "Source two @ 3GHz ( 4C / 8T )",
                              "Source three @ 3GHz ( 4C / 8T )", "Source four @ 3GHz ( 4C / 8T )"})
        QCOMPARE(Http(source.port(), "POST", "/reports", SealedReport(label)).status, 201);
    // Report 2 reached the target before, under its id there.
    QCOMPARE(Http(target.port(), "POST", "/reports", SealedReport("Source two @ 3GHz ( 4C / 8T )")).status, 201);
    QCOMPARE(source.terminate(), 0);

    const Run copy = Copy("sqlite:" + source.dataFolder() + "/reports.sqlite", postgres);
    QCOMPARE(copy.exitCode, 0);
    // 4 keeps its id; 1 and 3 (taken by the target's copy of 2) get new ones
    // above every id; 2 was there.
    QVERIFY2(copy.out.startsWith("copied 1 new report(s) with their ids, 2 under a new id (theirs was taken); 0 were "
                                 "there and took their state, 1 were there already"),
             copy.out.constData());
    const QByteArray list = List(postgres);
    QVERIFY2(list.contains("1\tpublished\t23.9\t") && list.contains("\tTarget one @") && list.contains("\tTarget two @"),
             list.constData());
    QVERIFY(list.contains("5\tpublished\t23.9\t") && list.contains("6\tpublished\t23.9\t"));
    QCOMPARE(list.count("Source two @"), 1);
    QCOMPARE(list.count('\n'), 7);
    QVERIFY(list.contains("Source one @") && list.contains("Source three @"));
    QCOMPARE(Http(target.port(), "GET", "/reports/4").body, SealedReport("Source four @ 3GHz ( 4C / 8T )"));
    QCOMPARE(Http(target.port(), "GET", "/reports/1").body, SealedReport("Target one @ 3GHz ( 4C / 8T )"));
    // The next submission does not meet a copied id.
    QCOMPARE(Http(target.port(), "POST", "/reports", SealedReport("Later @ 3GHz ( 4C / 8T )")).status, 201);
}

void TestServerCopy::deletionsGoOverAndNoIdIsGivenTwice_data()
{
    QTest::addColumn<bool>("toPostgres");
    QTest::newRow("SQLite to a new SQLite file") << false;
    QTest::newRow("SQLite to PostgreSQL") << true;
}

void TestServerCopy::deletionsGoOverAndNoIdIsGivenTwice()
{
    QFETCH(bool, toPostgres);
    // The source gave ids 1 to 3 and deleted 3, its highest.
    ServerProcess source({"--rate-limit", "0"});
    QVERIFY(source.started());
    const QByteArray gone = SealedReport("Gone @ 3GHz ( 4C / 8T )");
    for (const QByteArray& report :
         {SealedReport("One @ 3GHz ( 4C / 8T )"), SealedReport("Two @ 3GHz ( 4C / 8T )"), gone})
        QCOMPARE(Http(source.port(), "POST", "/reports", report).status, 201);
    QCOMPARE(source.moderate({"delete", "3"}), 0);
    QCOMPARE(source.terminate(), 0);

    // The target had this report before; the copy deletes it there too.
    TempFolder folder;
    const std::string target = toPostgres ? NewPostgresDatabase() : "sqlite:" + folder.file("target.sqlite");
    ServerProcess server({"--database", QString::fromStdString(target), "--rate-limit", "0"});
    QVERIFY(server.started());
    QCOMPARE(Http(server.port(), "POST", "/reports", gone).status, 201);
    const Run copy = Copy("sqlite:" + source.dataFolder() + "/reports.sqlite", target);
    QVERIFY2(copy.exitCode == 0, copy.err.constData());
    QVERIFY2(copy.out.contains("; 1 new deletion(s), 0 report(s) left out as deleted at the target"),
             copy.out.constData());
    QByteArray list = List(target);
    QVERIFY2(!list.contains("Gone @"), list.constData());
    QCOMPARE(list.count('\n'), 3);

    // Its own id 1 went with it: "One" came under a new id.
    QVERIFY2(!list.contains("\n1\t"), list.constData());
    QVERIFY(list.contains("\n2\tpublished\t") && list.contains("\n4\tpublished\t"));
    // Refused at the target, and its next id is above every id either gave.
    QCOMPARE(Http(server.port(), "POST", "/reports", gone).status, 422);
    const HttpReply next = Http(server.port(), "POST", "/reports", SealedReport("Next @ 3GHz ( 4C / 8T )"));
    QCOMPARE(next.status, 201);
    QCOMPARE(QJsonDocument::fromJson(next.body).object().value("id").toInt(), 5);
    // Again: nothing new.
    const Run again = Copy("sqlite:" + source.dataFolder() + "/reports.sqlite", target);
    QVERIFY2(again.out.contains("; 0 new deletion(s)"), again.out.constData());
}

void TestServerCopy::onlyCreateMakesTheTarget()
{
    TempFolder folder;
    ServerProcess source;
    QVERIFY(source.started());
    QCOMPARE(Http(source.port(), "POST", "/reports", SealedReport("One @ 3GHz ( 4C / 8T )")).status, 201);
    const std::string from = "sqlite:" + source.dataFolder() + "/reports.sqlite";

    // A mistyped source: an error naming it, and nothing made.
    const std::string typo = folder.file("old-reports.sqllite");
    const Run missing = Copy("sqlite:" + typo, "sqlite:" + folder.file("new.sqlite"), true);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains("there is no database " + QByteArray::fromStdString(typo)), missing.err.constData());
    QVERIFY(missing.out.isEmpty());
    QVERIFY(!std::filesystem::exists(typo));
    QVERIFY(!std::filesystem::exists(folder.file("new.sqlite")));

    // A target that is not there is made only with --create.
    const std::string target = folder.file("copy.sqlite");
    const Run refused = Copy(from, "sqlite:" + target);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("there is no database " + QByteArray::fromStdString(target)), refused.err.constData());
    // Saying how it is made.
    QVERIFY2(refused.err.contains("--create"), refused.err.constData());
    QVERIFY(!std::filesystem::exists(target));
    const std::string postgres = NewPostgresDatabase();
    const Run emptyDatabase = Copy(from, postgres);
    QCOMPARE(emptyDatabase.exitCode, 1);
    QVERIFY2(emptyDatabase.err.contains("holds no reports"), emptyDatabase.err.constData());
    QVERIFY2(emptyDatabase.err.contains("--create"), emptyDatabase.err.constData());
    // A missing source is no matter of --create.
    QVERIFY2(!missing.err.contains("--create"), missing.err.constData());
    const Run made = Copy(from, "sqlite:" + target, true);
    QVERIFY2(made.exitCode == 0 && made.out.startsWith("copied 1 new report(s)"), made.err.constData());
    QCOMPARE(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void TestServerCopy::wrongArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no --to") << QStringList{"copy", "--from", "sqlite:x"} << 2 << "copy takes --from URL and --to URL";
    QTest::newRow("--from without copy") << QStringList{"--from", "sqlite:x", "list"} << 2 << "go only with copy";
    QTest::newRow("unknown kind") << QStringList{"copy", "--from", "mysql://h/db", "--to", "sqlite:y"} << 2
                                  << "a database is sqlite:PATH or postgresql://..., not 'mysql://h/db'";
    QTest::newRow("sqlite without a path")
        << QStringList{"--database", "sqlite:", "list"} << 2 << "'sqlite:' needs the database file's path";
    QTest::newRow("empty --to") << QStringList{"copy", "--from", "sqlite:x", "--to", ""} << 2
                                << "copy takes --from URL and --to URL";
    QTest::newRow("empty --data") << QStringList{"--data", "", "list"} << 2 << "--data needs a folder, not ''";
    QTest::newRow("--create without copy") << QStringList{"--create", "list"} << 2 << "--create goes only with copy";
}

void TestServerCopy::wrongArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run run = Program(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
}

QTEST_GUILESS_MAIN(TestServerCopy)
#include "TestServerCopy.moc"
