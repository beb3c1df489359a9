// tachyra-server on SQLite when its database file is taken away under it
// (deleted, replaced by another file, its folder removed): the next
// submission is not acknowledged, the pages read from the database answer
// 503 (never from the file put in its place), the log says once what
// happened, where the reports went and what to do, the table stays served,
// and every report answered 201 before is in the place the log names. And
// the modes of the files it keeps: after a start nobody but the server's
// user reads them, whoever made them readable before; files of another user
// are refused with the command that fixes them.
#include "common/Settings.h"
#include "storage/Schema.h"
#include "storage/SqliteStorage.h"
#include "tools/ReportMaker.h"

#include "support/OtherUser.h"
#include "support/SealedReports.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

constexpr const char* Noticed = "is no longer the file this server opened";

QByteArray Report(long number)
{
    return QByteArray::fromStdString(tools::MakeNumberedReport(number, 20, VerificationKey));
}

int CountOf(const QByteArray& text, const QByteArray& part) { return static_cast<int>(text.count(part)); }

std::set<int64_t> StoredIds(const std::string& path)
{
    server::SqliteStorage storage(path);
    std::set<int64_t> ids;
    for (const server::StoredReport& report : storage.storedReports())
        ids.insert(report.id);
    return ids;
}

// A database of the first schema, as the first server made it.
void MakeFirstSchemaDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string(server::SchemaMigrations[0].sqlite) + "PRAGMA user_version = 1;";
    QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

fs::perms ModeOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::all; }

} // namespace

class TestServerDatabaseFile : public QObject {
    Q_OBJECT

private slots:
    void takenAway_data();
    void takenAway();
    void startMakesItPrivate_data();
    void startMakesItPrivate();
};

void TestServerDatabaseFile::takenAway_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("submitAtOnce"); // else the server's own look notices it
    QTest::addColumn<bool>("savedBeside");  // else it can only point into /proc
    QTest::addColumn<bool>("pagesFirst");   // pages read from the database are asked first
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
            QVERIFY2(reply.status == 503,
                     qPrintable(QString("%1 answered %2").arg(QString(page), QString::number(reply.status))));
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
    QThread::msleep(2 * 200 + 100); // two of the server's looks at the database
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

void TestServerDatabaseFile::startMakesItPrivate_data()
{
    QTest::addColumn<QString>("content"); // of reports.sqlite: "first schema", "empty"
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");      // also of the -wal and -shm an older server left
    QTest::addColumn<bool>("leftFiles");    // a -wal and a -shm are there
    QTest::addColumn<bool>("namedFile");    // --database sqlite:PATH, else --data DIR
    QTest::addColumn<QString>("otherUser"); // what belongs to another user: "", "folder", "file", "wal"
    QTest::newRow("an older server's database") << "first schema" << 0755 << 0644 << true << false << "";
    QTest::newRow("an empty file the operator made") << "empty" << 0755 << 0644 << false << false << "";
    QTest::newRow("rights of the group only") << "first schema" << 0770 << 0660 << true << false << "";
    // The folder of a named file is the operator's, as it is.
    QTest::newRow("a named file in a shared folder") << "first schema" << 0755 << 0644 << true << true << "";
    QTest::newRow("a folder of another user") << "first schema" << 0755 << 0644 << false << false << "folder";
    QTest::newRow("a database file of another user") << "first schema" << 0755 << 0644 << false << false << "file";
    QTest::newRow("a -wal of another user, named file") << "first schema" << 0755 << 0600 << true << true << "wal";
}

void TestServerDatabaseFile::startMakesItPrivate()
{
    QFETCH(QString, content);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, leftFiles);
    QFETCH(bool, namedFile);
    QFETCH(QString, otherUser);
    if (!otherUser.isEmpty() && geteuid() != 0)
        QSKIP("handing files to another user needs root");
    TempFolder top;
    const std::string folder = top.file("data");
    fs::create_directories(folder);
    const std::string database = folder + "/reports.sqlite";
    const std::vector<std::string> files{database, database + "-wal", database + "-shm"};
    if (content == "empty")
        WriteBytes(database, "");
    else
        MakeFirstSchemaDatabase(database);
    if (leftFiles) {
        WriteBytes(files[1], "");
        WriteBytes(files[2], "");
    }
    fs::permissions(folder, static_cast<fs::perms>(folderMode), fs::perm_options::replace);
    for (const std::string& file : files)
        if (fs::exists(file))
            fs::permissions(file, static_cast<fs::perms>(fileMode), fs::perm_options::replace);
    const std::string foreign = otherUser == "folder" ? folder : otherUser == "file" ? database : files[1];
    if (!otherUser.isEmpty())
        QCOMPARE(::chown(foreign.c_str(), OtherUserId, OtherUserId), 0);

    QStringList options{"--rate-limit", "0"};
    if (namedFile)
        options << "--database" << QString::fromStdString("sqlite:" + database);
    ServerProcess server(options, folder);
    if (!otherUser.isEmpty()) {
        // Refused, saying what to do, and nothing changed.
        QVERIFY(!server.started());
        QVERIFY(server.waitForExit(10000) > 0);
        const QByteArray log = server.log();
        QVERIFY2(log.contains(QByteArray::fromStdString(foreign + " belongs to the user nobody, not to root")),
                 log.constData());
        QVERIFY2(log.contains(QByteArray::fromStdString("(chown root " + foreign + "; chmod go= " + foreign + ")")),
                 log.constData());
        QCOMPARE(ModeOf(folder), static_cast<fs::perms>(folderMode));
        QCOMPARE(fs::status(foreign).permissions() & fs::perms::all,
                 static_cast<fs::perms>(foreign == folder ? folderMode : fileMode));
        return;
    }
    QVERIFY2(server.started(), server.log().constData());
    QCOMPARE(Http(server.port(), "POST", "/reports", Report(1)).status, 201);
    QCOMPARE(ModeOf(folder), namedFile ? static_cast<fs::perms>(folderMode) : fs::perms::owner_all);
    for (const std::string& file : files) {
        QVERIFY2(fs::exists(file), file.c_str());
        QCOMPARE(ModeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Filled with the reports, not left as it was.
    QCOMPARE(StoredIds(database).size(), std::size_t(1));
    QCOMPARE(server.terminate(), 0);
}

QTEST_GUILESS_MAIN(TestServerDatabaseFile)
#include "TestServerDatabaseFile.moc"
