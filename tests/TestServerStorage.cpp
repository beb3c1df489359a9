// The results server's storage, as several server processes would share it:
// the same report stored once also when two connections race, the change
// counter seen by every connection, rate-limit counts shared between them,
// moderation, the hold for review, deletions for good and ids never given
// twice, senders' addresses dropped, only the server making a database, a
// connection opened for the site's reads that changes nothing, and the
// schema's version and its migration from the first one.
#include "common/Settings.h"
#include "publish/ResultsTable.h"
#include "storage/ContentKey.h"
#include "storage/CopyCommand.h"
#include "storage/PostgresStorage.h"
#include "storage/Schema.h"
#include "storage/SqliteStorage.h"
#include "storage/StorageRules.h"
#include "tools/ReportMaker.h"

#include "support/ServerDatabase.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <chrono>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace tachyra;
using namespace tachyra::server;
using namespace tachyra::test;

namespace {

// Each call gives a connection of its own, owned by the caller; two calls with one path reach one
// database, which the tests with several connections rest on. A StorageError thrown while opening
// passes through to the test, and several tests wait for exactly that. Calling reset() on the
// result ends the connection.
std::unique_ptr<Storage> Open(const std::string& path, Opening opening = Opening::Create)
{
    // On PostgreSQL the path is no file: PostgresDatabaseFor turns it into the database to use, so
    // the tests name a database the same way in both cases. Assertions about files must therefore
    // ask ServerTestsOnPostgres() first.
    if (ServerTestsOnPostgres())
        return std::make_unique<PostgresStorage>(PostgresDatabaseFor(path), opening, std::chrono::seconds(60));
    return std::make_unique<SqliteStorage>(path, opening);
}

// Runs SQL on the database that stands for `path`; the output's rows, one a line.
std::string Sql(const std::string& path, const std::string& sql)
{
    std::string output, error;
    if (ServerTestsOnPostgres()) {
        // A statement that fails gives a warning and whatever output there was. The callers that
        // need a result compare the text returned, so the failure shows there as a difference.
        if (!RunPostgresStatement(PostgresDatabaseFor(path), sql, &error, &output))
            qWarning("%s", error.c_str());
        return output;
    }
    sqlite3* db = nullptr;
    // A plain sqlite3_open makes a missing database when it is first written to.
    // firstSchemaIsMigrated builds its old database from nothing this way, so an opening that
    // requires the file to exist would break it.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return "cannot open";
    char* message = nullptr;
    // The lambda captures nothing, as it must to become the plain function pointer sqlite3_exec
    // takes; the output text reaches it through the void pointer instead. Columns are joined with
    // a bar and a null counts as empty text: the row (7, NULL) becomes "7|". Returning anything
    // but 0 would stop the statement.
    const auto collect = [](void* into, int columns, char** values, char**) {
        auto& text = *static_cast<std::string*>(into);
        for (int i = 0; i < columns; ++i)
            text += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
        text += "\n";
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), collect, &output, &message) != SQLITE_OK)
        qWarning("%s", message);
    // After a success the message is still null, and sqlite3_free does nothing with null, so one
    // call serves both outcomes.
    sqlite3_free(message);
    sqlite3_close(db);
    // The row ends are cut from the end so that a single value can be compared as it is: a count
    // comes back as "1", not as "1" and a newline. Newlines between rows stay.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// A bytes literal of the database's dialect.
std::string BytesLiteral(const std::string& bytes)
{
    // Hex keeps quotes, line ends and bytes that are no text out of the SQL, so nothing needs
    // escaping in either dialect. The text L1 becomes X'4c31' for SQLite and '\x4c31'::bytea for
    // PostgreSQL.
    const std::string hex = QByteArray::fromStdString(bytes).toHex().toStdString();
    return ServerTestsOnPostgres() ? "'\\x" + hex + "'::bytea" : "X'" + hex + "'";
}

// A small report that is not sealed, for tests that need no real content. The bytes follow from
// the text alone, so the same text sent again has the same content key and is the same report to
// the storage. Another text also means another label, so these reports do not gather under one
// machine and meet its median.
Submission Submitted(const std::string& text, const std::string& sender = "192.0.2.1", int64_t ms = 1798700000000)
{
    NewReport report;
    report.bytes = "report " + text;
    report.contentKey = ContentKey(report.bytes);
    report.label = "CPU " + text + " ( 4C / 8T )";
    // The rate is kept in tenths of a frame per second: 239 here is the 23.9 fps of the result
    // line below. All the rates in these tests are whole tenths.
    report.fpsTenths = 239;
    report.resultLine = "23.9 fps - " + report.label;
    report.encoderVersion = "x264 0.164.3095 baee400";
    return {sender, ms, report};
}

// A submission of a real, sealed report of the label with the frame rate,
// another report at every call (its frame count differs), each from a sender
// of its own, so that each is a vote for its machine's median.
Submission Sealed(const std::string& label, int64_t fpsTenths, int64_t ms = 1798700000000)
{
    // A frame rate with two decimals, as the encoder writes it.
    static int made = 0;
    tools::ReportContent content;
    content.label = label;
    // The counter goes up here, before the sender below is made from it, so the frame count and
    // the sender change together at each call. It is shared by all tests of the run; no expected
    // value may depend on what it stands at.
    content.frames = 500 + ++made;
    // The last digit is a zero, as the rate has one decimal: 503 gives "50.30" and 10 gives
    // "1.00".
    content.fpsText = std::to_string(fpsTenths / 10) + "." + std::to_string(fpsTenths % 10) + "0";
    NewReport report;
    report.bytes = tools::MakeSealedReport(content, VerificationKey);
    // The key is taken from the finished bytes. Whatever is changed in the content has to be
    // changed before the report is made, or key and bytes no longer belong together.
    report.contentKey = ContentKey(report.bytes);
    report.label = label;
    report.fpsTenths = fpsTenths;
    report.resultLine = content.fpsText + " fps - " + label;
    report.encoderVersion = "x264 0.164.3095 baee400";
    return {"198.18." + std::to_string(made / 256 % 256) + "." + std::to_string(made % 256), ms, report};
}

// The first number is how many submissions a sender has in a window, the second the window's
// length in milliseconds. A count of 0 means no limit, so the tests of medians and holds can send
// hundreds of reports from one address.
const RateLimit NoLimit{0, 60000};

// The same from the sender given.
Submission From(const std::string& sender, const std::string& label, int64_t fpsTenths, int64_t ms, bool marked = false)
{
    // The sender is no part of the report's bytes, so replacing it leaves the content key valid.
    // Each call still makes another report: the same arguments twice give two reports, not a
    // duplicate.
    Submission submission = Sealed(label, fpsTenths, ms);
    submission.sender = sender;
    if (marked) {
        // Conditions and marks go beside the bytes and not into them. A non-empty marks text is
        // what makes the run a marked one.
        submission.report->conditions = R"({"priority":"normal"})";
        submission.report->marks = "not real-time priority";
    }
    return submission;
}

// 24 x 60 x 60 x 1000. Votes go by the day in UTC, so tests step by this much from noon; adding a
// few hundred milliseconds to noon stays on the same day.
constexpr int64_t DayMs = 86400000;
// Noon, UTC.
constexpr int64_t Noon = 1798718400000;

// Prints all eight figures of a machine, as Kept and Recounted are compared as text: a figure left
// out here would no longer be checked by any of the tests that use the two.
std::string Shown(const MachineSummary& figures)
{
    return figures.label + ": " + std::to_string(figures.reports) + " reports, median " +
           std::to_string(figures.medianTenths) + " of " + std::to_string(figures.medianOf) +
           (figures.unmarkedOnly ? " unmarked" : "") + ", latest " + std::to_string(figures.latestId) + " at " +
           std::to_string(figures.latestMs) + " " + figures.encoderVersion + "\n";
}

// Every machine's figures as the database keeps them, one a line in label order.
std::string Kept(Storage& storage)
{
    // The map puts the machines in label order, whatever order the storage lists them in.
    // Recounted builds its text from a map with the same key type, so the two texts agree line by
    // line when the figures do.
    std::map<std::string, MachineSummary> byLabel;
    for (const MachineSummary& figures : storage.machines())
        byLabel[figures.label] = figures;
    std::string text;
    for (const auto& [label, figures] : byLabel)
        text += Shown(figures);
    return text;
}

// The same, counted here from the published reports themselves.
std::string Recounted(Storage& storage)
{
    // Only published reports are read, so hidden and held ones are left out of the recount without
    // a test for them here. A machine whose last report is gone has no line at all, and the kept
    // figures must have dropped it too.
    std::map<std::string, std::vector<PublishedReport>> byLabel;
    for (const PublishedReport& report : storage.publishedReports())
        byLabel[report.label].push_back(report);
    std::string text;
    for (const auto& [label, reports] : byLabel) {
        // Each sender's vote once; the unmarked votes when there are five.
        std::vector<int64_t> all, votes, unmarked;
        // Points into the label's reports and is set by the first of them. A label gets into the
        // map with a report, so the pointer is not null when the figures are made.
        const PublishedReport* latest = nullptr;
        for (const PublishedReport& report : reports) {
            all.push_back(report.fpsTenths);
            if (report.vote)
                votes.push_back(report.fpsTenths);
            if (report.vote && !report.marked)
                unmarked.push_back(report.fpsTenths);
            // The latest time wins, and the higher id among equal times: of ids 7 and 9 received
            // in one millisecond, 9 is the latest. Written this way the result does not depend on
            // the order the reports come in.
            if (!latest || report.receivedMs > latest->receivedMs ||
                (report.receivedMs == latest->receivedMs && report.id > latest->id))
                latest = &report;
        }
        // The middle values are taken from sorted lists. With an even count the median is the mean
        // of the two in the middle, as for the votes 400 and 700, which give 550.
        std::sort(all.begin(), all.end());
        std::sort(votes.begin(), votes.end());
        std::sort(unmarked.begin(), unmarked.end());
        // Four unmarked votes and three marked ones give the median of all seven votes; a fifth
        // unmarked one changes it to the five unmarked. When there are no votes, as after the one
        // report that was a vote is hidden, all reports stand in, so that the machine still has a
        // median.
        const std::vector<int64_t>& median = unmarked.size() >= 5 ? unmarked : votes.empty() ? all : votes;
        // The values follow the order of the struct's members. The count the median is of is 0
        // when no vote is left, though a median is still shown then. The unmarked flag says that
        // marked votes were really left out: five unmarked among seven votes set it, five among
        // five do not.
        MachineSummary figures{label,
                               static_cast<int64_t>(all.size()),
                               MedianTenths(median),
                               votes.empty() ? 0 : static_cast<int64_t>(median.size()),
                               unmarked.size() >= 5 && unmarked.size() < votes.size(),
                               latest->encoderVersion,
                               latest->receivedMs,
                               latest->id};
        text += Shown(figures);
    }
    return text;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in _data
// supplies the rows for the test of the same name. Tests that need a database make it in a
// temporary folder of their own, so they can run singly and in any order; the counter in Sealed is
// all they share.
class TestServerStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void racingConnectionsStoreEachReportOnce();
    void changesAreSeenByEveryConnection();
    void rateLimitCountsAreShared();
    void schemaVersionIsKeptAndANewerOneRefused();
    void reportsFarFromTheMedianAreHeld_data();
    void reportsFarFromTheMedianAreHeld();
    void heldReportsDoNotMoveTheMedian();
    void aBatchHoldsAsOneAtATimeWould();
    void aBatchJudgesNewMachinesAsOneAtATimeWould();
    void deletedReportsStayRefusedAndIdsAreNeverGivenAgain();
    void sendersAreKeptOnlyForTheRateLimit();
    void onlyOpeningToServeMakesADatabase();
    void readingConnectionChangesNothing();
    void firstSchemaIsMigrated();
    void markedRunsStayOutOfTheMedianAndTheHold_data();
    void markedRunsStayOutOfTheMedianAndTheHold();
    void machineAndReportPagesReadThroughTheLabel();
    void machineFiguresMatchARecountAfterEveryChange();
    void machineFiguresAreCountedByTheMigration();
    void unmarkedReportsDoNotSwitchTheHoldOff();
    void oneSendersFloodMovesNoMedian_data();
    void oneSendersFloodMovesNoMedian();
    void aNewLabelsFirstReportsDoNotMakeItsFigure_data();
    void aNewLabelsFirstReportsDoNotMakeItsFigure();
    void votesKeepNoAddressAndGoAfterADay();
    void machinesAreCountedAnewByTheMigrationToVotes();
    void copiesKeepWhichReportsAreVotes();
    void labelsOfOneProcessor_data();
    void labelsOfOneProcessor();
    void processorFiguresMatchARecountAfterEveryChange();
    void processorsAreCountedByTheMigration();
};

// Runs before the first test. A skip here skips the whole class, so a machine without a PostgreSQL
// to test against reports skipped tests and not failed ones.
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
    // Each thread writes one of the two lists, and both are read after the joins, so they need no
    // lock. Each connection, too, is used by one thread while the race runs.
    std::vector<SubmitOutcome> a, b;
    std::thread one([&] {
        // One side sends the reports in fifty calls, the other all fifty in a single call, so that
        // single submissions and a batch meet over the same content keys.
        for (const Submission& submission : batch)
            a.push_back(first->submit({submission}, NoLimit).front());
    });
    std::thread two([&] { b = second->submit(batch, NoLimit); });
    one.join();
    two.join();

    QCOMPARE(first->storedReports().size(), std::size_t(50));
    int stored = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // One of the two connections must have stored the report and the other found it there.
        // Were both to count as having stored it, the sum would pass 50; the equal ids show that
        // the one that came second was told the id of the report already stored.
        stored += (a[i].status == SubmitStatus::Stored) + (b[i].status == SubmitStatus::Stored);
        QCOMPARE(a[i].id, b[i].id);
    }
    QCOMPARE(stored, 50);
    // A hundred submissions make fifty changes: the counter goes up by one for each report stored
    // and stays for a duplicate. Readers can use it to tell whether anything changed.
    QCOMPARE(second->changeCount(), int64_t(50));
}

void TestServerStorage::changesAreSeenByEveryConnection()
{
    TempFolder folder;
    auto server = Open(folder.file("reports.sqlite"));
    auto moderation = Open(folder.file("reports.sqlite"));
    // The outcomes come in the order of the submissions, so the front one belongs to "a". Report
    // "b" stays published throughout and is what the counts of 1 below are about.
    const SubmitOutcome outcome = server->submit({Submitted("a"), Submitted("b")}, NoLimit).front();
    const int64_t afterSubmit = server->changeCount();
    QCOMPARE(moderation->changeCount(), afterSubmit);

    QVERIFY(moderation->setHidden(outcome.id, true));
    QCOMPARE(server->changeCount(), afterSubmit + 1);
    QCOMPARE(server->publishedReports().size(), std::size_t(1));
    // Hidden, the report is not served to those who ask for it by its id either; storedReports
    // still lists it for moderation.
    QVERIFY(!server->publishedReportBytes(outcome.id));
    // Hiding what is hidden changes nothing.
    QVERIFY(moderation->setHidden(outcome.id, true));
    // The call answers true because the report exists, but the counter stays: a reader that goes
    // by the counter would otherwise read everything again for nothing.
    QCOMPARE(server->changeCount(), afterSubmit + 1);

    QVERIFY(moderation->setHidden(outcome.id, false));
    QCOMPARE(server->publishedReportBytes(outcome.id).value_or(""), std::string("report a"));
    QVERIFY(moderation->remove(outcome.id));
    // The sum since the submission: hidden 1, hidden again 0, shown 1, deleted 1.
    QCOMPARE(server->changeCount(), afterSubmit + 3);
    QCOMPARE(server->storedReports().size(), std::size_t(1));
    // False means that there is no such report: it was deleted already, or the id was not given.
    QVERIFY(!moderation->remove(outcome.id));
    QVERIFY(!moderation->setHidden(999, true));
    // A deleted report sent again stays refused.
    QCOMPARE(server->submit({Submitted("a")}, NoLimit).front().status, SubmitStatus::Deleted);
}

void TestServerStorage::rateLimitCountsAreShared()
{
    TempFolder folder;
    auto one = Open(folder.file("reports.sqlite"));
    auto two = Open(folder.file("reports.sqlite"));
    const RateLimit limit{3, 60000};
    // The windows are whole minutes of the clock, not sixty seconds from a sender's first
    // submission. Starting at a minute's start makes the end of the window known: start + 60000.
    const int64_t start = 1798699980000; // a minute's start
    QCOMPARE(one->submit({Submitted("1", "198.51.100.7", start)}, limit).front().status, SubmitStatus::Stored);
    Submission rejected = Submitted("2", "198.51.100.7", start + 1000);
    // A submission without a report stands for one whose content was refused before it came to the
    // storage. It must use up the sender's allowance all the same, or rejected uploads would cost
    // nothing.
    rejected.report.reset();
    QCOMPARE(two->submit({rejected}, limit).front().status, SubmitStatus::Counted);
    QCOMPARE(one->submit({Submitted("3", "198.51.100.7", start + 2000)}, limit).front().status, SubmitStatus::Stored);
    // The three counted so far came through both connections, one of them without a report. This
    // fourth comes 45 seconds into the minute and is told to wait for the rest of it, 60000 -
    // 45000 = 15000 ms.
    const SubmitOutcome refused = two->submit({Submitted("4", "198.51.100.7", start + 45000)}, limit).front();
    QCOMPARE(refused.status, SubmitStatus::RateLimited);
    QCOMPARE(refused.retryAfterMs, int64_t(15000));
    // Another sender, and the next minute, are free.
    QCOMPARE(two->submit({Submitted("5", "198.51.100.8", start + 45000)}, limit).front().status, SubmitStatus::Stored);
    // The refused report was not stored: sent again in the next minute it is stored as a new one,
    // where a trace of it would have made it a duplicate.
    QCOMPARE(one->submit({Submitted("4", "198.51.100.7", start + 60000)}, limit).front().status, SubmitStatus::Stored);
    // The clock the windows go by is the database's, here this machine's.
    const int64_t before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t database = one->clockMs();
    // The machine's clock is read before the database's, so the database's may be later by as long
    // as the query took. The second allowed the other way covers small differences in how the two
    // clocks are read and rounded.
    QVERIFY2(database >= before - 1000 && database < before + 60000, qPrintable(QString::number(database - before)));
}

void TestServerStorage::schemaVersionIsKeptAndANewerOneRefused()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    // The version is asked of the concrete class. The cast of the pointer gives null for the
    // SQLite storage and so chooses the branch; the cast of the reference after it would throw for
    // a storage of a third kind.
    const auto versionOf = [](Storage& storage) {
        if (auto* postgres = dynamic_cast<PostgresStorage*>(&storage))
            return postgres->schemaVersion();
        return dynamic_cast<SqliteStorage&>(storage).schemaVersion();
    };
    {
        // The inner block closes the connection before the next one opens, so the second opening
        // finds a database at rest, as after a restart of the server.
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
        // The two databases keep their version in different places: PostgreSQL in a table of one
        // row, SQLite in the user_version field of the file itself. The number written only has to
        // be above SchemaVersion.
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
        // The text is checked too, as StorageError is thrown for other reasons as well: a database
        // that could not be opened at all must not pass for one that was refused for its version.
        QVERIFY2(QByteArray(error.what()).contains("newer server"), error.what());
    }
}

void TestServerStorage::reportsFarFromTheMedianAreHeld_data()
{
    QTest::addColumn<QList<int>>("published"); // the label's reports before, in tenths
    QTest::addColumn<int>("fpsTenths");
    QTest::addColumn<QString>("held");              // part of the reason; "" when published
    // A quarter of 500 is 125, so the limits are 375 and 625. Both limits themselves are
    // published; 374 and 626 are the first rates held.
    const QList<int> five{490, 495, 500, 505, 510}; // median 50.0
    // With four reports a rate of 1.0 fps is published although the median is 50.0: the machine's
    // own median judges nothing before there are five reports.
    QTest::newRow("four reports: none is held") << QList<int>{500, 500, 500, 500} << 10 << "";
    QTest::newRow("five, exactly 25 % above") << five << 625 << "";
    QTest::newRow("five, just over 25 % above") << five << 626 << "25 % above the median of this machine's 5";
    QTest::newRow("five, exactly 25 % below") << five << 375 << "";
    QTest::newRow("five, just over 25 % below") << five << 374 << "25 % below";
    // (500 - 10) / 500 is 98 %. The whole sentence is compared here, with the count and the median
    // written in frames per second and not in tenths.
    QTest::newRow("five, a tenth of it") << five << 10
                                         << "98 % below the median of this machine's 5 published "
                                            "reports, 50.0 fps";
    // Sorted, these are 450, 470, 480, 500, 520 and 550, with a median of 490 and an upper limit
    // of 612.5, so 545 is well within it.
    QTest::newRow("an honest spread of 10 %") << QList<int>{450, 470, 500, 520, 550, 480} << 545 << "";
    // The sixth report is itself judged by the first five, whose median is 450: 550 is below 562.5
    // and gets in. With all six the median is (450 + 550) / 2 = 500, and 374 is below its limit of
    // 375. A row added here must have a list whose later reports pass in the same way.
    QTest::newRow("even count: the mean of the middle two") << QList<int>{450, 450, 550, 550, 450, 550} << 374
                                                            << "25 % below the median of this machine's 6 published "
                                                               "reports, 50.0 fps";
}

void TestServerStorage::reportsFarFromTheMedianAreHeld()
{
    QFETCH(QList<int>, published);
    QFETCH(int, fpsTenths);
    QFETCH(QString, held);
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    const std::string label = "Held CPU @ 3GHz ( 4C / 8T )";
    // The time goes up with each report, so the one under test is the latest. All of them are from
    // different senders and therefore all votes.
    int64_t ms = 1798700000000;
    // The reports that set the scene must be published, or the median would be another than the
    // one the row was written for.
    for (const int rate : published)
        QCOMPARE(storage->submit({Sealed(label, rate, ms++)}, NoLimit).front().status, SubmitStatus::Stored);
    // Other machines' reports do not count.
    QCOMPARE(storage->submit({Sealed("Other CPU @ 3GHz ( 4C / 8T )", 10, ms++)}, NoLimit).front().status,
             SubmitStatus::Stored);

    const SubmitOutcome outcome = storage->submit({Sealed(label, fpsTenths, ms)}, NoLimit).front();
    const std::vector<StoredReport> stored = storage->storedReports();
    // The stored reports come in id order, so the last is the one just sent. The checks below read
    // its state from the end of the list.
    QCOMPARE(stored.back().id, outcome.id);
    if (held.isEmpty()) {
        QCOMPARE(outcome.status, SubmitStatus::Stored);
        QVERIFY(stored.back().heldReason.empty());
        QCOMPARE(storage->publishedReports().size(), stored.size());
        return;
    }
    QCOMPARE(outcome.status, SubmitStatus::Held);
    QVERIFY2(QString::fromStdString(outcome.heldReason).contains(held), outcome.heldReason.c_str());
    // The sender is told the same reason that is kept with the report, so moderation sees what the
    // sender saw.
    QCOMPARE(stored.back().heldReason, outcome.heldReason);
    // Stored, but neither in the table nor served, until it is shown.
    QCOMPARE(storage->publishedReports().size(), stored.size() - 1);
    QVERIFY(!storage->publishedReportBytes(outcome.id));
    // Showing a report is also how a hold is released: the reason goes and the report is
    // published, with no separate call for it.
    QVERIFY(storage->setHidden(outcome.id, false));
    QCOMPARE(storage->publishedReports().size(), stored.size());
    QVERIFY(storage->storedReports().back().heldReason.empty());
}

void TestServerStorage::heldReportsDoNotMoveTheMedian()
{
    // Forged reports under another machine's label: after its five, each is
    // held, however many come, also within one batch.
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    const std::string label = "Victim CPU @ 3GHz ( 8C / 16T )";
    // The honest rates are 498 to 502 with a median of 500. The forged ones are from 10 to 19,
    // twice as many as the honest ones: if held reports counted, they would take the median over
    // within the batch.
    std::vector<Submission> honest, forged;
    for (int i = 0; i < 5; ++i)
        honest.push_back(Sealed(label, 498 + i, 1798700000000 + i));
    for (int i = 0; i < 10; ++i)
        forged.push_back(Sealed(label, 10 + i, 1798700001000 + i));
    for (const SubmitOutcome& outcome : storage->submit(honest, NoLimit))
        QCOMPARE(outcome.status, SubmitStatus::Stored);
    for (const SubmitOutcome& outcome : storage->submit(forged, NoLimit))
        QCOMPARE(outcome.status, SubmitStatus::Held);
    QCOMPARE(storage->publishedReports().size(), std::size_t(5));
    // A hidden report does not count towards the five.
    TempFolder other;
    auto second = Open(other.file("reports.sqlite"));
    for (int i = 0; i < 5; ++i)
        second->submit({Sealed(label, 500, 1798700000000 + i)}, NoLimit);
    // A new database gives its ids from 1, so 5 is the last of the five. Four published reports
    // are left, too few for a hold, and the rate of 1.0 fps is published.
    QVERIFY(second->setHidden(5, true));
    QCOMPARE(second->submit({Sealed(label, 10, 1798700002000)}, NoLimit).front().status, SubmitStatus::Stored);
}

void TestServerStorage::aBatchHoldsAsOneAtATimeWould()
{
    // A batch takes a label's median from the machines' table until it
    // publishes one of the label's reports, and from its rates after: the
    // same reports one at a time give the same answers. Three labels, rates
    // near 50 fps with outliers, some runs marked, in batches of 1 to 16.
    std::mt19937 random(23);
    // The seed is fixed and the numbers are taken with a plain remainder, not with a distribution
    // whose results depend on the library. A failure therefore comes back with the same reports at
    // each run.
    const std::vector<std::string> labels{"Batch A @ 3GHz ( 4C / 8T )", "Batch B @ 3GHz ( 4C / 8T )",
                                          "Batch C @ 3GHz ( 4C / 8T )"};
    std::vector<Submission> all;
    for (int i = 0; i < 160; ++i) {
        // About one report in five is an outlier between 10.0 and 99.9 fps; the others lie from
        // 45.0 to 54.9. That gives both rates that are held and rates that move the median a
        // little.
        const int rate = random() % 5 == 0 ? 100 + static_cast<int>(random() % 900)
                                           : 450 + static_cast<int>(random() % 100);
        Submission submission = Sealed(labels[random() % labels.size()], rate, 1798700000000 + i);
        if (random() % 6 == 0)
            submission.report->marks = "not real-time priority";
        all.push_back(std::move(submission));
    }
    TempFolder folder;
    auto batched = Open(folder.file("batched.sqlite"));
    std::vector<SubmitOutcome> inBatches;
    for (std::size_t at = 0; at < all.size();) {
        // The last batch is cut to what is left. An empty batch cannot come about, as the loop
        // ends when all are sent.
        const std::size_t count = std::min<std::size_t>(1 + random() % 16, all.size() - at);
        const std::vector<Submission> batch(all.begin() + static_cast<std::ptrdiff_t>(at),
                                            all.begin() + static_cast<std::ptrdiff_t>(at + count));
        for (const SubmitOutcome& outcome : batched->submit(batch, NoLimit))
            inBatches.push_back(outcome);
        at += count;
    }
    // Closes the first database before the second is filled. The two share nothing but the
    // submissions, so their answers can be compared report by report.
    batched.reset();
    auto alone = Open(folder.file("alone.sqlite"));
    int held = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SubmitOutcome outcome = alone->submit({all[i]}, NoLimit).front();
        // The reason names the count and the median that the report was judged by, so comparing
        // the text also compares these two. The first difference is shown with its position, which
        // is the same in both runs.
        QVERIFY2(outcome.status == inBatches[i].status && outcome.heldReason == inBatches[i].heldReason,
                 ("report " + std::to_string(i) + ": alone '" + outcome.heldReason + "', in a batch '" +
                  inBatches[i].heldReason + "'")
                     .c_str());
        held += outcome.status == SubmitStatus::Held;
    }
    // Guards the test itself: if a change to the rates left hardly anything to hold, equal answers
    // would prove little.
    QVERIFY2(held >= 10, std::to_string(held).c_str());
    QCOMPARE(Kept(*alone), Recounted(*alone));
}

void TestServerStorage::aBatchJudgesNewMachinesAsOneAtATimeWould()
{
    // Eighteen labels, seven of one processor at other clocks, at rates from
    // 30 to 160 fps, sent by a few senders (so that some reports are no
    // votes) over three days, with forged outliers: machines become
    // established within the batches, and a new label is judged by its
    // processor or by the ten fastest as they stand after the batch's
    // earlier reports, as it would be alone.
    std::mt19937 random(41);
    std::vector<std::pair<std::string, int>> labels;
    for (int i = 0; i < 12; ++i)
        labels.emplace_back("Judged " + std::to_string(i) + " @ 3GHz ( 4C / 8T )", 300 + 100 * i);
    // These six differ from the label "Judged 3 @ 3GHz" in the clock alone, so with it they make
    // seven labels of one processor. Their base rate of 600 is the one the loop above gives number
    // 3, 300 + 3 x 100.
    for (const char* clock : {"2.8", "2.9", "3.1", "3.2", "3.3", "3.4"})
        labels.emplace_back("Judged 3 @ " + std::string(clock) + "GHz ( 4C / 8T )", 600);
    std::vector<Submission> all;
    for (int i = 0; i < 600; ++i) {
        const auto& [label, base] = labels[random() % labels.size()];
        // One report in eight is somewhere between 5.0 and 204.9 fps. The rest stay within a tenth
        // of the label's base: for 600 that is 540 to 660.
        const int rate = random() % 8 == 0 ? 50 + static_cast<int>(random() % 2000)
                                           : base - base / 10 + static_cast<int>(random() % (base / 5 + 1));
        // Nine addresses send everything, so many reports come from a sender who has had a vote
        // for that label that day. The times are ten minutes apart with less than a second added,
        // so they go up from one report to the next, in batches as well as alone.
        all.push_back(From("198.51.100." + std::to_string(random() % 9), label, rate,
                           Noon + i * 600000 + static_cast<int64_t>(random() % 1000)));
    }
    TempFolder folder;
    auto batched = Open(folder.file("batched.sqlite"));
    std::vector<SubmitOutcome> inBatches;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t count = std::min<std::size_t>(1 + random() % 40, all.size() - at);
        for (const SubmitOutcome& outcome : batched->submit(
                 {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + count)},
                 NoLimit))
            inBatches.push_back(outcome);
        at += count;
    }
    // Checked before the connection is closed: equal answers could still hide figures that a batch
    // left wrong behind it.
    QCOMPARE(Kept(*batched), Recounted(*batched));
    batched.reset();
    auto alone = Open(folder.file("alone.sqlite"));
    std::map<std::string, int> reasons;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SubmitOutcome outcome = alone->submit({all[i]}, NoLimit).front();
        QVERIFY2(outcome.status == inBatches[i].status && outcome.heldReason == inBatches[i].heldReason,
                 ("report " + std::to_string(i) + ": alone '" + outcome.heldReason + "', in a batch '" +
                  inBatches[i].heldReason + "'")
                     .c_str());
        // A sum of 0 still makes the entry in the map, so a kind of hold that did not occur is
        // there with a count of 0 and fails the loop below. Adding to the map just when the text
        // is found would let it go unnoticed.
        for (const char* kind : {"this machine's", "of this processor", "of the ranking"})
            reasons[kind] += outcome.heldReason.find(kind) != std::string::npos;
    }
    // Each way of holding was taken.
    for (const auto& [kind, count] : reasons)
        QVERIFY2(count > 0, kind.c_str());
    QCOMPARE(Kept(*alone), Recounted(*alone));
}

void TestServerStorage::deletedReportsStayRefusedAndIdsAreNeverGivenAgain()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto server = Open(path);
    auto moderation = Open(path, Opening::Existing);
    // The ids are 1, 2 and 3, as the database is new. The calls to remove below name them as plain
    // numbers.
    for (const char* text : {"one", "two", "three"})
        server->submit({Submitted(text)}, NoLimit);
    // The highest id goes: the next report, another one, does not get it.
    QVERIFY(moderation->remove(3));
    // The highest id given is remembered apart from the reports. Taken from the rows, it would be
    // 2 now, and the next report would get the deleted one's id, so that an old link would lead to
    // another report.
    QCOMPARE(server->lastGivenId(), int64_t(3));
    const SubmitOutcome next = server->submit({Submitted("four")}, NoLimit).front();
    QCOMPARE(next.status, SubmitStatus::Stored);
    QCOMPARE(next.id, int64_t(4));
    // The deleted one is refused, by every connection, also after a restart.
    QCOMPARE(server->submit({Submitted("three")}, NoLimit).front().status, SubmitStatus::Deleted);
    QVERIFY(moderation->remove(4));
    server.reset();
    server = Open(path);
    // The refusal is kept in the database and not in the connection. It uses up no id either: the
    // next new report gets 5.
    QCOMPARE(server->submit({Submitted("four")}, NoLimit).front().status, SubmitStatus::Deleted);
    QCOMPARE(server->submit({Submitted("five")}, NoLimit).front().id, int64_t(5));
    QCOMPARE(server->deletedReports(0, 10).size(), std::size_t(2));
    // The deletions come in the order of the ids the reports had. They carry the content key,
    // which is what a report sent again is known by.
    QCOMPARE(server->deletedReports(0, 10).front().contentKey, ContentKey("report three"));

    // Taken into another database: deleted there too, refused there, and
    // its ids go on above every id given here.
    TempFolder elsewhere;
    auto target = Open(elsewhere.file("reports.sqlite"));
    target->submit({Submitted("three")}, NoLimit);
    // Here "three" has the id 1 and not 3, so the deletion has to find it by its content key.
    // "four" was not stored here at all and still counts as a deletion taken, as it is to be
    // refused from now on. The last id given, 5, goes along, and the next report gets 6.
    const CopyCounts counts = target->takeDeletions(server->deletedReports(0, 10), server->lastGivenId());
    QCOMPARE(counts.deletions, int64_t(2));
    QVERIFY(target->storedReports().empty());
    QCOMPARE(target->submit({Submitted("three")}, NoLimit).front().status, SubmitStatus::Deleted);
    QCOMPARE(target->submit({Submitted("six")}, NoLimit).front().id, int64_t(6));
    // Again: nothing new.
    QCOMPARE(target->takeDeletions(server->deletedReports(0, 10), server->lastGivenId()).deletions, int64_t(0));
    // A copied report never takes an id that was given to a deleted one.
    ArchivedReport archived{4, Submitted("seven").report.value(), 1798700000000, false, {}};
    // The id 4 is below the last one given here, so the report cannot keep it. With false it is
    // put off and counted as deferred; with true it gets the next free id, 7. A copy can thus
    // first place all the reports that keep their ids.
    QCOMPARE(target->takeReports({archived}, false).deferred, int64_t(1));
    const CopyCounts renumbered = target->takeReports({archived}, true);
    QCOMPARE(renumbered.renumbered, int64_t(1));
    QCOMPARE(target->storedReports().back().id, int64_t(7));
}

void TestServerStorage::sendersAreKeptOnlyForTheRateLimit()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto storage = Open(path);
    const RateLimit limit{3, 60000};
    const int64_t start = 1798699980000; // a minute's start
    const std::string sender = "198.51.100.77";
    QCOMPARE(storage->submit({Submitted("a", sender, start)}, limit).front().status, SubmitStatus::Stored);
    // The submission is counted under its sender while the limit needs it. The counts have a table
    // of their own, and deleting from it does not touch the reports.
    QCOMPARE(Sql(path, "SELECT count(*) FROM submission_counts"), std::string("1"));
    // Never with the report.
    const std::string columns =
        ServerTestsOnPostgres()
            ? Sql(path, "SELECT string_agg(column_name, ',') FROM information_schema.columns WHERE table_name = 'reports'")
            : Sql(path, "SELECT group_concat(name) FROM pragma_table_info('reports')");
    // Shows that the list of columns was really read. An empty list, as from a query that failed,
    // would pass the check for the missing sender without proving anything.
    QVERIFY2(columns.find("content_key") != std::string::npos, columns.c_str());
    QVERIFY2(columns.find("sender") == std::string::npos, columns.c_str());
    QCOMPARE(storage->archivedReports(0, 10).size(), std::size_t(1));

    // Within the window and the one after it the count is needed; then not.
    storage->forgetSenders(start + 119999, limit);
    QCOMPARE(Sql(path, "SELECT count(*) FROM submission_counts"), std::string("1"));
    // The minute that starts at start ends at 59999 ms, the one after it at 119999 ms; from 120000
    // on the count is not needed. The call one millisecond earlier must leave it, so the two calls
    // fix the exact moment.
    storage->forgetSenders(start + 120000, limit);
    QCOMPARE(Sql(path, "SELECT count(*) FROM submission_counts"), std::string("0"));
    // Without a limit nothing is needed.
    storage->submit({Submitted("b", sender, start)}, limit);
    // With no limit there is no window to wait for: the count goes even at the very time of the
    // submission.
    storage->forgetSenders(start, NoLimit);
    QCOMPARE(Sql(path, "SELECT count(*) FROM submission_counts"), std::string("0"));
    if (!ServerTestsOnPostgres()) {
        // Not even in the file's free pages.
        storage.reset();
        // SQLite can leave the content of deleted rows in pages that are free, where a query does
        // not see it but the file still has it. The raw bytes are searched for that reason, after
        // the connection is closed and its write-ahead log is back in the file.
        QVERIFY(QByteArray::fromStdString(ReadBytes(path)).indexOf(QByteArray::fromStdString(sender)) < 0);
    }
}

void TestServerStorage::onlyOpeningToServeMakesADatabase()
{
    TempFolder folder;
    const std::string path = folder.file("typo.sqlite");
    try {
        Open(path, Opening::Existing);
        QFAIL("a database was opened that is not there");
    } catch (const StorageError& error) {
        // The text has to say what is wrong in the terms of the database used: SQLite names the
        // path that is not there, PostgreSQL a database that is there but holds no reports.
        const QByteArray message = error.what();
        QVERIFY2(message.contains(ServerTestsOnPostgres() ? "holds no reports"
                                                          : "there is no database " + QByteArray::fromStdString(path)),
                 error.what());
    }
    if (!ServerTestsOnPostgres()) {
        QVERIFY(!std::filesystem::exists(path));
        // An empty file is no reports database either, and stays as it is.
        WriteBytes(path, "");
        // An empty file is a valid empty database to SQLite, so opening it raises no error by
        // itself. The storage has to look for its schema, and must do so before it writes
        // anything, or the size checked next would not be 0.
        QVERIFY_THROWS_EXCEPTION(StorageError, Open(path, Opening::Existing));
        QCOMPARE(std::filesystem::file_size(path), std::uintmax_t(0));
    } else {
        // There is no file to look for on PostgreSQL, so the tables of the current schema are
        // counted: a refused opening must not have made any.
        QCOMPARE(Sql(path, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"),
                 std::string("0"));
    }
    // Made, it opens.
    Open(path, Opening::Create);
    // The connection that made the database was a temporary and is closed by now, so this opening
    // depends on what was written.
    QCOMPARE(Open(path, Opening::Existing)->storedReports().size(), std::size_t(0));
}

void TestServerStorage::readingConnectionChangesNothing()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    // Nothing there: nothing made.
    QVERIFY_THROWS_EXCEPTION(StorageError, Open(path, Opening::Reading));
    if (!ServerTestsOnPostgres())
        QVERIFY(!std::filesystem::exists(path));
    else
        QCOMPARE(Sql(path, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"),
                 std::string("0"));

    auto storage = Open(path, Opening::Create);
    const int64_t id = storage->submit({Submitted("read")}, NoLimit).front().id;
    // Opened while the server's connection stays open, as when the site is read during
    // submissions.
    auto reading = Open(path, Opening::Reading);
    QCOMPARE(reading->publishedReportBytes(id).value_or(""), std::string("report read"));
    // This is the label that Submitted makes of the text "read".
    QCOMPARE(reading->machineReports("CPU read ( 4C / 8T )").size(), std::size_t(1));
    // What the server's own connection stores next, this one reads at once.
    const int64_t next = storage->submit({Submitted("next")}, NoLimit).front().id;
    QVERIFY(reading->publishedReport(next));

    // It writes nothing, whatever it is asked.
    QVERIFY_THROWS_EXCEPTION(StorageError, reading->submit({Submitted("written")}, NoLimit));
    // The report with this id exists, so an answer of false, which an unknown id gets, would be
    // wrong here. The exception comes from the connection being one for reading.
    QVERIFY_THROWS_EXCEPTION(StorageError, reading->setHidden(id, true));
    QVERIFY_THROWS_EXCEPTION(StorageError, reading->remove(id));
    // The state is read through the other connection: the two stored reports are still there and
    // the first is still shown.
    QCOMPARE(storage->storedReports().size(), std::size_t(2));
    QVERIFY(storage->publishedReport(id));

    if (!ServerTestsOnPostgres()) {
        // A reader would hold commits up, and wait for them, outside WAL mode.
        reading.reset();
        // SQLite changes a database out of WAL mode only when no other connection has it open.
        // With either of the two still open, the next statement would not answer "delete".
        storage.reset();
        QCOMPARE(Sql(path, "PRAGMA journal_mode = DELETE"), std::string("delete"));
        try {
            Open(path, Opening::Reading);
            QFAIL("a database not in WAL mode was opened for reading");
        } catch (const StorageError& error) {
            QVERIFY2(QByteArray(error.what()).contains("not in WAL mode"), error.what());
        }
    }
}

void TestServerStorage::firstSchemaIsMigrated()
{
    // A database of the first schema, as the server kept it: the key of the
    // bytes and each report's sender. Report 3 is report 1 without its last
    // CR LF, report 4 one more copy, now the same report; 5 was deleted then.
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    const std::string first = tools::MakeSealedReport({}, VerificationKey);
    tools::ReportContent otherContent;
    otherContent.label = "Other @ 3GHz ( 4C / 8T )";
    const std::string other = tools::MakeSealedReport(otherContent, VerificationKey);
    // A line end is two bytes. The cut text and the one with a line end more have other bytes than
    // the first report, but the content they cover is the same.
    const std::string cut = first.substr(0, first.size() - 2);
    // The first migration is the schema of version 1 itself, so running its SQL gives a database
    // as it was then. PostgreSQL needs the table with the version made by hand before it; for
    // SQLite the version is set at the end.
    std::string sql = SchemaMigrations[0].sqlite;
    if (ServerTestsOnPostgres())
        sql =
            std::string("CREATE TABLE schema_version(version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);") +
            SchemaMigrations[0].postgresql;
    // The key written here is the hash of all the bytes, as the first schema had it, and not
    // ContentKey. Three spellings of one report therefore have three keys and can lie side by
    // side, which the migration has to sort out.
    const auto row = [](int id, const std::string& bytes, int hidden) {
        return "INSERT INTO reports(id, content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, "
               "sender, hidden) VALUES (" +
               std::to_string(id) + ", " + BytesLiteral(Sha256(bytes)) + ", " + BytesLiteral(bytes) + ", " +
               BytesLiteral("L" + std::to_string(id)) + ", 239, " + BytesLiteral("r") + ", " + BytesLiteral("v") +
               ", 1798700000000, '203.0.113.9', " + std::to_string(hidden) + ");";
    };
    // The states differ on purpose: of the copies 1, 3 and 4 the first is shown and the last
    // hidden, so it can be seen whose state survives. Ids 3 and 4 go with the migration, yet the
    // next new report gets 5 and not 3.
    sql += row(1, first, 0) + row(2, other, 1) + row(3, cut, 0) + row(4, first + "\r\n", 1);
    if (!ServerTestsOnPostgres())
        sql += "PRAGMA user_version = 1;";
    Sql(path, sql);
    // Opening an existing database is enough to migrate it; the option to create one is not
    // needed.
    auto storage = Open(path, Opening::Existing);
    const std::vector<StoredReport> stored = storage->storedReports();
    // The first of the copies stays with its state; the others are gone.
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(stored[0].id, int64_t(1));
    QVERIFY(!stored[0].hidden);
    QCOMPARE(stored[1].id, int64_t(2));
    QVERIFY(stored[1].hidden);
    // The keys are those of the covered content now.
    NewReport again;
    // A fourth spelling of report 1, with two line ends in place of one, which was not in the old
    // database. It is recognised only if the migration replaced the old key by the key of the
    // content.
    again.bytes = cut + "\r\n\r\n";
    again.contentKey = ContentKey(again.bytes);
    const SubmitOutcome duplicate = storage->submit({{"192.0.2.1", 1798700000000, again}}, NoLimit).front();
    QCOMPARE(duplicate.status, SubmitStatus::Duplicate);
    QCOMPARE(duplicate.id, int64_t(1));
    // No id given before is given again, and the senders are gone.
    QCOMPARE(storage->submit({Submitted("new")}, NoLimit).front().id, int64_t(5));
    QVERIFY(Sql(path, ServerTestsOnPostgres()
                          ? "SELECT column_name FROM information_schema.columns WHERE column_name = 'sender' AND "
                            "table_name = 'reports'"
                          : "SELECT name FROM pragma_table_info('reports') WHERE name = 'sender'")
                .empty());
    // The column is gone from the table; this looks for the address in the file's raw bytes as
    // well, where the old rows could have left it.
    if (!ServerTestsOnPostgres()) {
        storage.reset();
        QVERIFY(QByteArray::fromStdString(ReadBytes(path)).indexOf("203.0.113.9") < 0);
    }
    // Reports from before the run conditions travelled: not known, not marked.
    storage = Open(path, Opening::Existing);
    // The old rows had no conditions or marks. Empty means that nothing is known of the run, and
    // it counts as unmarked.
    const std::optional<ReportFacts> kept = storage->publishedReport(1);
    QVERIFY(kept);
    QVERIFY(kept->conditions.empty());
    QVERIFY(kept->marks.empty());
}

void TestServerStorage::markedRunsStayOutOfTheMedianAndTheHold_data()
{
    QTest::addColumn<int>("fpsTenths");
    QTest::addColumn<QString>("held"); // part of the reason; "" when published
    // Five unmarked runs with a median of 50.0 and three marked ones at 60.0
    // after them (within 25 % of it, so published); of all eight the median
    // would be 50.8, and 62.6 within 25 % of it.
    QTest::newRow("25 % above the unmarked median") << 625 << "";
    // With the marked runs counted, the upper limit would be about 63.4 fps and 626 would be
    // published. Being held shows that the median is that of the five unmarked.
    QTest::newRow("just over it") << 626
                                  << "25 % above the median of this machine's 5 unmarked published reports, 50.0 fps";
    // The lower side tells the two apart the other way round: three quarters of 50.8 is 38.1, so
    // 375 would be held if the marked runs counted. It is published, as the limit is 37.5.
    QTest::newRow("25 % below") << 375 << "";
    QTest::newRow("just under it") << 374 << "25 % below the median of this machine's 5 unmarked";
}

void TestServerStorage::markedRunsStayOutOfTheMedianAndTheHold()
{
    QFETCH(int, fpsTenths);
    QFETCH(QString, held);
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    const std::string label = "Marked CPU @ 3GHz ( 4C / 8T )";
    int64_t ms = 1798700000000;
    for (const int rate : {490, 495, 500, 505, 510})
        QCOMPARE(storage->submit({Sealed(label, rate, ms++)}, NoLimit).front().status, SubmitStatus::Stored);
    for (int i = 0; i < 3; ++i) {
        // 600 is within a quarter of the median of 500, so the marked runs are published and can
        // have an effect. Runs that were held would prove nothing about marked ones.
        Submission marked = Sealed(label, 600, ms++);
        marked.report->conditions = R"({"priority":"normal"})";
        marked.report->marks = "not real-time priority";
        QCOMPARE(storage->submit({marked}, NoLimit).front().status, SubmitStatus::Stored);
    }
    const std::vector<PublishedReport> published = storage->publishedReports();
    QCOMPARE(std::count_if(published.begin(), published.end(), [](const PublishedReport& r) { return r.marked; }), 3);

    const SubmitOutcome outcome = storage->submit({Sealed(label, fpsTenths, ms)}, NoLimit).front();
    if (held.isEmpty()) {
        QCOMPARE(outcome.status, SubmitStatus::Stored);
        // The outcome says whether the report can be seen. A sender can be answered from it
        // without the storage being asked again.
        QVERIFY(outcome.published);
        return;
    }
    QCOMPARE(outcome.status, SubmitStatus::Held);
    QVERIFY(!outcome.published);
    QVERIFY2(QString::fromStdString(outcome.heldReason).contains(held), outcome.heldReason.c_str());
}

void TestServerStorage::machineAndReportPagesReadThroughTheLabel()
{
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    const std::string label = "Page CPU @ 3GHz ( 4C / 8T )";
    Submission first = Sealed(label, 500, 1798700000000);
    first.report->conditions = R"({"kernel":"6.1","stealPercent":2})";
    first.report->marks = "steal above 1 %";
    const int64_t firstId = storage->submit({first}, NoLimit).front().id;
    const int64_t otherId =
        storage->submit({Sealed("Other CPU @ 3GHz ( 4C / 8T )", 300, 1798700000001)}, NoLimit).front().id;
    // Two at the same moment: the higher id is the newer.
    const int64_t second = storage->submit({Sealed(label, 510, 1798700000002)}, NoLimit).front().id;
    const int64_t third = storage->submit({Sealed(label, 520, 1798700000002)}, NoLimit).front().id;
    // The latest report of the label is hidden, so the list must start with the one before it. The
    // rates lie close together and the reports are few, so none of them is held.
    const int64_t hidden = storage->submit({Sealed(label, 505, 1798700000003)}, NoLimit).front().id;
    QVERIFY(storage->setHidden(hidden, true));

    const std::vector<ReportFacts> reports = storage->machineReports(label);
    QCOMPARE(reports.size(), std::size_t(3));
    QCOMPARE(reports[0].id, third);
    QCOMPARE(reports[1].id, second);
    QCOMPARE(reports[2].id, firstId);
    QCOMPARE(reports[2].marks, std::string("steal above 1 %"));
    QCOMPARE(reports[2].fpsTenths, int64_t(500));
    // The label has to match as a whole; the beginning of one finds nothing.
    QVERIFY(storage->machineReports("Page CPU").empty());

    const std::optional<ReportFacts> facts = storage->publishedReport(firstId);
    QVERIFY(facts);
    QCOMPARE(facts->label, label);
    QCOMPARE(facts->conditions, std::string(R"({"kernel":"6.1","stealPercent":2})"));
    QCOMPARE(facts->resultLine, first.report->resultLine);
    QCOMPARE(facts->byteCount, static_cast<int64_t>(first.report->bytes.size()));
    // Asking by the id gives no facts of a hidden report, as the machine's list does not show it.
    // The page of a single report and the page of its machine thus agree.
    QVERIFY(!storage->publishedReport(hidden));
    QVERIFY(storage->publishedReport(otherId));
    // A copy takes the conditions and marks along.
    const std::vector<ArchivedReport> archived = storage->archivedReports(0, 10);
    QCOMPARE(archived.front().report.conditions, first.report->conditions);
    QCOMPARE(archived.front().report.marks, first.report->marks);
    TempFolder target;
    auto copy = Open(target.file("reports.sqlite"));
    // The target is empty, so the reports keep their ids and the first one is found under the same
    // id as in the source. Should it be missing, the default facts with their empty marks make the
    // comparison fail.
    copy->takeReports(archived, true);
    QCOMPARE(copy->publishedReport(firstId).value_or(ReportFacts{}).marks, first.report->marks);
}


void TestServerStorage::machineFiguresMatchARecountAfterEveryChange()
{
    // A seeded, bounded random run of stores (with marked runs, held ones and
    // duplicates), hides, shows (a hold's release), deletes and copies in from
    // another database; after each, the figures the database keeps match a
    // recount from the reports, and a follower of the change log that read
    // only the machines it named has the same figures.
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto storage = Open(path);
    auto source = Open(folder.file("source.sqlite"));
    std::mt19937 random(2317);
    // Gives 0 to n - 1; n must not be 0. The callers that choose from a list see to it that the
    // list is not empty.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto labelOf = [](int i) { return "Machine " + std::to_string(i) + " @ 3GHz ( 4C / 8T )"; };
    int64_t ms = 1798700000000;
    std::vector<Submission> sent;
    const auto make = [&] {
        // Five labels for all the steps, so machines gain and lose reports, go and come back.
        // Rates from 40.0 to 59.9 fps are far enough apart that some reports are held once a
        // machine's median is near one end.
        Submission submission = Sealed(labelOf(below(5)), 400 + below(200), ms);
        // Now and then two reports of one moment: the higher id is the latest.
        ms += below(3) == 0 ? 0 : 1000;
        // Four versions take turns, so that the version kept for a machine shows which report it
        // was taken from.
        submission.report->encoderVersion = "x264 0.16" + std::to_string(below(4));
        if (below(5) == 0)
            submission.report->marks = "not real-time priority";
        // Now and then one of a few senders whose later reports of the day
        // are no votes.
        if (below(3) == 0)
            submission.sender = "203.0.113." + std::to_string(below(3));
        return submission;
    };
    // With nothing stored the answer is 0, an id no report has, so that hiding or deleting finds
    // nothing and the step changes nothing.
    const auto anyId = [&](Storage& in) -> int64_t {
        const std::vector<StoredReport> stored = in.storedReports();
        return stored.empty() ? 0 : stored[static_cast<std::size_t>(below(static_cast<int>(stored.size())))].id;
    };

    std::map<std::string, MachineSummary> follower;
    // The follower starts with an empty set at the counter of the empty database, so all it knows
    // later has come through the change log.
    int64_t known = storage->changeCount();
    constexpr int Steps = 160;
    for (int step = 0; step < Steps; ++step) {
        // Of a hundred steps about 45 store, 15 hide, 15 show, 12 delete and 13 copy. Storing is
        // the most frequent, so the database does not run empty.
        const int kind = below(100);
        std::string what;
        if (kind < 45) {
            std::vector<Submission> batch;
            for (int i = 1 + below(4); i > 0; --i) {
                // About one submission in eight is sent again. It may be stored still, hidden,
                // held or deleted by then, and none of these may count it a second time.
                if (!sent.empty() && below(8) == 0)
                    batch.push_back(sent[static_cast<std::size_t>(below(static_cast<int>(sent.size())))]);
                else
                    batch.push_back(make());
                sent.push_back(batch.back());
            }
            storage->submit(batch, NoLimit);
            what = "store " + std::to_string(batch.size());
        } else if (kind < 60) {
            const int64_t id = anyId(*storage);
            storage->setHidden(id, true);
            what = "hide " + std::to_string(id);
        } else if (kind < 75) {
            const int64_t id = anyId(*storage);
            storage->setHidden(id, false);
            what = "show " + std::to_string(id);
        } else if (kind < 87) {
            const int64_t id = anyId(*storage);
            storage->remove(id);
            what = "delete " + std::to_string(id);
        } else {
            // The source gets a few reports of its own, one of ours now and
            // then, a hidden one and a deletion; then it is copied in.
            std::vector<Submission> batch;
            for (int i = 1 + below(3); i > 0; --i)
                batch.push_back(!sent.empty() && below(3) == 0
                                    ? sent[static_cast<std::size_t>(below(static_cast<int>(sent.size())))]
                                    : make());
            source->submit(batch, NoLimit);
            // The report chosen is hidden or shown at random. The copy therefore meets reports
            // that are in another state in the source than in the target.
            if (below(2) == 0)
                source->setHidden(anyId(*source), below(2) == 0);
            if (below(4) == 0)
                source->remove(anyId(*source));
            std::ostringstream out;
            // Copies reports and deletions through the same interface as the tool for it, so
            // figures have to be right also when many machines change in one go.
            CopyReports(*source, *storage, out);
            what = "copy";
        }
        const std::string kept = Kept(*storage);
        QVERIFY2(kept == Recounted(*storage), ("after step " + std::to_string(step) + " (" + what + "):\n" + kept +
                                               "-- recounted:\n" + Recounted(*storage))
                                                  .c_str());

        // Names the machines changed since the counter given, with their figures as they are now.
        // Complete means that the log still reaches back that far; otherwise a follower would have
        // to read all machines anew.
        const MachineChanges changes = storage->machineChanges(known);
        QVERIFY(changes.complete);
        // No figures for a label means that the machine has no published report left, so the
        // follower drops it. Leaving it would keep a machine that Kept does not list.
        for (const auto& [label, figures] : changes.machines) {
            if (figures)
                follower[label] = *figures;
            else
                follower.erase(label);
        }
        // The next question starts where this answer ended. A counter read separately could
        // already be past a change that the answer did not contain.
        known = changes.through;
        std::string followed;
        for (const auto& [label, figures] : follower)
            followed += Shown(figures);
        // Both texts are in label order, as the follower's map has the same key. A change that is
        // missing from the log shows here, although the figures in the database are right.
        QVERIFY2(followed == kept, ("after step " + std::to_string(step) + " (" + what + ")").c_str());
    }
    QVERIFY(!storage->machines().empty());
    QCOMPARE(known, storage->changeCount());
}

void TestServerStorage::machineFiguresAreCountedByTheMigration()
{
    // A database of the schema before the machines' figures: they are counted
    // from its reports when it is opened, hidden and held ones left out.
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    {
        auto storage = Open(path);
        int64_t ms = 1798700000000;
        for (int i = 0; i < 12; ++i) {
            // Four reports for each of three labels, too few for a hold, with the runs 0, 4 and 8
            // marked. The rates are from 480 to 557.
            Submission submission = Sealed("Old " + std::to_string(i % 3) + " @ 3GHz ( 4C / 8T )", 480 + 7 * i, ms++);
            if (i % 4 == 0)
                submission.report->marks = "not real-time priority";
            storage->submit({submission}, NoLimit);
        }
        // Leaves a hidden report in the old database, so a migration that counted all rows would
        // get one report too many for its machine.
        storage->setHidden(storage->storedReports().front().id, true);
        QCOMPARE(Kept(*storage), Recounted(*storage));
    }
    // Takes the current schema back to version 3 by removing what the later steps made. The
    // indexes go before the column, as SQLite does not drop a column that an index uses. A later
    // migration that adds a table or a column needs its counterpart here, or opening would find it
    // there already.
    Sql(path, "DROP TABLE processors; DROP TABLE machines; DROP TABLE change_log; DROP TABLE change_log_start;"
              "DROP INDEX reports_published_rates; DROP INDEX reports_published_by_time;"
              "DROP TABLE votes; DROP TABLE vote_keys; ALTER TABLE reports DROP COLUMN vote;"
              "CREATE INDEX reports_by_label_time ON reports(label, received_ms, id);");
    Sql(path, ServerTestsOnPostgres() ? "UPDATE schema_version SET version = 3" : "PRAGMA user_version = 3");
    auto storage = Open(path, Opening::Existing);
    QCOMPARE(storage->machines().size(), std::size_t(3));
    QCOMPARE(Kept(*storage), Recounted(*storage));
    // The log starts where the counter stood: a server that read the counter
    // misses nothing, and nothing before it is asked for.
    QVERIFY(storage->machineChanges(storage->changeCount()).complete);
    // The figures counted by the migration are no entries in the log: a follower starts by reading
    // all machines, and then asks from the counter on.
    QVERIFY(storage->machineChanges(storage->changeCount()).machines.empty());
}

void TestServerStorage::unmarkedReportsDoNotSwitchTheHoldOff()
{
    // Every run without real-time priority is marked. Six such honest runs,
    // then one unmarked report of another sender's: a single unmarked run
    // does not become the machine's median, so the forged ones after it are
    // held, and the honest runs after them are not.
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    const std::string label = "Marked Only @ 3.6GHz ( 6C / 12T )";
    const std::string forger = "203.0.113.66";
    int64_t ms = Noon;
    // Six senders, so six votes, all marked. With no unmarked votes the median is that of the
    // marked ones, 503.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(
            storage->submit({From("198.51.100." + std::to_string(10 + i), label, 503, ms++, true)}, NoLimit).front().status,
            SubmitStatus::Stored);
    // The upper limit is 503 x 1.25 = 628.75, so 610 is published. It is the only unmarked vote;
    // by itself it would make a median of 610, but five are needed for that, and of all seven
    // votes the median is still 503.
    QCOMPARE(storage->submit({From(forger, label, 610, ms++)}, NoLimit).front().status, SubmitStatus::Stored);
    for (const int rate : {9960, 9970, 9980, 9990}) {
        const SubmitOutcome outcome = storage->submit({From(forger, label, rate, ms++)}, NoLimit).front();
        QCOMPARE(outcome.status, SubmitStatus::Held);
        QVERIFY2(QString::fromStdString(outcome.heldReason)
                     .contains(" % above the median of this machine's 7 published reports, 50.3 fps"),
                 outcome.heldReason.c_str());
    }
    QCOMPARE(storage->machine(label).value_or(MachineSummary{}).medianTenths, int64_t(503));
    // These are 503, 502 and 501, from senders that have not sent before, and marked like the
    // first six.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            storage->submit({From("198.51.100." + std::to_string(30 + i), label, 503 - i, ms++, true)}, NoLimit).front().status,
            SubmitStatus::Stored);
    const MachineSummary figures = storage->machine(label).value_or(MachineSummary{});
    QCOMPARE(figures.medianTenths, int64_t(503));
    // Six at first, the one of 610 and the last three. The four held reports are not among them.
    QCOMPARE(figures.reports, int64_t(10));
    QCOMPARE(Kept(*storage), Recounted(*storage));
}

void TestServerStorage::oneSendersFloodMovesNoMedian_data()
{
    QTest::addColumn<QStringList>("senders"); // the forger's addresses, taken in turn
    QTest::newRow("one IPv4 address") << QStringList{"203.0.113.66"};
    // The three addresses agree in their first 64 bits, 2001:db8:7:7, and differ after them. One
    // user commonly has a whole /64, so they must count as one sender with one vote a day.
    QTest::newRow("addresses of one IPv6 /64")
        << QStringList{"2001:db8:7:7::1", "2001:db8:7:7:a:b:c:d", "2001:db8:7:7:ffff:ffff:ffff:ffff"};
}

void TestServerStorage::oneSendersFloodMovesNoMedian()
{
    // 400 reports, each 1.24 times the machine's median of the moment, over
    // four days, through two connections (two servers on one database), one
    // of them opened anew halfway. Each day the sender's first report is its
    // one vote: six honest senders outvote it, the median stays, and the
    // honest runs after the flood are published.
    QFETCH(QStringList, senders);
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto one = Open(path);
    auto two = Open(path, Opening::Existing);
    const std::string label = "Flooded @ 3.5GHz ( 8C / 16T )";
    int64_t ms = Noon;
    for (int i = 0; i < 6; ++i)
        QCOMPARE(one->submit({From("198.51.100." + std::to_string(10 + i), label, 503, ms++)}, NoLimit).front().status,
                 SubmitStatus::Stored);
    int held = 0;
    for (int i = 0; i < 400; ++i) {
        // At reports 100, 200 and 300 the next day begins, so the 400 fall on four days with a
        // hundred each. The single milliseconds in between stay far from midnight.
        if (i % 100 == 0 && i > 0)
            ms += DayMs;
        if (i == 200) {
            two.reset();
            two = Open(path, Opening::Existing);
        }
        // The reports go to the two connections in turn. A vote counted in one must be known in
        // the other, so the votes given have to be in the database and not in a server's memory;
        // the new connection at 200 asks for the same.
        Storage& server = i % 2 ? *two : *one;
        // The flood adapts: the rate is 1.24 times the median as it is now, 503 x 124 / 100 = 623,
        // just inside the limit of 628. If the median rose, the next reports would rise with it,
        // up to any figure.
        const int64_t median = server.machine(label).value_or(MachineSummary{}).medianTenths;
        const std::string sender = senders[i % senders.size()].toStdString();
        const SubmitOutcome outcome = server.submit({From(sender, label, median * 124 / 100, ms++)}, NoLimit).front();
        QVERIFY(outcome.status == SubmitStatus::Stored || outcome.status == SubmitStatus::Held);
        held += outcome.status == SubmitStatus::Held;
    }
    const MachineSummary figures = one->machine(label).value_or(MachineSummary{});
    // The votes are six times 503 and four times 623. The fifth and the sixth in order are both
    // 503, and so is the median.
    QCOMPARE(figures.medianTenths, int64_t(503));
    QCOMPARE(figures.medianOf, int64_t(10)); // six honest senders, four days of the forger's
    // The forged reports that were published count as reports of the machine, though just four of
    // them are votes. Whether some are held is left open, so the number is taken from what was
    // seen.
    QCOMPARE(figures.reports, int64_t(406 - held));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(two->submit({From("198.51.100." + std::to_string(40 + i), label, 500 + i, ms++)}, NoLimit).front().status,
                 SubmitStatus::Stored);
    QCOMPARE(one->machine(label).value_or(MachineSummary{}).medianTenths, int64_t(503));
    QCOMPARE(Kept(*one), Recounted(*one));
}

void TestServerStorage::aNewLabelsFirstReportsDoNotMakeItsFigure_data()
{
    QTest::addColumn<QString>("others");     // the machines there before
    QTest::addColumn<QString>("forgedHeld"); // part of the forged reports' reason; "" when published
    // The other label has a median of 500, and 2000 is 300 % above it. The label itself is new and
    // has no median to go by.
    QTest::newRow("another label of its processor")
        << "processor"
        << "300 % above the median of 1 other label of this processor, 50.0 fps";
    // The ten machines have medians from 1000 to 1090, so the tenth of the ranking is at 100.0
    // fps. A new label at 200.0 would come in above it on one sender's word, and is held.
    QTest::newRow("ten slower machines, nothing to compare with")
        << "slower"
        << "faster than the 10th machine of the ranking, 100.0 fps";
    // Here the tenth machine is at 300.0 fps. A rate of 200.0 does not reach the first ten, so the
    // reports are published, and the single vote has to do the work.
    QTest::newRow("ten faster machines, nothing to compare with") << "faster"
                                                                  << "";
    QTest::newRow("an empty table") << "none"
                                    << "";
}

void TestServerStorage::aNewLabelsFirstReportsDoNotMakeItsFigure()
{
    // Five reports of one sender at 200 fps on a label nobody sent before,
    // then honest runs of 50 fps from six senders: these are published, and
    // the label's figure is theirs.
    QFETCH(QString, others);
    QFETCH(QString, forgedHeld);
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    int64_t ms = Noon;
    int sender = 0;
    // Makes a machine that others can be compared with: five reports of one rate from five
    // senders. The sender number goes on from call to call, so no sender comes twice.
    const auto machine = [&](const std::string& label, int64_t rate) {
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                storage->submit({From("192.0.2." + std::to_string(++sender), label, rate, ms++)}, NoLimit).front().status,
                SubmitStatus::Stored);
    };
    // The label differs from the one under test in the clock alone, 3.41 against 3.39 GHz, so both
    // are of one processor.
    if (others == "processor")
        machine("Sample CPU @ 3.41GHz ( 4C / 8T )", 500);
    for (int i = 0; i < 10 && (others == "faster" || others == "slower"); ++i)
        machine("Other " + std::to_string(i) + " @ 3GHz ( 4C / 8T )", (others == "faster" ? 3000 : 1000) + 10 * i);

    const std::string label = "Sample CPU @ 3.39GHz ( 4C / 8T )";
    for (int i = 0; i < 5; ++i) {
        const SubmitOutcome outcome = storage->submit({From("203.0.113.66", label, 2000, ms++)}, NoLimit).front();
        QCOMPARE(outcome.status, forgedHeld.isEmpty() ? SubmitStatus::Stored : SubmitStatus::Held);
        // A part that is empty is contained in any text, so for the rows that publish the status
        // is what is checked.
        QVERIFY2(QString::fromStdString(outcome.heldReason).contains(forgedHeld), outcome.heldReason.c_str());
    }
    for (int i = 0; i < 6; ++i) {
        const SubmitOutcome outcome =
            storage->submit({From("198.51.100." + std::to_string(10 + i), label, 500, ms++)}, NoLimit).front();
        // Where the forged reports were published, the label has five reports already, all at 200
        // fps. They are one vote, too few to judge others by, so the honest runs at a quarter of
        // that rate are not held.
        QVERIFY2(outcome.status == SubmitStatus::Stored, outcome.heldReason.c_str());
    }
    // In the rows that publish, the votes are one of 2000 and six of 500, so the median is 500; in
    // the others it is the six alone.
    QCOMPARE(storage->machine(label).value_or(MachineSummary{}).medianTenths, int64_t(500));
    // Now the label's own figure holds the forger's next ones.
    QCOMPARE(storage->submit({From("203.0.113.66", label, 2000, ms + DayMs)}, NoLimit).front().status,
             SubmitStatus::Held);
    QCOMPARE(Kept(*storage), Recounted(*storage));
}

void TestServerStorage::votesKeepNoAddressAndGoAfterADay()
{
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    auto storage = Open(path);
    const std::string sender = "198.51.100.77";
    storage->submit({From(sender, "Kept @ 3GHz ( 4C / 8T )", 500, Noon)}, NoLimit);
    storage->submit({From("2001:db8:5:5::77", "Kept @ 3GHz ( 4C / 8T )", 500, Noon + 1)}, NoLimit);
    // Two senders have a vote each, and the day has one key for both.
    QCOMPARE(Sql(path, "SELECT count(*) FROM votes"), std::string("2"));
    QCOMPARE(Sql(path, "SELECT count(*) FROM vote_keys"), std::string("1"));
    // The voter is bytes on PostgreSQL and has to be made text before it can be searched. The IPv6
    // sender is looked for by its beginning, as an address may be kept shortened to its network.
    const std::string votes = Sql(path, ServerTestsOnPostgres() ? "SELECT encode(voter, 'escape') || label FROM votes"
                                                                : "SELECT voter || label FROM votes");
    QVERIFY2(votes.find("198.51.100.77") == std::string::npos && votes.find("2001:db8") == std::string::npos,
             votes.c_str());
    // Yesterday's stay (a server's clock may be a little behind), the day
    // before goes with its key.
    storage->forgetVotes(Noon + DayMs);
    QCOMPARE(Sql(path, "SELECT count(*) FROM votes"), std::string("2"));
    storage->forgetVotes(Noon + 2 * DayMs);
    QCOMPARE(Sql(path, "SELECT count(*) FROM votes"), std::string("0"));
    // A day's key goes together with the votes of that day.
    QCOMPARE(Sql(path, "SELECT count(*) FROM vote_keys"), std::string("0"));
}

void TestServerStorage::machinesAreCountedAnewByTheMigrationToVotes()
{
    // A database of the schema before votes, whose machine of six marked
    // runs at 50.3 and one unmarked at 61.0 had 61.0 for its median: every
    // report there counts as a vote, and the median is of all seven now.
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    const std::string label = "Before Votes @ 3.6GHz ( 6C / 12T )";
    {
        // Made with the current schema, where the seven reports of one sender are a single vote.
        // The SQL below replaces these figures, so what is checked later can only come from the
        // migration.
        auto storage = Open(path);
        for (int i = 0; i < 6; ++i)
            storage->submit({From("203.0.113.9", label, 503, Noon + i, true)}, NoLimit);
        storage->submit({From("203.0.113.9", label, 610, Noon + 6)}, NoLimit);
    }
    const bool postgres = ServerTestsOnPostgres();
    // Takes the schema back to version 5, in an order that SQLite accepts: the indexes first, then
    // the columns. The two indexes on published reports are made again without the vote, in each
    // database's own form. The last statement writes the figures of that time, 610 as the median
    // of one unmarked report, so a migration that left them alone would be noticed.
    Sql(path, std::string("DROP TABLE processors; DROP INDEX machines_of_processor;"
                          "DROP TABLE votes; DROP TABLE vote_keys; DROP INDEX machines_by_processor;"
                          "DROP INDEX machines_by_median; ALTER TABLE machines DROP COLUMN processor;"
                          "DROP INDEX reports_published_rates; DROP INDEX reports_published_by_time;"
                          "ALTER TABLE reports DROP COLUMN vote;"
                          "CREATE INDEX reports_published_rates ON reports(label, fps_tenths, marks) "
                          "WHERE hidden = 0 AND held = '';") +
                  (postgres ? "CREATE INDEX reports_published_by_time ON reports(label, received_ms, id) "
                              "INCLUDE (fps_tenths, encoder_version, marks) WHERE hidden = 0 AND held = '';"
                              "UPDATE schema_version SET version = 5;"
                            : "CREATE INDEX reports_published_by_time ON reports(label, received_ms, id, fps_tenths, "
                              "encoder_version, marks, hidden, held) WHERE hidden = 0 AND held = '';"
                              "PRAGMA user_version = 5;") +
                  "UPDATE machines SET median_tenths = 610, median_of = 1, unmarked_only = 1;");
    auto storage = Open(path, Opening::Existing);
    const MachineSummary figures = storage->machine(label).value_or(MachineSummary{});
    // The seven rates are six times 503 and once 610, so the median is 503. The count of 7 shows
    // that the old reports are votes one and all, though one sender sent them: who sent them is no
    // longer known for such a database.
    QCOMPARE(figures.medianTenths, int64_t(503));
    QCOMPARE(figures.medianOf, int64_t(7));
    QVERIFY(!figures.unmarkedOnly);
    QCOMPARE(Kept(*storage), Recounted(*storage));
    // Its processor is known, and its figure holds a forged report.
    QCOMPARE(Sql(path, postgres ? "SELECT encode(processor, 'escape') FROM machines" : "SELECT processor FROM machines"),
             std::string("Before Votes @ ( 6C / 12T )"));
    // The machine has its five votes from the migration, so its median of 50.3 fps judges the next
    // report, and 999.0 is far above the limit.
    QCOMPARE(storage->submit({From("198.51.100.1", label, 9990, Noon + 10)}, NoLimit).front().status, SubmitStatus::Held);
}

void TestServerStorage::copiesKeepWhichReportsAreVotes()
{
    // One sender's three reports of a day: one vote. Copied into another
    // database, the machine has the same figures there, also once the vote
    // is hidden (the others stay no votes).
    TempFolder folder;
    auto source = Open(folder.file("source.sqlite"));
    const std::string label = "Copied @ 3GHz ( 4C / 8T )";
    // The rate is also the time added, so 400 comes first and is the sender's vote; 500 and 600
    // are published without one.
    for (const int rate : {400, 500, 600})
        source->submit({From("198.51.100.5", label, rate, Noon + rate)}, NoLimit);
    source->submit({From("198.51.100.6", label, 700, Noon + 1000)}, NoLimit);
    // (400 + 700) / 2, from the two votes. With all four reports counted the median would be the
    // same 550, so the check after the vote is hidden is what tells the two apart.
    QCOMPARE(source->machine(label).value_or(MachineSummary{}).medianTenths, int64_t(550));
    TempFolder other;
    auto target = Open(other.file("reports.sqlite"));
    std::ostringstream out;
    CopyReports(*source, *target, out);
    QCOMPARE(Kept(*target), Kept(*source));
    // The target was empty, so the report has the same id there as in the source. With the vote of
    // 400 hidden, 700 is the one vote left. Had 500 moved up to be a vote, the median would be
    // 600.
    QVERIFY(target->setHidden(source->storedReports().front().id, true));
    QCOMPARE(target->machine(label).value_or(MachineSummary{}).medianTenths, int64_t(700));
    QCOMPARE(Kept(*target), Recounted(*target));
}

void TestServerStorage::labelsOfOneProcessor_data()
{
    // The second column is the label without its clock. Where both columns are equal the label has
    // no clock, and the test below takes it to mean just that.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("processor");
    QTest::newRow("the clock goes") << "Intel Core i7-2600K @ 3.41GHz ( 4C / 8T )"
                                    << "Intel Core i7-2600K @ ( 4C / 8T )";
    QTest::newRow("a whole clock") << "AMD Ryzen 9 7950X @ 4GHz ( 16C / 32T )"
                                   << "AMD Ryzen 9 7950X @ ( 16C / 32T )";
    QTest::newRow("two packages") << "2 x Xeon E5-2680 @ 2.7GHz ( 8C / 16T )"
                                  << "2 x Xeon E5-2680 @ ( 8C / 16T )";
    // The clock follows the last "@ "; an earlier @ belongs to the name and stays.
    QTest::newRow("an @ in the name") << "A@B @ 3.1GHz ( 2C / 2T )"
                                      << "A@B @ ( 2C / 2T )";
    QTest::newRow("two packages of many cores") << "2 x AMD EPYC 7763 64-Core @ 2.45GHz ( 64C / 128T )"
                                                << "2 x AMD EPYC 7763 64-Core @ ( 64C / 128T )";
    QTest::newRow("13th Gen") << "13th Gen Intel Core i7-13700H @ 4.69GHz ( 14C / 20T )"
                              << "13th Gen Intel Core i7-13700H @ ( 14C / 20T )";
    QTest::newRow("with Radeon Graphics") << "AMD Ryzen 5 5600G with Radeon Graphics @ 3.9GHz ( 6C / 12T )"
                                          << "AMD Ryzen 5 5600G with Radeon Graphics @ ( 6C / 12T )";
    QTest::newRow("w/ Radeon Graphics") << "AMD Ryzen 7 7840HS w/ Radeon 780M Graphics @ 5.12GHz ( 8C / 16T )"
                                        << "AMD Ryzen 7 7840HS w/ Radeon 780M Graphics @ ( 8C / 16T )";
    QTest::newRow("arm64") << "Ampere Altra Q80-30 @ 3GHz ( 80C / 80T )"
                           << "Ampere Altra Q80-30 @ ( 80C / 80T )";
    QTest::newRow("arm64 cores by name") << "Cortex-A76 @ 2.4GHz ( 4C / 4T )"
                                         << "Cortex-A76 @ ( 4C / 4T )";
    QTest::newRow("clock of two digits") << "Overclocked @ 10.5GHz ( 8C / 8T )"
                                         << "Overclocked @ ( 8C / 8T )";
    QTest::newRow("clock of three digits") << "Far future @ 123.45GHz ( 8C / 8T )"
                                           << "Far future @ ( 8C / 8T )";
    // Nothing but the clock is touched: the blank at the start stays, so labels that differ in it
    // are different processors.
    QTest::newRow("a leading blank") << " Intel Core i5-4590 @ 3.7GHz ( 4C / 4T )"
                                     << " Intel Core i5-4590 @ ( 4C / 4T )";
    QTest::newRow("no clock") << "CPU a ( 4C / 8T )"
                              << "CPU a ( 4C / 8T )";
    // What stands before GHz has to be a number to be a clock. Otherwise the label is left as it
    // is.
    QTest::newRow("no number for a clock") << "CPU @ fastGHz ( 4C / 8T )"
                                           << "CPU @ fastGHz ( 4C / 8T )";
}

void TestServerStorage::labelsOfOneProcessor()
{
    QFETCH(QString, label);
    QFETCH(QString, processor);
    QCOMPARE(QString::fromStdString(MachineProcessor(label.toStdString())), processor);
    // The clock is what went; a label without one has none.
    const std::string clock = LabelClock(label.toStdString());
    // Otherwise the clock is put back after the last "@ " and must give the label again: "A@B @ (
    // 2C / 2T )" with 3.1 gives "A@B @ 3.1GHz ( 2C / 2T )". The two functions thus have to agree
    // on where the clock begins and ends.
    if (label == processor)
        QVERIFY(clock.empty());
    else
        QCOMPARE(QString::fromStdString(
                     processor.toStdString().insert(processor.toStdString().rfind("@ ") + 2, clock + "GHz ")),
                 label);
}

void TestServerStorage::processorFiguresMatchARecountAfterEveryChange()
{
    // Machines of two processors at several clocks each, and one alone; a
    // seeded run of stores, hides, shows, deletes and copies. After each
    // step the processors' figures the database keeps match a recount from
    // the published reports, and a follower that reads the processors of the
    // machines the change log names has the same.
    TempFolder folder;
    auto storage = Open(folder.file("reports.sqlite"));
    auto source = Open(folder.file("source.sqlite"));
    std::mt19937 random(4711);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Three clocks of the first processor, two of the second and one of the third. 2.5 and 2.51
    // are close enough to show whether clocks are kept apart and in order.
    const char* const labels[] = {
        "AMD Ryzen 9 7945HX with Radeon Graphics @ 2.5GHz ( 16C / 32T )",
        "AMD Ryzen 9 7945HX with Radeon Graphics @ 2.51GHz ( 16C / 32T )",
        "AMD Ryzen 9 7945HX with Radeon Graphics @ 2.6GHz ( 16C / 32T )",
        "2 x Intel Xeon E5-2680 v4 @ 2.4GHz ( 14C / 28T )",
        "2 x Intel Xeon E5-2680 v4 @ 3.3GHz ( 14C / 28T )",
        "Ampere Altra Q80-30 @ 3GHz ( 80C / 80T )",
    };
    int64_t ms = 1798700000000;
    std::vector<Submission> sent;
    const auto make = [&] {
        // Each report has a sender of its own, so all of them are votes and the recount below need
        // not ask for it. A test with repeated senders would need another recount.
        Submission submission = Sealed(labels[below(6)], 300 + below(300), ms += 1000);
        if (below(4) == 0) {
            submission.report->marks = "not real-time priority";
            submission.report->conditions = R"({"priority":"normal"})";
        }
        return submission;
    };
    const auto anyId = [&](Storage& in) -> int64_t {
        const std::vector<StoredReport> stored = in.storedReports();
        return stored.empty() ? 0 : stored[static_cast<std::size_t>(below(static_cast<int>(stored.size())))].id;
    };
    // Prints all the figures that are compared; one that is left out here is not checked.
    const auto shown = [](const ProcessorSummary& p) {
        return p.processor + ": " + std::to_string(p.machines) + " machines, " + std::to_string(p.reports) +
               " reports, of " + std::to_string(p.figuresOf) + (p.unmarkedOnly ? " unmarked" : "") + " median " +
               std::to_string(p.medianTenths) + " low " + std::to_string(p.lowTenths) + " p10 " +
               std::to_string(p.p10Tenths) + " p90 " + std::to_string(p.p90Tenths) + " high " +
               std::to_string(p.highTenths) + " clocks " + p.clocks + " latest " + std::to_string(p.latestMs) + "\n";
    };
    const auto kept = [&] {
        std::map<std::string, ProcessorSummary> byName;
        for (const ProcessorSummary& figures : storage->processors())
            byName[figures.processor] = figures;
        std::string text;
        for (const auto& [name, figures] : byName)
            text += shown(figures);
        return text;
    };
    const auto recounted = [&] {
        std::map<std::string, std::vector<PublishedReport>> byProcessor;
        for (const PublishedReport& report : storage->publishedReports())
            byProcessor[MachineProcessor(report.label)].push_back(report);
        std::string text;
        for (const auto& [name, reports] : byProcessor) {
            ProcessorSummary p;
            p.processor = name;
            std::set<std::string> machines;
            std::map<std::string, int64_t> latest;
            std::vector<int64_t> all, unmarked;
            // Clocks are sorted by their number and shown by their text. Sorted as text, 10.5
            // would come before 2.5.
            std::vector<std::pair<double, std::string>> clocks;
            for (const PublishedReport& report : reports) {
                machines.insert(report.label);
                // The entry starts at 0 when a label is first met, so the first report's time
                // replaces it.
                latest[report.label] = std::max(latest[report.label], report.receivedMs);
                all.push_back(report.fpsTenths);
                if (!report.marked)
                    unmarked.push_back(report.fpsTenths);
            }
            for (const std::string& label : machines) {
                // The labels used here all have a clock between the last "@ " and GHz, which this
                // relies on. It is read from the label directly and not with LabelClock, so the
                // recount does not repeat what the storage does.
                const std::size_t at = label.rfind("@ ") + 2;
                const std::string clock = label.substr(at, label.find("GHz") - at);
                clocks.emplace_back(std::stod(clock), clock);
            }
            std::sort(clocks.begin(), clocks.end());
            for (const auto& clock : clocks)
                p.clocks += (p.clocks.empty() ? "" : " ") + clock.second;
            p.machines = static_cast<int64_t>(machines.size());
            p.reports = static_cast<int64_t>(all.size());
            // For a processor one unmarked report is enough to leave the marked ones out, while a
            // machine's median needs five unmarked votes for that. The flag is set only when there
            // really were marked reports to leave out.
            p.unmarkedOnly = !unmarked.empty() && unmarked.size() < all.size();
            std::vector<int64_t> of = unmarked.empty() ? all : unmarked;
            std::sort(of.begin(), of.end());
            const std::size_t n = of.size();
            p.figuresOf = static_cast<int64_t>(n);
            p.medianTenths = MedianTenths(of);
            p.lowTenths = of.front();
            p.highTenths = of.back();
            // The nearest rank: the smallest value with the share at or below it.
            p.p10Tenths = of[std::max<std::size_t>(1, (n * 10 + 99) / 100) - 1];
            // With 12 values the 90th percentile is (1080 + 99) / 100 = 11, so the eleventh in
            // order, and the 10th is (120 + 99) / 100 = 2, the second. Adding 99 before the
            // division rounds up, and the lower bound of 1 keeps the index from going below the
            // first.
            p.p90Tenths = of[std::max<std::size_t>(1, (n * 90 + 99) / 100) - 1];
            for (const auto& [label, ms] : latest)
                p.latestMs = std::max(p.latestMs, ms);
            text += shown(p);
        }
        return text;
    };

    std::map<std::string, ProcessorSummary> follower;
    int64_t known = storage->changeCount();
    for (int step = 0; step < 120; ++step) {
        const int kind = below(100);
        std::string what;
        if (kind < 45) {
            std::vector<Submission> batch;
            for (int i = 1 + below(4); i > 0; --i) {
                // A repeat may be of a report that was deleted or hidden since, and must leave the
                // processor's figures as they are.
                batch.push_back(!sent.empty() && below(8) == 0
                                    ? sent[static_cast<std::size_t>(below(static_cast<int>(sent.size())))]
                                    : make());
                sent.push_back(batch.back());
            }
            storage->submit(batch, NoLimit);
            what = "store";
        } else if (kind < 60) {
            storage->setHidden(anyId(*storage), true);
            what = "hide";
        } else if (kind < 75) {
            storage->setHidden(anyId(*storage), false);
            what = "show";
        } else if (kind < 87) {
            storage->remove(anyId(*storage));
            what = "delete";
        } else {
            std::vector<Submission> batch;
            for (int i = 1 + below(3); i > 0; --i)
                batch.push_back(make());
            source->submit(batch, NoLimit);
            if (below(2) == 0)
                source->setHidden(anyId(*source), below(2) == 0);
            if (below(4) == 0)
                source->remove(anyId(*source));
            std::ostringstream out;
            CopyReports(*source, *storage, out);
            what = "copy";
        }
        const std::string now = kept();
        // The recount is made again for the message, as nothing changes the database in between.
        QVERIFY2(
            now == recounted(),
            ("after step " + std::to_string(step) + " (" + what + "):\n" + now + "-- recounted:\n" + recounted()).c_str());
        // The log names machines, not processors. The follower works out the processor from each
        // label, so a change to a machine must be logged even when it is the processor's figures
        // that interest the reader.
        const MachineChanges changes = storage->machineChanges(known);
        known = changes.through;
        for (const auto& [label, figures] : changes.machines) {
            const std::string processor = MachineProcessor(label);
            // Two changed machines of one processor make it be read twice, with the same result.
            // No figures means that none of its machines has a published report, and the follower
            // drops it; a machine that is gone while others remain leaves the processor in place.
            if (const std::optional<ProcessorSummary> figures = storage->processor(processor))
                follower[processor] = *figures;
            else
                follower.erase(processor);
        }
        std::string followed;
        for (const auto& [name, figures] : follower)
            followed += shown(figures);
        QVERIFY2(followed == now, ("after step " + std::to_string(step) + " (" + what + ")").c_str());
    }
    // All three processors have reports at the end, so the comparisons were not made on an empty
    // or a one-sided table.
    QCOMPARE(storage->processors().size(), std::size_t(3));
}

void TestServerStorage::processorsAreCountedByTheMigration()
{
    // A database of the schema before the processors' figures: they are
    // counted when it is opened.
    TempFolder folder;
    const std::string path = folder.file("reports.sqlite");
    // The lines go through a set to be in a fixed order, as the storage may list the processors in
    // another one after the migration.
    const auto listed = [](Storage& storage) {
        std::set<std::string> lines;
        for (const ProcessorSummary& figures : storage.processors())
            lines.insert(figures.processor + " " + std::to_string(figures.machines) + " " +
                         std::to_string(figures.medianTenths) + " " + figures.clocks + "\n");
        std::string text;
        for (const std::string& line : lines)
            text += line;
        return text;
    };
    std::string before;
    {
        auto storage = Open(path);
        // Three reports each for "Other", "Chip" at 3.1 and "Chip" at 3.2 GHz: three machines of
        // two processors. The rates go from 400 to 488, and with three reports each no machine has
        // a median that could hold one.
        for (int i = 0; i < 9; ++i)
            storage->submit(
                {Sealed(i % 3 ? "Chip @ 3." + std::to_string(i % 3) + "GHz ( 4C / 8T )" : "Other @ 2GHz ( 2C / 2T )",
                        400 + 11 * i, 1798700000000 + i)},
                NoLimit);
        before = listed(*storage);
        QCOMPARE(storage->processors().size(), std::size_t(2));
    }
    // Removes what came with version 7, the table of processors and the index for it on the
    // machines. The machines themselves stay, with their figures, and the new table has to be
    // filled from what is there.
    Sql(path, "DROP TABLE processors; DROP INDEX machines_of_processor;");
    Sql(path, ServerTestsOnPostgres() ? "UPDATE schema_version SET version = 6" : "PRAGMA user_version = 6");
    auto storage = Open(path, Opening::Existing);
    const std::string after = listed(*storage);
    QCOMPARE(QString::fromStdString(after), QString::fromStdString(before));
    // The 2 is the number of machines, the labels at 3.1 and 3.2 GHz. The check also rules out
    // that both texts were equal because both were empty.
    QVERIFY(after.find("Chip @ ( 4C / 8T ) 2 ") != std::string::npos);
}

// The main function made here runs the tests without a Qt application object, which they do not
// need. The class is declared in a source file with Q_OBJECT, so the code moc makes for it has to
// be included after it, or linking fails.
QTEST_APPLESS_MAIN(TestServerStorage)
#include "TestServerStorage.moc"
