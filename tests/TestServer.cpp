// The real tachyra-server over HTTP, on a free port with a data folder of its
// own: submissions intact, edited, duplicate, oversized, garbage, cut off and
// rate-limited; the table and its validators; pages that answer while a
// commit waits; moderation while it runs;
// restarts, kill -9 and SIGTERM; idle connections; a port in use, a data
// folder that cannot be written and a full disk.
#include "common/Settings.h"
#include "common/VersionText.h"
#include "report/ClipReference.h"
#include "results/ResultFiles.h"
#include "site/ReceivedReport.h"
#include "site/SiteAddresses.h"
#include "storage/ContentKey.h"
#include "storage/Database.h"
#include "storage/PostgresConnection.h"
#include "tools/ReportMaker.h"
#include "ui/RowList.h"

#include "support/CliProgramFolder.h"
#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

#include <sqlite3.h>

#include <csignal>
#include <unistd.h>

#include <memory>

using namespace tachyra;
using namespace tachyra::test;
using tachyra::tools::MakeSealedReport;
using tachyra::tools::ReportContent;

namespace {

// A sealed report; the label and rate most cases here use unless told otherwise.
QByteArray Report(const std::string& label = "Core i7-4790K @ 4GHz ( 4C / 8T )", const std::string& fps = "23.87",
                  std::string_view key = VerificationKey)
{
    // The default rate of 23.87 rounds to 23.9, and many cases below look for "23.9 fps" in the
    // table, the answer or the list. Another default would have to be followed there too.
    return SealedReport(label, fps, key);
}

// An intact report whose "encoded" line counts `frames` frames.
QByteArray ReportOfFrames(int frames)
{
    // The count is set before the report is sealed, so the verification code matches it. A refusal
    // of such a report can then come from the count itself and not from a broken seal.
    ReportContent content;
    content.frames = frames;
    return QByteArray::fromStdString(MakeSealedReport(content, VerificationKey));
}

// An intact report of exactly `size` bytes (at least 3 more than a bare one):
// the encoder's version output gains lines that the code does not cover, each
// "x...x" LF becoming "x...x" CR LF.
QByteArray ReportOfSize(int size)
{
    ReportContent content;
    // The bare report is built once just to be measured: the difference to the wanted size is what
    // the loop below has to fill, to the byte.
    int missing = size - static_cast<int>(MakeSealedReport(content, VerificationKey).size());
    while (missing > 0) {
        // A full line takes 82 bytes, but only while more than 84 are missing, so that at least 3
        // remain for the last line: one "x" and CR LF. With 85 missing the lines are 82 and 3
        // bytes long; with 84 missing there is a single line of 84. A rest of 1 or 2 would leave
        // no room for an "x".
        const int line = missing > 84 ? 82 : missing;
        // The text gains one byte less than `line`, namely line - 2 times "x" and a LF. The CR
        // that the report puts before the LF makes up the difference, so `missing` goes down by
        // the full `line`.
        content.versionOutput += std::string(line - 2, 'x') + "\n";
        missing -= line;
    }
    return QByteArray::fromStdString(MakeSealedReport(content, VerificationKey));
}

HttpReply Post(const ServerProcess& server, const QByteArray& report)
{
    return Http(server.port(), "POST", "/reports", report);
}

// The same from a sender of its own at every call, for a server that trusts
// 127.0.0.1 as its proxy: each such report is a vote for its machine's median.
HttpReply PostFromAnother(const ServerProcess& server, const QByteArray& report)
{
    // Static, so the count runs on through the whole test program and not per server or per test.
    // Two calls get the same address only after 65536 senders.
    static int sender = 0;
    ++sender;
    return Http(server.port(), "POST", "/reports", report,
                {{"X-Forwarded-For",
                  "198.18." + QByteArray::number(sender / 256 % 256) + "." + QByteArray::number(sender % 256)}});
}

// Gives just the body, so a test that also needs the status or the validators calls Http itself. A
// server with nothing published gives an empty body, which the tests of refused reports rely on.
QByteArray Table(const ServerProcess& server) { return Http(server.port(), "GET", "/Results.txt").body; }

// Waits up to `ms` for the table to hold, or not hold, `text`.
bool TableTurns(const ServerProcess& server, const QByteArray& text, bool holds, int ms = 3000)
{
    // The deadline is looked at before a request and not during one, so the last request may end a
    // little after `ms`. With `ms` at 0 the table might not be asked for at all.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Asks the server anew at every turn, because the change being waited for is often made by
        // another process, the moderation command, and the running server takes it up a moment
        // later.
        if (Table(server).contains(text) == holds)
            return true;
        // The pause keeps the loop from flooding the server: the default of 3000 ms gives at most
        // about 60 requests, a wait of 1000 ms about 20.
        QThread::msleep(50);
    }
    return false;
}

// `bytes` is a copy, so the caller's report stays as it was and can serve the next case. All
// occurrences of `from` are replaced. It has to occur in the report: otherwise the result equals
// the original, and a case meant for an edited copy would send an identical one.
QByteArray Replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to) { return bytes.replace(from, to); }

// Holds the server's database against writes, as another writer would: the
// SQLite file's write lock, or on PostgreSQL a lock on the reports that
// lets only plain reads by.
class WriteLock {
public:
    // QVERIFY in a constructor just returns from it, so after a failed check the object still
    // exists without holding the lock. The caller therefore asks QTest::currentTestFailed() right
    // after making one.
    explicit WriteLock(const std::string& dataFolder)
    {
        if (ServerTestsOnPostgres()) {
            // Which of the two handles is set decides the rest of the class: waitForAWriter() and
            // release() go by the pointer and do not ask for the kind of database again.
            postgres_ =
                std::make_unique<server::PostgresConnection>(PostgresDatabaseFor(dataFolder), std::chrono::seconds(60));
            postgres_->startOperation();
            postgres_->connect();
            // EXCLUSIVE conflicts with the ROW EXCLUSIVE lock that INSERT, UPDATE and DELETE take,
            // but not with the ACCESS SHARE lock of a plain SELECT. The lock lasts as long as its
            // transaction, so the BEGIN stays open until release() rolls it back.
            postgres_->execute("BEGIN; LOCK TABLE reports IN EXCLUSIVE MODE");
        } else {
            // sqlite3_open would take a missing file for a new, empty database, so the server must
            // have made its own before. Otherwise the lock would be on a file that no submission
            // waits for.
            QVERIFY(sqlite3_open((dataFolder + "/reports.sqlite").c_str(), &sqlite_) == SQLITE_OK);
            // IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the
            // first write and hold nobody up until then. No busy timeout is set on this handle, so
            // if the server is writing at this moment the statement fails and the test with it.
            QVERIFY(sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK);
        }
    }
    // A test that leaves early through a failed check still gives the database back, so the server
    // can finish its commit and stop.
    ~WriteLock() { release(); }

    // Until a writer waits for it. SQLite shows no waiter: a while is given
    // to the submission to reach its commit.
    bool waitForAWriter()
    {
        if (!postgres_) {
            // On SQLite the answer is a plain true after the pause, not an observation. The test
            // looks afterwards whether the submission is still unanswered.
            QThread::msleep(300);
            return true;
        }
        // Looks every 20 ms for up to 20 seconds, because the submission has to be received and
        // checked before its write reaches the lock.
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(20)) {
            postgres_->startOperation();
            // A row of pg_locks that is not granted on this table is a session waiting for it,
            // here the server's write. The view shows the locks of the moment, even inside this
            // open transaction. The count comes back as text, hence the comparison with "0".
            if (postgres_->execute("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'reports'::regclass")
                    .bytes(0, 0) != "0")
                return true;
        }
        // No writer turned up in time. The caller checks the result, so the test fails here
        // instead of going on to measure pages that no commit could have delayed.
        return false;
    }
    // May run more than once: both handles are emptied on the way, so a second call, or the
    // destructor after an explicit call, finds nothing to do.
    void release()
    {
        if (postgres_) {
            postgres_->startOperation();
            // The transaction changed nothing, so rolling it back has the sole effect of dropping
            // the table lock. The waiting writer then goes on.
            postgres_->execute("ROLLBACK");
            postgres_.reset();
        }
        // sqlite3_open hands out a handle even when it fails, and that one has to be closed as
        // well. So the test is for the pointer and not for a lock that was really taken; a
        // ROLLBACK without a transaction does no harm.
        if (sqlite_) {
            sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(sqlite_);
            sqlite_ = nullptr;
        }
    }

private:
    // Empty when the tests run on SQLite. When set, its session owns the open transaction, so it
    // must live as long as the lock is wanted.
    std::unique_ptr<server::PostgresConnection> postgres_;
    // Owned by this object and closed in release(). The unique_ptr above makes the class
    // impossible to copy, so two objects cannot close the same handle.
    sqlite3* sqlite_ = nullptr;
};

} // namespace

// Qt Test finds the private slots by name and runs them in the order of their declaration,
// initTestCase() first. A slot with the suffix _data fills the table for the test of the same
// name, which then runs once per row, so the two names have to match. A test that needs a server
// starts its own with its own data, so ids, tables and rate limits begin afresh and the order of
// the tests does not matter.
class TestServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void processorsAreRankedWithTheirStanding();
    void submissions_data();
    void submissions();
    void sameReportTwiceIsStoredOnce();
    void racingDuplicatesAreStoredOnce();
    void reportOfARealRunIsAccepted();
    void keyFileSetsTheKey();
    void rateLimitAnswers429WithRetryAfter();
    void tableHasOneRowPerLabelWithItsMedian();
    void lookalikeLabelsAreOneMachine();
    void conditionalRequestsAnswer304();
    void pagesAnswerWhileACommitWaits();
    void moderationReachesARunningServer();
    void restartKeepsEverything();
    void killRightAfter201KeepsTheReport();
    void idleConnectionsDoNotHoldAGet();
    void connectionsOverTheCapAreClosed();
    void helpAndVersion();
    void brokenRequests_data();
    void brokenRequests();
    void slowRequestTimesOut();
    void sigtermFinishesRunningRequests();
    void onlyTheListedPaths_data();
    void onlyTheListedPaths();
    void browsersGetPagesAndScriptsTheirAnswers();
    void conditionsTravelWithTheReport_data();
    void conditionsTravelWithTheReport();
    void rankingPagesAgreeWithTheJson();
    void reportsAndReadmeAreServed();
    void frameRatesAtTheRangesEdgesAreAccepted_data();
    void frameRatesAtTheRangesEdgesAreAccepted();
    void duplicatesAreTheSameCoveredContent_data();
    void duplicatesAreTheSameCoveredContent();
    void readReportKeysAsTheStoredRowsAre_data();
    void readReportKeysAsTheStoredRowsAre();
    void farFromItsMachinesMedianIsHeldUntilShown();
    void oneSenderBehindAProxyDoesNotSteerTheMedian();
    void oneUnmarkedReportDoesNotSwitchTheHoldOff();
    void deletedReportStaysRefusedAndItsIdIsNotGivenAgain();
    void listEscapesWhatSendersWrote();
    void dataFolderIsPrivate();
    void onlyTheServerMakesADatabase_data();
    void onlyTheServerMakesADatabase();
    void portInUseIsAClearError();
    void unwritableDataFolderIsAClearError();
    void listReadsReadOnlyMedia_data();
    void listReadsReadOnlyMedia();
    void fullDiskAnswers503AndKeepsTheDatabase();
};

void TestServer::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so a machine without a usable PostgreSQL
    // reports the reason once and does not fail test after test. On SQLite nothing is asked.
    if (ServerTestsOnPostgres() && !PostgresUnavailableReason().empty())
        QSKIP(PostgresUnavailableReason().c_str());
}

void TestServer::submissions_data()
{
    // The values of a row are streamed in the order of these columns, and submissions() fetches
    // them by these names. Each row meets a fresh server, which is why an accepted one can expect
    // id 1 and rank 1.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer"); // the "status" field
    QTest::addColumn<QString>("reason"); // part of the reason, for rejections

    // The rows that edit a report start from this sealed one, so their verification code still
    // belongs to the text before the edit.
    const QByteArray intact = Report();
    QTest::newRow("intact") << intact << 201 << "accepted"
                            << "";
    // The seal was made for 23.87 fps and the text now says 93.87. The reason has to name the line
    // that was changed, not merely say that the code is wrong.
    QTest::newRow("edited frame rate") << Replaced(intact, "23.87 fps", "93.87 fps") << 422 << "rejected"
                                       << "edited (the \"encoded\" line differs";
    QTest::newRow("edited label") << Replaced(intact, "4790K", "4791K") << 422 << "rejected"
                                  << "machine label differs";
    // This report is whole in itself, just sealed with a key that the server does not have. The
    // answer must tell that apart from an edit.
    QTest::newRow("sealed with another key")
        << Report("Core i7-4790K @ 4GHz ( 4C / 8T )", "23.87", "AnotherKey-2026!") << 422 << "rejected"
        << "made with another key";
    // Cuts right before the verification line, so the text above it stays complete and what is
    // missing is the proof alone.
    QTest::newRow("no verification line") << intact.left(intact.indexOf("Verification Code: ")) << 422 << "rejected"
                                          << "no report (no \"Verification";
    QTest::newRow("empty") << QByteArray() << 422 << "rejected"
                           << "no report (the file is empty)";
    QByteArray garbage;
    // A fixed formula and not random bytes, so a failure can be repeated. 7919 is odd, so its
    // multiples run through all 256 byte values, each 16 times in 4096 bytes, with NUL and line
    // breaks among them. The first two bytes are 13 and 252.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256);
    QTest::newRow("binary garbage") << garbage << 422 << "rejected"
                                    << "";
    // A run's label is printable ASCII; anything else makes lookalikes,
    // reversed text or terminal controls.
    const QString notAscii = "unfit (the machine label holds a character other than printable ASCII";
    // The label is sealed with these bytes in it, so the code is right and the refusal comes from
    // the check of the characters. The same holds for the rows that follow with odd labels.
    QTest::newRow("bytes 128-255 in the label")
        << Report("Proz\xe9ssor \xff\x80 @ 3GHz ( 4C / 8T )") << 422 << "rejected" << notAscii;
    QTest::newRow("Cyrillic o in a Latin label")
        << Report("C\xd0\xbere i7-4790K @ 4GHz ( 4C / 8T )") << 422 << "rejected" << notAscii;
    QTest::newRow("zero-width space") << Report("Core\xe2\x80\x8b i7-4790K @ 4GHz ( 4C / 8T )") << 422 << "rejected"
                                      << notAscii;
    QTest::newRow("right-to-left override")
        << Report("Core i7 \xe2\x80\xae@ 4GHz ( 4C / 8T )") << 422 << "rejected" << notAscii;
    // The literal is split because a hex escape in C++ takes in all hex digits that follow it:
    // written in one piece, "\x9b31" would be read as a single number too large for a char. The
    // two pieces are joined only after the escapes are read.
    QTest::newRow("C1 control U+009B") << Report("Core i7 \xc2\x9b"
                                                 "31m @ 4GHz ( 4C / 8T )")
                                       << 422 << "rejected" << notAscii;
    // The same control as a single byte, which is not valid UTF-8. It has to be refused as well,
    // since a terminal that reads one byte per character acts on it.
    QTest::newRow("byte 0x9B") << Report("Core i7 \x9b"
                                         "31m @ 4GHz ( 4C / 8T )")
                               << 422 << "rejected" << notAscii;
    // ESC is itself ASCII, so it falls under another rule than the rows above and the reason
    // differs: a control character, not a character outside ASCII. The "[" after it ends the hex
    // escape, so this literal needs no split.
    QTest::newRow("escape") << Report("Core i7 \x1b[2J @ 4GHz ( 4C / 8T )") << 422 << "rejected"
                            << "control character";
    // The frame rate as the encoder writes it, within what a run can give.
    const QString label = "Core i7-4790K @ 4GHz ( 4C / 8T )";
    const QString notTheEncoders = "unfit (its \"encoded\" line holds no frame rate as the encoder writes one";
    // These reports are sealed with the odd text, so nothing but its form is wrong. The form
    // wanted has digits without a sign, exponent or needless leading zero, a point, and exactly
    // two decimals: "7.5" has one decimal, "7.500" three, "07.50" a leading zero, and "1,50" a
    // comma.
    for (const char* fps :
         {"-0", "-0.00", "+7.50", ".50", "7.5", "7", "1e3", "1.00e3", "07.50", "7.500", "0x10", "inf", "nan", "1,50"})
        QTest::newRow(qPrintable(QString("frame rate ") + fps))
            << Report(label.toStdString(), fps) << 422 << "rejected" << notTheEncoders;
    const QString outside = "unfit (its frame rate of ";
    // From here on the form is right and the value is not, so the reason changes from how the rate
    // is written to what a run can give.
    QTest::newRow("0 fps") << Report(label.toStdString(), "0.00") << 422 << "rejected" << outside + "0 fps is outside";
    // The range is checked on the rate rounded to tenths: 0.04 becomes 0.0 and is refused as 0
    // fps, while 0.05 becomes 0.1 and is accepted, as frameRatesAtTheRangesEdgesAreAccepted()
    // shows.
    QTest::newRow("rounds to 0 fps") << Report(label.toStdString(), "0.04") << 422 << "rejected" << outside + "0 fps";
    // The upper edge by the same rounding: 1000.05 becomes 1000.1 and is over, while 1000.04
    // becomes 1000 and still passes.
    QTest::newRow("above 1000 fps") << Report(label.toStdString(), "1000.05") << 422 << "rejected"
                                    << outside + "1000.1 fps is outside what a run can give (0.1 to 1000 fps)";
    // For the very large rates just the start of the reason is compared, which leaves open how
    // such a number is printed.
    QTest::newRow("10,000,000 fps") << Report(label.toStdString(), "10000000.00") << 422 << "rejected" << outside;
    QTest::newRow("1e12 fps") << Report(label.toStdString(), "1000000000000.00") << 422 << "rejected" << outside;
    // The whole clip's 500 frames, as the encoder counts them: an encode
    // stopped early (SIGINT) or of other frames is no result.
    QTest::newRow("the clip's 500 frames") << ReportOfFrames(500) << 201 << "accepted"
                                           << "";
    const QString counts = "unfit (its \"encoded\" line counts ";
    const QString ofTheClip = " frames, and the reference clip has 500: a result is the frame rate of the whole clip";
    // 499 and 501 stand right beside the wanted 500, so a check for "at least" or "at most" would
    // let one of them through. 0 and 999999 try the far ends.
    for (const int frames : {0, 1, 300, 499, 501, 999999})
        QTest::newRow(qPrintable(QString("encoded %1 frames").arg(frames)))
            << ReportOfFrames(frames) << 422 << "rejected" << counts + QString::number(frames) + ofTheClip;
    // A negative count fails earlier than the others, at the form of the number, so it has a
    // reason of its own and not the one about the clip's 500 frames.
    QTest::newRow("encoded -5 frames") << ReportOfFrames(-5) << 422 << "rejected"
                                       << "unfit (its \"encoded\" line holds no frame count as the encoder writes one)";
    // The length of 15 is given because a QByteArray made from a plain literal would end at the
    // NUL: 13 characters of text, the NUL and the "x". The changed line is not covered by the
    // code, so the report is still intact, and its bytes have to come back with the NUL in them.
    QTest::newRow("NUL inside the encoder's output")
        << Report("NUL CPU @ 3GHz ( 4C / 8T )").replace("using SAR=1/1", QByteArray("using SAR=1/1\0x", 15)) << 201
        << "accepted"
        << "";
    // Markup is printable ASCII and so is accepted and stored as it is. Making it harmless is the
    // task of the pages, which reportsAndReadmeAreServed() checks.
    QTest::newRow("markup and quotes in the label")
        << Report("<b>Bold</b> & \"Quoted\" 'CPU' @ 3GHz ( 4C / 8T )") << 201 << "accepted"
        << "";
    // The label ends with the right counts, but the ")" of "(ES)" comes before the last one. A
    // label may hold just the one that closes it.
    QTest::newRow("label with a second \")\"") << Report("CPU (ES) @ 3GHz ( 4C / 8T )") << 422 << "rejected"
                                               << "unfit (the machine label does not end with its only";
    QTest::newRow("label with a line break inside") << Report("CPU\nX @ 3GHz ( 4C / 8T )") << 422 << "rejected"
                                                    << "control character";
    // Only what a run writes: lookalikes of a run's label are no machine.
    QTest::newRow("label \"()\"") << Report("()") << 422 << "rejected"
                                  << "unfit (the machine label has no \"@\"";
    QTest::newRow("label \")\"") << Report(")") << 422 << "rejected"
                                 << "unfit (the machine label has no \"@\"";
    // The two blanks stand inside the name. A single leading blank, as in a row further down, is
    // accepted.
    QTest::newRow("label with two blanks in its name") << Report("Core  i7-4790K @ 4GHz ( 4C / 8T )") << 422 << "rejected"
                                                       << "holds two blanks in a row";
    // A run writes this clock as "4GHz". Other spellings of the same number are refused, or one
    // machine could appear under several labels.
    QTest::newRow("label with a clock no run writes")
        << Report("Core i7-4790K @ 4.00GHz ( 4C / 8T )") << 422 << "rejected"
        << "clock is not written as a run";
    // The same rule for the core and thread counts: "4C" is accepted, "04C" is not.
    QTest::newRow("label with counts no run writes") << Report("Core i7-4790K @ 4GHz ( 04C / 8T )") << 422 << "rejected"
                                                     << "counts are not written as a run";
    QTest::newRow("label of a name with a leading blank")
        << Report(" Intel Pentium 4 @ 3GHz ( 1C / 2T )") << 201 << "accepted"
        << "";
    QTest::newRow("label of two processors") << Report("2 x Xeon E5-2670 @ 2.6GHz ( 8C / 16T )") << 201 << "accepted"
                                             << "";
    // Checks the helper before the two rows that depend on it. If its size were one byte off, the
    // rows at and over the cap would both lie on the same side of it.
    QCOMPARE(ReportOfSize(64 * 1024).size(), 64 * 1024);
    QTest::newRow("at the size cap") << ReportOfSize(64 * 1024) << 201 << "accepted"
                                     << "";
    // 65537 bytes. Such a report has an intact seal, so the answer 413 comes from its size alone.
    QTest::newRow("one byte over the cap") << ReportOfSize(64 * 1024 + 1) << 413 << "too large"
                                           << "";
    // An intact report follows the 10 MB, but the size is judged first, so the answer is 413 and
    // not a reason about the content.
    QTest::newRow("a 10 MB line") << QByteArray(10 * 1024 * 1024, 'x') + intact << 413 << "too large"
                                  << "";
}

void TestServer::submissions()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, reason);
    ServerProcess server;
    QVERIFY(server.started());

    const HttpReply reply = Post(server, body);
    QCOMPARE(reply.status, status);
    // Holds for every row, so a submitting program can read accepted, rejected and oversized
    // answers with one JSON parser.
    QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject json = JsonOf(reply);
    QCOMPARE(json.value("status").toString(), answer);
    // An empty `reason` is contained in any text, so rows without one pass this check whatever the
    // answer says, also when it has no reason at all.
    QVERIFY2(json.value("reason").toString().contains(reason), qPrintable(json.value("reason").toString()));

    // Asks the command line about the same data folder while the server runs, so what is stored is
    // seen independently of what the server publishes.
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    const QByteArray table = Table(server);
    if (status == 201) {
        QCOMPARE(json.value("id").toInt(), 1);
        QCOMPARE(json.value("rank").toInt(), 1);
        QCOMPARE(json.value("rows").toInt(), 1);
        QCOMPARE(reply.headers.value("location"), QByteArray("/reports/1"));
        // The table's one row holds the label byte for byte.
        const std::string label = body.left(body.indexOf("\r\n")).toStdString();
        // A row ends with CR LF, so one such pair means one row. A label that smuggled in a line
        // break would make two.
        QCOMPARE(table.count("\r\n"), 1);
        // The last two bytes are the row's CR LF, which must not reach the function that splits
        // the row.
        QCOMPARE(TakeApartTableRow(table.left(table.size() - 2).toStdString()).label, label);
        // All accepted rows of the table keep the default rate of 23.87, which rounds to 23.9, so
        // the text can be fixed here.
        QVERIFY(json.value("result").toString().startsWith("23.9 fps - "));
        // The server keeps the bytes as they came, with the NUL, the padding and the line ends,
        // and does not rebuild the report from the parts it understood.
        QCOMPARE(Http(server.port(), "GET", "/reports/1").body, body);
    } else {
        // Nothing stored, nothing published.
        QCOMPARE(list.count('\n'), 1);
        // With nothing published the table is empty, without a heading or a line end. The list, in
        // contrast, has its heading line even then, hence the count of 1 above.
        QCOMPARE(table, QByteArray());
    }
}

void TestServer::sameReportTwiceIsStoredOnce()
{
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray report = Report();
    const HttpReply first = Post(server, report);
    const HttpReply second = Post(server, report);
    QCOMPARE(first.status, 201);
    // 200 and not 201: nothing was created, yet the sender is not told of an error, so a program
    // that sends again after a lost answer ends well.
    QCOMPARE(second.status, 200);
    QCOMPARE(JsonOf(second).value("status").toString(), QString("duplicate"));
    QCOMPARE(JsonOf(second).value("id").toInt(), JsonOf(first).value("id").toInt());
    QVERIFY(Table(server).contains(" 1 report, "));
}

void TestServer::racingDuplicatesAreStoredOnce()
{
    ServerProcess server;
    QVERIFY(server.started());
    // The bytes are built once and shared, so the sixteen connections send exactly the same
    // report. The race is between the look for an existing report and the storing of a new one.
    const QByteArray request = RequestBytes("POST", "/reports", Report());
    int accepted = 0, duplicates = 0;
    QSet<int> ids;
    for (const HttpReply& reply : SendAtOnce({server.port()}, request, 16)) {
        // The comparisons count as 0 or 1. An answer with any other status raises neither sum, so
        // the two checks of 1 and 15 also prove that all sixteen were answered.
        accepted += reply.status == 201;
        duplicates += reply.status == 200;
        ids.insert(JsonOf(reply).value("id").toInt());
    }
    QCOMPARE(accepted, 1);
    QCOMPARE(duplicates, 15);
    // The fifteen duplicates name the id of the one stored report. A duplicate answered before the
    // id was known would add a second value to the set.
    QCOMPARE(ids.size(), 1);
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    // The heading line and one report.
    QCOMPARE(list.count('\n'), 2);
}

void TestServer::reportOfARealRunIsAccepted()
{
    // A report as tachyra-cli saves it after a run with the fake encoder.
    CliProgramFolder program;
    QVERIFY(program.ready());
    // The fake encoder's rate is set through the environment, so the run takes no real encoding
    // time. The report itself is written by the program and not by the test's own report maker.
    const ProgramOutcome run = program.run("tachyra-cli", {}, {"FAKE_X264_FPS=41.26"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const std::string reportPath = program.reportPath();
    QVERIFY(!reportPath.empty());
    const QByteArray report = QByteArray::fromStdString(ReadBytes(reportPath));

    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply reply = Post(server, report);
    QCOMPARE(reply.status, 201);
    // The program writes its own result line into this file. Comparing it with the server's answer
    // shows that both round and format the rate alike; trimmed() takes away the line end that the
    // answer does not have.
    const QByteArray resultLine = QByteArray::fromStdString(ReadBytes(program.folder.file("x264/Result.txt"))).trimmed();
    QCOMPARE(JsonOf(reply).value("result").toString().toUtf8(), resultLine);
}

void TestServer::keyFileSetsTheKey()
{
    TempFolder folder;
    // The file ends with a line break, as an editor leaves it, and the reports are sealed without
    // one. The server must not count it as part of the key.
    WriteBytes(folder.file("key"), "AnotherKey-2026!\n");
    ServerProcess server({"--key-file", QString::fromStdString(folder.file("key"))});
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report("A @ 3GHz ( 4C / 8T )", "20.00", "AnotherKey-2026!")).status, 201);
    // Sealed with the built-in key. The file replaces that key and does not add a second one, so
    // this report is refused now.
    QCOMPARE(Post(server, Report("B @ 3GHz ( 4C / 8T )")).status, 422);

    WriteBytes(folder.file("short"), "short\n");
    // The key in this file is 5 characters long. The server has to end with an error before it
    // listens, since with a fallback to the built-in key the operator would not notice the
    // mistake.
    ServerProcess refused({"--key-file", QString::fromStdString(folder.file("short"))});
    QVERIFY(!refused.started());
    QVERIFY(refused.waitForExit(5000) > 0);
    QVERIFY(refused.log().contains("16 characters"));
}

void TestServer::rateLimitAnswers429WithRetryAfter()
{
    ServerProcess server;
    QVERIFY(server.started());
    // 30 a minute, rejected ones count too; the 31st is refused and not stored.
    // All of them in one minute's window, however slow the machine is today.
    AwaitRateWindowWithRoom(30000);
    for (int i = 0; i < 29; ++i)
        QCOMPARE(Post(server, "not a report").status, 422);
    // The 30th report of the minute. It is accepted although 29 rejected ones came before it, so
    // the limit lies exactly at 30.
    QCOMPARE(Post(server, Report("A @ 3GHz ( 4C / 8T )")).status, 201);
    // An intact report on purpose: its refusal can come from the limit alone.
    const HttpReply refused = Post(server, Report("B @ 3GHz ( 4C / 8T )"));
    QCOMPARE(refused.status, 429);
    QCOMPARE(JsonOf(refused).value("status").toString(), QString("rate limited"));
    // toInt() gives 0 for a missing or unreadable header, which the lower bound of 1 catches. The
    // upper bound is the length of the window, a minute.
    const int retryAfter = refused.headers.value("retry-after").toInt();
    QVERIFY(retryAfter >= 1 && retryAfter <= 60);
    QVERIFY(!Table(server).contains("B @ 3GHz"));
    // Reading is not limited.
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").status, 200);
}

void TestServer::tableHasOneRowPerLabelWithItsMedian()
{
    // Each report from a sender of its own: one sender counts once a day.
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    const std::string slow = "Slow @ 2GHz ( 2C / 2T )", middle = "Middle @ 3GHz ( 4C / 8T )",
                      fast = "Fast @ 5GHz ( 16C / 32T )";
    // Frame rates as the encoder prints them; the result lines round to one decimal.
    for (const char* fps : {"9.51", "9.46"})
        QCOMPARE(PostFromAnother(server, Report(slow, fps)).status, 201); // 9.5 and 9.5
    // An even count has no middle report, so the median is the mean of the two in the middle and
    // is then rounded.
    for (const char* fps : {"10.11", "10.22"})
        QCOMPARE(PostFromAnother(server, Report(middle, fps)).status, 201); // 10.1 and 10.2: median 10.15 goes to 10.2
    // Sent out of order, so a table that showed the first, the last or the mean (116.6) in place
    // of the median of 100.0 would be noticed.
    for (const char* fps : {"150.00", "100.04", "99.90"})
        QCOMPARE(PostFromAnother(server, Report(fast, fps)).status, 201); // the middle of 99.9, 100, 150

    const HttpReply reply = Http(server.port(), "GET", "/Results.txt");
    QCOMPARE(reply.headers.value("content-type"), QByteArray("text/plain"));
    // Three rows that each end with a line break split into four parts, the last one empty.
    const QList<QByteArray> lines = reply.body.split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(reply.body.endsWith("\r\n"));
    // The rates are padded to the width of the fastest one: 10.2 appears as "010.2" and 9.5 as
    // "009.5". So a plain sort of the text gives the order of the rates.
    QVERIFY(lines[0].startsWith("100.0 fps - " + QByteArray::fromStdString(fast) +
                                " 3 reports, x264 0.164.3095 baee400, latest "));
    QVERIFY(lines[1].startsWith("010.2 fps - " + QByteArray::fromStdString(middle) + " 2 reports, "));
    QVERIFY(lines[2].startsWith("009.5 fps - " + QByteArray::fromStdString(slow) + " 2 reports, "));

    // The program's own list: the fastest row last, whatever the digit counts.
    TempFolder folder;
    WriteBytes(folder.file("Results.txt"), reply.body.toStdString());
    RowList listBox1;
    listBox1.loadFromFile(folder.file("Results.txt"));
    QCOMPARE(TakeApartTableRow(listBox1.row(2)).label, fast);
    QCOMPARE(TakeApartTableRow(listBox1.row(0)).label, slow);

    // The rank of a new submission: where its label now stands.
    const QJsonObject second = JsonOf(Post(server, Report("Second @ 4GHz ( 8C / 16T )", "55.55")));
    // 55.55 lies between the 100.0 of Fast and the 10.2 of Middle, so the new label comes second
    // of now four rows.
    QCOMPARE(second.value("rank").toInt(), 2);
    QCOMPARE(second.value("rows").toInt(), 4);

    // --rows: only the fastest.
    server.terminate();
    // Starts on the first server's data folder, which is why that one is stopped before. The
    // option limits what is published; the four labels are still stored.
    ServerProcess few({"--rows", "2"}, server.dataFolder());
    QVERIFY(few.started());
    QCOMPARE(Table(few).count("\r\n"), 2);
    QVERIFY(Table(few).startsWith("100.0 fps - Fast"));
}

void TestServer::lookalikeLabelsAreOneMachine()
{
    // Labels that differ only in case and blanks are one machine: its row,
    // with every report, under the label it came with first. Each report from
    // a sender of its own: one sender counts once a day.
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    QCOMPARE(PostFromAnother(server, Report("Core i7-4790K @ 4GHz ( 4C / 8T )", "23.87")).status, 201);
    const HttpReply lookalike = PostFromAnother(server, Report(" core I7-4790k @ 4GHz ( 4C / 8T )", "24.87"));
    QCOMPARE(lookalike.status, 201);
    // The second label has a leading blank and other letter case. One row in the answer means that
    // it did not open a machine of its own.
    QCOMPARE(JsonOf(lookalike).value("rows").toInt(), 1);
    QCOMPARE(PostFromAnother(server, Report("CORE i7-4790K @ 4GHz ( 4C / 8T )", "25.87")).status, 201);
    const QByteArray table = Table(server);
    QCOMPARE(table.count("\r\n"), 1);
    // 24.9 is the median of 23.87, 24.87 and 25.87, so all three reports were pooled. The label is
    // the one of the first report, although two other spellings came later.
    QVERIFY2(table.startsWith("24.9 fps - Core i7-4790K @ 4GHz ( 4C / 8T ) 3 reports"), table.constData());
    // Each report keeps its bytes as they came.
    QVERIFY(Http(server.port(), "GET", "/reports/2").body.startsWith(" core I7-4790k @ 4GHz"));
}

void TestServer::conditionalRequestsAnswer304()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report()).status, 201);
    const HttpReply first = Http(server.port(), "GET", "/Results.txt");
    const QByteArray etag = first.headers.value("etag");
    const QByteArray lastModified = first.headers.value("last-modified");
    // A leading quote means a strong tag. A weak one would start with W/.
    QVERIFY(etag.startsWith('"'));
    QVERIFY(lastModified.endsWith(" GMT"));

    // The empty braces stand for the body, the pair after them for the headers. A client that
    // names the tag it already has gets the short answer.
    const HttpReply byTag = Http(server.port(), "GET", "/Results.txt", {}, {{"If-None-Match", etag}});
    QCOMPARE(byTag.status, 304);
    QCOMPARE(byTag.body, QByteArray());
    // A 304 repeats the tag, so a cache can go on using it for the next request.
    QCOMPARE(byTag.headers.value("etag"), etag);
    QCOMPARE(Http(server.port(), "GET", "/Results.txt", {}, {{"If-Modified-Since", lastModified}}).status, 304);
    QCOMPARE(Http(server.port(), "GET", "/Results.txt", {}, {{"If-None-Match", "\"other\""}}).status, 200);
    // A date well before the report was stored: the table has changed since, so it is sent in
    // full.
    QCOMPARE(
        Http(server.port(), "GET", "/Results.txt", {}, {{"If-Modified-Since", "Thu, 01 Jan 2015 00:00:00 GMT"}}).status,
        200);

    // A new report: a new tag, the old one no longer matches.
    QCOMPARE(Post(server, Report("Other @ 3GHz ( 4C / 8T )")).status, 201);
    // The tag from before the second report. Answering it with 304 would leave a client with the
    // old table for good.
    const HttpReply changed = Http(server.port(), "GET", "/Results.txt", {}, {{"If-None-Match", etag}});
    QCOMPARE(changed.status, 200);
    QVERIFY(changed.headers.value("etag") != etag);
}

void TestServer::moderationReachesARunningServer()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report("Keep @ 3GHz ( 4C / 8T )")).status, 201);
    QCOMPARE(Post(server, Report("Moderated @ 3GHz ( 4C / 8T )")).status, 201);

    QByteArray out;
    // The command is a process of its own that writes to the database behind the server's back.
    // The running server has to notice it within the second allowed below, without a restart.
    QCOMPARE(server.moderate({"hide", "2"}, &out), 0);
    QVERIFY(TableTurns(server, "Moderated", false, 1000));
    // Hiding takes the report's own address away too, not just its part in the table.
    QCOMPARE(Http(server.port(), "GET", "/reports/2").status, 404);
    QCOMPARE(server.moderate({"list"}, &out), 0);
    // The columns of the list are separated by tabs: the id, the state and the rate rounded to one
    // decimal.
    QVERIFY(out.contains("2\thidden\t23.9\t"));
    QVERIFY(out.contains("1\tpublished\t23.9\t"));
    // Both reports came from this address. The list may be shown around, so it must not give the
    // senders away.
    QVERIFY(!out.contains("127.0.0.1"));

    QCOMPARE(server.moderate({"show", "2"}), 0);
    QVERIFY(TableTurns(server, "Moderated", true, 1000));
    // After a delete the table looks the same as after a hide. The difference shows further down,
    // where the command does not find the report any more.
    QCOMPARE(server.moderate({"delete", "2"}), 0);
    QVERIFY(TableTurns(server, "Moderated", false, 1000));
    QCOMPARE(Http(server.port(), "GET", "/reports/2").status, 404);
    QVERIFY(Table(server).contains("Keep @ 3GHz"));

    // Exit code 1 stands for a command that was understood but could not be done, and 2 further
    // below for an argument that is no report id.
    QCOMPARE(server.moderate({"hide", "2"}, &out), 1);
    QVERIFY(out.contains("no report 2"));
    QCOMPARE(server.moderate({"hide", "x"}), 2);
}

void TestServer::restartKeepsEverything()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report("One @ 3GHz ( 4C / 8T )", "11.11")).status, 201);
    QCOMPARE(Post(server, Report("Two @ 3GHz ( 4C / 8T )", "22.22")).status, 201);
    QCOMPARE(server.moderate({"hide", "1"}), 0);
    // Waits until the server has seen the hide. Taken too early, `before` would still hold the
    // hidden report and the comparison after the restart would fail.
    QVERIFY(TableTurns(server, "One @", false));
    const QByteArray before = Table(server);
    QCOMPARE(server.terminate(), 0);

    QVERIFY(server.start());
    // The whole text is compared, so the order, the counts and the dates of the rows survived as
    // well.
    QCOMPARE(Table(server), before);
    // The key by which a duplicate is found is stored with the report and not just held in memory,
    // so the copy is known after the restart too.
    QCOMPARE(Post(server, Report("Two @ 3GHz ( 4C / 8T )", "22.22")).status, 200);
    // The hidden report was neither lost nor published by the restart: it can still be shown.
    QCOMPARE(server.moderate({"show", "1"}), 0);
    QVERIFY(TableTurns(server, "One @", true));
}

void TestServer::killRightAfter201KeepsTheReport()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report()).status, 201);
    ::kill(static_cast<pid_t>(server.pid()), SIGKILL);
    // Waits until the process is gone before it starts the next one on the same data folder.
    server.waitForExit(5000);
    QVERIFY(server.start());
    // SIGKILL leaves the server no chance to write anything more, so the report must have been in
    // the database before the 201 went out. This is about a killed process; what the system still
    // holds in memory is written later, which a power cut would not allow.
    QVERIFY(Table(server).startsWith("23.9 fps - Core i7-4790K @ 4GHz ( 4C / 8T ) 1 report, "));
}

void TestServer::idleConnectionsDoNotHoldAGet()
{
    // All from one address here: room for them beside the GET.
    ServerProcess server({"--max-connections-per-address", "1001"});
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report()).status, 201);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The connections are all begun before any is waited for, so they come up side by side and not
    // one after the other.
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    }
    for (auto& socket : idle)
        QVERIFY(socket->waitForConnected(5000));
    // Half of them in the middle of a request that never ends.
    for (std::size_t i = 0; i < idle.size(); i += 2) {
        // The blank line that ends the headers is missing, so the server has to keep waiting for
        // the rest. The even indexes send this, 500 in all; the last socket, number 999, sends
        // nothing.
        idle[i]->write("GET /Results.txt HTTP/1.1\r\nHost: x\r\n");
        idle[i]->waitForBytesWritten(1000);
    }
    // The limit of 5 seconds is what turns a GET stuck behind the idle connections into a failure.
    const HttpReply reply = Http(server.port(), "GET", "/Results.txt", {}, {}, 5000);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.startsWith("23.9 fps - "));
    // They are still open: nobody closed them to make room.
    QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
}

void TestServer::connectionsOverTheCapAreClosed()
{
    ServerProcess server({"--max-connections", "5"});
    QVERIFY(server.started());
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 5; ++i) {
        open.push_back(std::make_unique<QTcpSocket>());
        open.back()->connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
        QVERIFY(open.back()->waitForConnected(5000));
    }
    // A connection counts as made for the client as soon as the system has taken it in, possibly
    // before the server has. The pause lets the server count all five before the sixth comes.
    QThread::msleep(200);
    const HttpReply busy = Http(server.port(), "GET", "/Results.txt", {}, {}, 3000);
    QCOMPARE(busy.status, 503);
    // The whole body arrived. A server that closed the connection too soon after writing would
    // leave it shorter than announced.
    QCOMPARE(busy.body.size(), busy.headers.value("content-length").toInt());
    QCOMPARE(JsonOf(busy).value("status").toString(), QString("unavailable"));
    // One goes: there is room again.
    open.pop_back();
    int status = 0;
    // The server learns of the closed connection a moment later, so the first tries may still get
    // 503. A try that brings no answer is repeated in the same way.
    for (QDeadlineTimer deadline(5000); status != 200 && !deadline.hasExpired(); QThread::msleep(20))
        status = Http(server.port(), "GET", "/Results.txt", {}, {}, 1000).status;
    QCOMPARE(status, 200);
}

void TestServer::helpAndVersion()
{
    QProcess help;
    help.start(QString::fromStdString(ServerProgram()), {"--help"});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("--listen HOST:PORT"));
    for (const char* option : {"--version", "-V"}) {
        QProcess version;
        version.start(QString::fromStdString(ServerProgram()), {option});
        QVERIFY(version.waitForFinished(5000));
        QCOMPARE(version.exitCode(), 0);
        // Compared as a whole, so both spellings print this text with nothing before or after it.
        QCOMPARE(version.readAllStandardOutput().toStdString(), VersionText("tachyra-server"));
    }
    // More rows than the program's download takes are refused too.
    for (const char* rows : {"many", "3001"}) {
        QProcess wrong;
        wrong.start(QString::fromStdString(ServerProgram()), {"--rows", rows});
        QVERIFY(wrong.waitForFinished(5000));
        // The same exit code as for other wrong arguments. A server that took the value would go
        // on running, and the wait above would fail.
        QCOMPARE(wrong.exitCode(), 2);
    }
}

void TestServer::brokenRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    // True lets the client close its sending side after the last byte, so the server sees the end
    // of the stream. With false the connection stays open and the server has to decide from what
    // it has.
    QTest::addColumn<bool>("closeWrite");
    QTest::addColumn<int>("status"); // 0: the server closes without an answer

    const QByteArray report = Report();
    // Stops right before the number, so a row can go on with a right, a wrong or an unreadable
    // length.
    const QByteArray head = "POST /reports HTTP/1.1\r\nHost: x\r\nContent-Length: ";
    // A client that checks the port and goes, as a start script waiting for the server does.
    QTest::newRow("connected, nothing sent, closed") << QByteArray() << true << 0;
    // The full length is announced and 500 bytes come. An incomplete body must not be judged or
    // stored as if it were the report, and nobody is left to answer.
    QTest::newRow("body cut off") << head + QByteArray::number(report.size()) + "\r\n\r\n" + report.left(500) << true
                                  << 0;
    // The server takes the 40 bytes too few at their word and reads a report whose end is missing,
    // which it rejects like any other bad content. The bytes left over must not disturb that
    // answer.
    QTest::newRow("Content-Length too small")
        << head + QByteArray::number(report.size() - 40) + "\r\n\r\n" + report << false << 422;
    QTest::newRow("Content-Length not a number") << head + "lots\r\n\r\n" + report << false << 400;
    // No body follows, so the refusal has to come from the header alone. A server that first
    // waited for the 100,000,000 bytes would not answer in time.
    QTest::newRow("Content-Length over the cap") << head + "100000000\r\n\r\n" << false << 413;
    QTest::newRow("garbage request line") << QByteArray("\x01\x02\xff garbage\r\n\r\n", 16) << false << 400;
    QTest::newRow("header over the cap") << "GET /Results.txt HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n"
                                         << false << 431;
    // The length of a chunk is written in hexadecimal, its data ends with CR LF, and a chunk of
    // length 0 closes the body. The report inside is intact, so this way of sending is accepted
    // like one with a Content-Length.
    QTest::newRow("chunked report") << "POST /reports HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                           QByteArray::number(report.size(), 16) + "\r\n" + report + "\r\n0\r\n\r\n"
                                    << false << 201;
}

void TestServer::brokenRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, closeWrite);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply reply = SendRaw(server.port(), request, 10000, closeWrite);
    // A reply without a status line has the status 0, which is what the table uses for a
    // connection closed without an answer.
    QCOMPARE(reply.status, status);
    if (status != 201) {
        QByteArray list;
        QCOMPARE(server.moderate({"list"}, &list), 0);
        // Just the heading line: nothing of the broken request was stored.
        QCOMPARE(list.count('\n'), 1);
    }
    // The server goes on.
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").status, 200);
}

void TestServer::slowRequestTimesOut()
{
    // A limit of one second, so that the waits of 5 seconds below leave room for a slow machine.
    ServerProcess server({"--timeout", "1"});
    QVERIFY(server.started());
    // A Content-Length larger than the body: the rest never comes.
    const QByteArray report = Report();
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(socket.waitForConnected(5000));
    // The report itself arrives whole, but the announced length is 100 bytes more. The server must
    // wait for them and then give up; the intact report it already holds is not a submission.
    socket.write("POST /reports HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(report.size() + 100) +
                 "\r\n\r\n" + report);
    socket.waitForBytesWritten(5000);
    const HttpReply reply = ReadReply(socket, 5000);
    QCOMPARE(reply.status, 408);
    // After the 408 the connection is closed, or bytes that arrive late could be taken for the
    // start of a new request.
    QVERIFY(reply.closed);
    // An idle connection is closed without a word.
    QTcpSocket idle;
    idle.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(idle.waitForConnected(5000));
    // This client never began a request, so there is nothing to answer. The timeout closes the
    // connection all the same.
    QVERIFY(idle.waitForDisconnected(5000));
    QByteArray list;
    server.moderate({"list"}, &list);
    QCOMPARE(list.count('\n'), 1);
}

void TestServer::sigtermFinishesRunningRequests()
{
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray request = RequestBytes("POST", "/reports", Report());
    QTcpSocket running;
    running.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(running.waitForConnected(5000));
    // All but the last 100 bytes, so the server is in the middle of reading the body when the
    // signal comes.
    running.write(request.left(request.size() - 100));
    running.waitForBytesWritten(5000);
    QTcpSocket idle;
    idle.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(idle.waitForConnected(5000));
    // Gives the server time to take in both connections. A signal that came earlier could find the
    // submission not yet begun, and it would rightly be dropped.
    QThread::msleep(200);

    ::kill(static_cast<pid_t>(server.pid()), SIGTERM);
    // The idle connection goes, the request that was under way is answered.
    QVERIFY(idle.waitForDisconnected(5000));
    // Sent after the idle connection has gone, so the server has surely begun to stop by now. It
    // still has to read the rest and answer it.
    running.write(request.right(100));
    running.waitForBytesWritten(5000);
    const HttpReply reply = ReadReply(running, 5000);
    QCOMPARE(reply.status, 201);
    // An orderly end gives 0, although a signal caused it.
    QCOMPARE(server.waitForExit(10000), 0);
    QVERIFY(server.log().contains("POST /reports 201 "));

    // The restart shows that the report answered with 201 during the stop is in the database.
    QVERIFY(server.start());
    QVERIFY(Table(server).startsWith("23.9 fps - "));
}

void TestServer::onlyTheListedPaths_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("table") << QByteArray("GET") << QByteArray("/Results.txt") << 200;
    QTest::newRow("table, HEAD") << QByteArray("HEAD") << QByteArray("/Results.txt") << 200;
    // The query is not part of the path that is looked up, so an unknown parameter does not turn a
    // page into a 404.
    QTest::newRow("page with a query") << QByteArray("GET") << QByteArray("/?q=x") << 200;
    // The database lies in the data folder under this very name. Files there are not reachable by
    // their names.
    QTest::newRow("a file of the data folder") << QByteArray("GET") << QByteArray("/reports.sqlite") << 404;
    QTest::newRow("a path up") << QByteArray("GET") << QByteArray("/../../etc/passwd") << 404;
    // "%2e%2e" is ".." once decoded. The row above sends it plainly, this one tries to get it past
    // a check made before the decoding.
    QTest::newRow("encoded path up") << QByteArray("GET") << QByteArray("/%2e%2e/Results.txt") << 404;
    QTest::newRow("no such report") << QByteArray("GET") << QByteArray("/reports/99") << 404;
    QTest::newRow("report id not a number") << QByteArray("GET") << QByteArray("/reports/1x") << 404;
    // A path that exists but does not take the method gives 405, not 404. Such an answer also
    // names the allowed methods, which the test checks.
    QTest::newRow("table by POST") << QByteArray("POST") << QByteArray("/Results.txt") << 405;
    QTest::newRow("submission by GET") << QByteArray("GET") << QByteArray("/reports") << 405;
    // The server has no report 1, yet the answer is 405: the method is judged before the report is
    // looked for.
    QTest::newRow("DELETE a report") << QByteArray("DELETE") << QByteArray("/reports/1") << 405;
    QTest::newRow("no such machine") << QByteArray("GET") << QByteArray("/machines/Nobody%20(%201C%20/%201T%20)") << 404;
    QTest::newRow("machine name not encoded right") << QByteArray("GET") << QByteArray("/machines/%zz") << 404;
    QTest::newRow("no such report's JSON") << QByteArray("GET") << QByteArray("/api/reports/99") << 404;
    QTest::newRow("no such report file") << QByteArray("GET") << QByteArray("/reports/99.txt") << 404;
    QTest::newRow("report id with a leading zero") << QByteArray("GET") << QByteArray("/reports/01") << 404;
    // A new server has no machines, so page 2 does not exist. It is still answered with 200 and
    // not as an error.
    QTest::newRow("machines as JSON") << QByteArray("GET") << QByteArray("/api/machines?page=2&sort=name") << 200;
    QTest::newRow("compare nothing") << QByteArray("GET") << QByteArray("/compare") << 200;
    QTest::newRow("icon") << QByteArray("GET") << QByteArray("/favicon.svg") << 200;
    QTest::newRow("machines by POST") << QByteArray("POST") << QByteArray("/api/machines") << 405;
}

void TestServer::onlyTheListedPaths()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply reply = Http(server.port(), method, path);
    QCOMPARE(reply.status, status);
    // The requests here send no Accept header, so they count as a script's and get errors as JSON.
    // A browser gets a page, see browsersGetPagesAndScriptsTheirAnswers().
    if (status >= 400)
        QVERIFY(!JsonOf(reply).value("status").toString().isEmpty());
    if (status == 405)
        QVERIFY(!reply.headers.value("allow").isEmpty());
    // The log has a thread of its own: its line may come just after the answer.
    QTRY_VERIFY(server.log().contains(" " + method + " " + path.left(10)));
}

void TestServer::processorsAreRankedWithTheirStanding()
{
    // Three labels of one processor at other clocks and one of another:
    // the first page ranks two processors, the processor's page and JSON
    // pool its three machines, and a submission's answer gives the run's
    // standing among its processor's reports and among the processors.
    ServerProcess server({"--public-url", "https://results.example.org/"});
    QVERIFY(server.started());
    const std::string chip = "AMD Ryzen 9 7945HX with Radeon Graphics ";
    // Three clocks with two rates each give six reports, three at 40.00 and three at 41.00.
    for (const char* clock : {"2.5", "2.51", "2.55"})
        for (const char* fps : {"40.00", "41.00"})
            QCOMPARE(Post(server, Report(chip + "@ " + clock + "GHz ( 16C / 32T )", fps)).status, 201);
    QCOMPARE(Post(server, Report("Slow One @ 1GHz ( 2C / 2T )", "10.00")).status, 201);
    // A fourth clock of the same processor, with a rate between the two others. Its own report is
    // left out of the comparison: of the 6 others the three at 40.00 are slower, which makes 50
    // percent. The one other processor has a median of 10.00, so 100 percent of them are slower.
    const HttpReply answer = Post(server, Report(chip + "@ 2.6GHz ( 16C / 32T )", "40.50"));
    QCOMPARE(answer.status, 201);
    const QJsonObject standing = JsonOf(answer).value("standing").toObject();
    QCOMPARE(standing.value("processorOtherReports").toInt(), 6);
    QCOMPARE(standing.value("fasterThanProcessorPercent").toInt(), 50); // 3 of the 6 others are slower
    QCOMPARE(standing.value("otherProcessors").toInt(), 1);
    QCOMPARE(standing.value("fasterThanProcessorsPercent").toInt(), 100);

    const std::string processor = chip + "@ ( 16C / 32T )";
    // Tried again for a while, because the ranking may follow the answer to the submission a
    // moment later. The checks after it rely on both processors being there.
    QTRY_COMPARE(JsonOf(Http(server.port(), "GET", "/api/processors")).value("processors").toInt(), 2);
    const QJsonArray rows = JsonOf(Http(server.port(), "GET", "/api/processors")).value("rows").toArray();
    const QJsonObject first = rows.first().toObject();
    QCOMPARE(first.value("name").toString(), QString::fromStdString(chip + "( 16C / 32T )"));
    // The three clocks of the loop and the 2.6 of the last submission, with 6 + 1 reports.
    QCOMPARE(first.value("machines").toInt(), 4);
    QCOMPARE(first.value("reports").toInt(), 7);
    // Sorted, the seven rates are three times 40.0, then 40.5, then three times 41.0. The fourth
    // is the median.
    QCOMPARE(first.value("median").toDouble(), 40.5);
    QCOMPARE(first.value("low").toDouble(), 40.0);
    QCOMPARE(first.value("high").toDouble(), 41.0);
    QCOMPARE(first.value("clocks").toString(), "2.5 2.51 2.55 2.6");
    // A search by a word start finds it; one by a digit inside a clock does not.
    QCOMPARE(JsonOf(Http(server.port(), "GET", "/api/processors?q=ryzen+9")).value("matching").toInt(), 1);
    // "%22" is a quote: the two words are searched as a phrase.
    QCOMPARE(JsonOf(Http(server.port(), "GET", "/api/processors?q=%22radeon+graphics%22")).value("matching").toInt(), 1);
    QCOMPARE(JsonOf(Http(server.port(), "GET", "/api/machines?q=5")).value("matching").toInt(), 0);

    // The address is taken from the answer and not built here, so the test also shows that the
    // links the server hands out lead somewhere.
    const QByteArray path = first.value("page").toString().toUtf8();
    const QJsonObject one = JsonOf(Http(server.port(), "GET", "/api" + path));
    QCOMPARE(one.value("machineList").toArray().size(), 4);
    QCOMPARE(one.value("percentiles").toObject().value("p50").toDouble(), 40.5);
    const HttpReply page = Http(server.port(), "GET", path, {}, {{"Accept", "text/html"}});
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("<svg class=\"chart\""));
    QVERIFY(page.body.contains("<svg class=\"histogram\""));
    // The public address was given with a slash at its end and `path` begins with one. The link
    // must hold just one of them.
    QVERIFY(page.body.contains("<link rel=\"canonical\" href=\"https://results.example.org" + path + "\">"));
    const HttpReply csv = Http(server.port(), "GET", path + "?format=csv");
    QCOMPARE(csv.headers.value("content-type"), QByteArray("text/csv; charset=utf-8"));
    QCOMPARE(csv.body.count("\r\n"), 8); // the header and seven reports
    // The first page ranks processors, and names the site once at its top.
    const HttpReply home = Http(server.port(), "GET", "/", {}, {{"Accept", "text/html"}});
    QVERIFY(home.body.contains("<table id=\"processors\""));
    // The name stands at the top either as a link or as the heading, and the sum catches a page
    // that has both or neither.
    QCOMPARE(home.body.count("Tachyra results</a>") + home.body.count("<h1>Tachyra results"), 1);
    // The report file comes as an attachment.
    const int id = JsonOf(answer).value("id").toInt();
    QVERIFY(Http(server.port(), "GET", "/reports/" + QByteArray::number(id) + ".txt")
                .headers.value("content-disposition")
                .startsWith("attachment;"));
    const HttpReply report =
        Http(server.port(), "GET", "/reports/" + QByteArray::number(id), {}, {{"Accept", "text/html"}});
    QVERIFY(report.body.contains("Faster than 50 % of its processor's 6 other reports"));
    QVERIFY(report.body.contains("Faster than the median of 100 % of the 1 other processor"));
    // The pages' link-preview cards, drawn as PNG of 1200 x 630 pixels.
    QVERIFY(page.body.contains("<meta property=\"og:image\" content=\"https://results.example.org/cards/processors/"));
    // One card each for a processor, a report and a machine. The machine's label holds blanks, an
    // "@" and a slash and is therefore encoded.
    for (const QByteArray& card : {"/cards" + path, "/cards/reports/" + QByteArray::number(id) + ".png",
                                   QByteArray("/cards/machines/") +
                                       QUrl::toPercentEncoding(QString::fromStdString(chip + "@ 2.6GHz ( 16C / 32T )"))}) {
        const HttpReply png = Http(server.port(), "GET", card);
        QCOMPARE(png.status, 200);
        QCOMPARE(png.headers.value("content-type"), QByteArray("image/png"));
        QVERIFY(png.body.startsWith("\x89PNG\r\n\x1a\n"));
        // A PNG begins with 8 bytes of signature, then 4 of length and 4 with the name IHDR, so
        // the width starts at byte 16. Width and height take 4 bytes each, the highest first:
        // 0x4b0 is 1200 and 0x276 is 630.
        QCOMPARE(png.body.mid(16, 8), QByteArray::fromHex("000004b000000276")); // IHDR: 1200 x 630
    }
    QCOMPARE(Http(server.port(), "GET", "/cards/reports/999.png").status, 404);
}

void TestServer::reportsAndReadmeAreServed()
{
    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply readme = Http(server.port(), "GET", "/Readme.txt");
    QCOMPARE(readme.status, 200);
    // Without an option the server gives out the same bytes as the file in the source tree, so an
    // edit there has to reach the server's own copy.
    QCOMPARE(readme.body, QByteArray::fromStdString(ReadBytes(TACHYRA_SOURCE_DIR "/res/x264/Readme.txt")));

    TempFolder folder;
    WriteBytes(folder.file("news.txt"), "News of this server\r\n");
    ServerProcess own({"--readme", QString::fromStdString(folder.file("news.txt"))});
    QVERIFY(own.started());
    QCOMPARE(Http(own.port(), "GET", "/Readme.txt").body, QByteArray("News of this server\r\n"));

    const QByteArray report = Report("<i>Markup</i> @ 3GHz ( 4C / 8T )");
    QCOMPARE(Post(own, report).status, 201);
    const HttpReply stored = Http(own.port(), "GET", "/reports/1");
    // The report comes back with its markup unescaped, because it is a file and not a page. The
    // two headers checked next make that bearable.
    QCOMPARE(stored.body, report);
    QCOMPARE(stored.headers.value("content-type"), QByteArray("text/plain"));
    // Together with text/plain this forbids the browser to guess HTML from the content, so the
    // sender's markup is shown as text and not acted on.
    QCOMPARE(stored.headers.value("x-content-type-options"), QByteArray("nosniff"));

    const HttpReply page = Http(own.port(), "GET", "/?view=machines");
    QVERIFY(page.body.contains("&lt;i&gt;Markup&lt;/i&gt; @ 3GHz ( 4C / 8T )"));
    // The check above finds the escaped label; this one makes sure that there is no second place
    // where it stands raw.
    QVERIFY(!page.body.contains("<i>Markup"));
    QVERIFY(page.body.contains("href=\"/reports/1\""));
    const QJsonObject api = JsonOf(Http(own.port(), "GET", "/api/results"));
    QCOMPARE(api.value("rows").toArray().size(), 1);
    const QJsonObject row = api.value("rows").toArray().first().toObject();
    // JSON needs no HTML escapes, so the label is given as it was sent. Whoever puts it into a
    // page has to escape it there.
    QCOMPARE(row.value("label").toString(), QString("<i>Markup</i> @ 3GHz ( 4C / 8T )"));
    QCOMPARE(row.value("fps").toDouble(), 23.9);
    QCOMPARE(row.value("reports").toInt(), 1);
}

void TestServer::portInUseIsAClearError()
{
    ServerProcess first;
    QVERIFY(first.started());
    QProcess second;
    // The same port and the same data folder as the first server, as when somebody starts it twice
    // by mistake.
    second.start(QString::fromStdString(ServerProgram()), {"--listen", "127.0.0.1:" + QString::number(first.port()),
                                                           "--data", QString::fromStdString(first.dataFolder())});
    QVERIFY(second.waitForFinished(10000));
    QVERIFY(second.exitCode() != 0);
    QVERIFY2(second.readAllStandardError().contains("cannot listen on 127.0.0.1:" + QByteArray::number(first.port())),
             "no clear message");
    // The failed start must not harm the server that is already running on this data.
    QCOMPARE(Http(first.port(), "GET", "/Results.txt").status, 200);
}

void TestServer::unwritableDataFolderIsAClearError()
{
    if (ServerTestsOnPostgres())
        QSKIP("the data folder holds only the SQLite database");
    TempFolder folder;
    // A file stands where the folder should be, so making the folder fails, for root too.
    WriteBytes(folder.file("a-file"), "");
    QProcess notAFolder;
    notAFolder.start(QString::fromStdString(ServerProgram()),
                     {"--listen", "127.0.0.1:0", "--data", QString::fromStdString(folder.file("a-file"))});
    QVERIFY(notAFolder.waitForFinished(10000));
    QVERIFY(notAFolder.exitCode() != 0);
    QVERIFY(notAFolder.readAllStandardError().contains("cannot make the data folder"));

    // A folder that cannot be written: read-only for everybody, root too.
    std::filesystem::create_directories(folder.file("data"));
    QProcess readOnly;
    // Root may write in spite of the permission bits, so for root the folder is made read-only by
    // a mount. The mount lives in a namespace of its own and vanishes with the process. In the
    // script $1 is the folder and $2 the program; the "sh" before them fills $0. "exec" puts the
    // server in the shell's place, so the exit code is the server's.
    if (geteuid() == 0) {
        readOnly.start("unshare",
                       {"-m", "sh", "-c",
                        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" --listen "
                        "127.0.0.1:0 --data \"$1\"",
                        "sh", QString::fromStdString(folder.file("data")), QString::fromStdString(ServerProgram())});
    } else {
        // Readable and enterable but not writable: the folder is found, and the start has to fail
        // at the attempt to write.
        std::filesystem::permissions(folder.file("data"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        readOnly.start(QString::fromStdString(ServerProgram()),
                       {"--listen", "127.0.0.1:0", "--data", QString::fromStdString(folder.file("data"))});
    }
    QVERIFY(readOnly.waitForFinished(10000));
    const QByteArray message = readOnly.readAllStandardError();
    // unshare or mount itself complained, for example because a container forbids it. That says
    // nothing about the server, so the case is skipped.
    if (message.contains("unshare:") || message.contains("mount:"))
        QSKIP("no private mount namespace here");
    QVERIFY(readOnly.exitCode() != 0);
    QVERIFY2(message.contains("writable"), message.constData());
    std::filesystem::permissions(folder.file("data"), std::filesystem::perms::owner_all);
}

void TestServer::listReadsReadOnlyMedia_data()
{
    QTest::addColumn<bool>("killed"); // its -wal and -shm left behind, else stopped
    QTest::newRow("after a stop") << false;
    QTest::newRow("after a kill") << true;
}

void TestServer::listReadsReadOnlyMedia()
{
    QFETCH(bool, killed);
    if (ServerTestsOnPostgres())
        QSKIP("the media under the SQLite database");
    if (geteuid() != 0)
        QSKIP("a read-only mount needs root");
    TempFolder folder;
    // Named here because the same folder is mounted again below, after the server has gone.
    const std::string data = folder.file("data");
    ServerProcess server({}, data);
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report()).status, 201);
    // The kill leaves the write-ahead files beside the database, and the stored report may still
    // be in them. The list has to find it without being able to write there. An orderly stop
    // leaves a database that is complete by itself.
    if (killed)
        server.kill();
    else
        QCOMPARE(server.terminate(), 0);
    // The data folder mounted read-only, for the command only.
    const auto onReadOnlyMedia = [&](const QString& command) {
        QProcess moderation;
        // $3 stands without quotes on purpose: the shell splits "hide 1" into the command and its
        // id. The mount is made anew for each call and is seen by this process alone.
        moderation.start("unshare",
                         {"-m", "sh", "-c",
                          "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" "
                          "--data \"$1\" $3",
                          "sh", QString::fromStdString(data), QString::fromStdString(ServerProgram()), command});
        moderation.waitForFinished(10000);
        // Both outputs are joined, so the caller can look for the table, for the server's message
        // and for complaints of unshare or mount in one text.
        return std::make_pair(moderation.exitCode(),
                              moderation.readAllStandardOutput() + moderation.readAllStandardError());
    };
    const auto [status, output] = onReadOnlyMedia("list");
    if (output.contains("unshare:") || output.contains("mount:"))
        QSKIP("no private mount namespace here");
    QVERIFY2(status == 0, output.constData());
    QVERIFY2(output.contains("\tpublished\t"), output.constData());
    QVERIFY2(output.contains("Core i7-4790K @ 4GHz ( 4C / 8T )"), output.constData());
    // What writes says why it cannot.
    const auto [hideStatus, hideOutput] = onReadOnlyMedia("hide 1");
    // 1 as for other commands that could not be done. The message has to name the read-only
    // medium, since the report itself exists.
    QCOMPARE(hideStatus, 1);
    QVERIFY2(hideOutput.contains("cannot be written") || hideOutput.contains("read-only"), hideOutput.constData());
}

void TestServer::fullDiskAnswers503AndKeepsTheDatabase()
{
    if (ServerTestsOnPostgres())
        QSKIP("the full disk under the SQLite database; PostgreSQL's own disk is its server's");
    if (geteuid() != 0)
        QSKIP("a small disk of its own needs root (a tmpfs in a private mount namespace)");
    TempFolder folder;
    const QString disk = QString::fromStdString(folder.file("disk"));
    std::filesystem::create_directories(disk.toStdString());
    QProcess server;
    const QString log = QString::fromStdString(folder.file("server.log"));
    // The log goes to a file and not to a pipe, so it can be read again from the start while the
    // server runs, until the line with the port is there.
    server.setStandardErrorFile(log);
    // A file system of 4 MB in memory, mounted where only this process and those that join its
    // namespace see it. Filling it does not touch the machine's real disk.
    server.start("unshare",
                 {"-m", "sh", "-c",
                  "mount -t tmpfs -o size=4m tmpfs \"$1\" && exec \"$2\" --listen 127.0.0.1:0 --data \"$1/data\"", "sh",
                  disk, QString::fromStdString(ServerProgram())});
    QVERIFY(server.waitForStarted(5000));
    int port = 0;
    const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:(\\d+)");
    // Ends when the port is found, when the process has died or after 10 seconds. The port is
    // chosen by the system, as 0 was asked for, so the log is the one place to learn it.
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && port == 0 && server.state() == QProcess::Running;) {
        QThread::msleep(20);
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            if (const auto match = listening.match(QString::fromUtf8(file.readAll())); match.hasMatch())
                port = match.captured(1).toInt();
    }
    if (port == 0) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        QSKIP(qPrintable("no private tmpfs here: " + QString::fromUtf8(file.readAll())));
    }
    // unshare and the shell each hand their process over to the next program, so this is the pid
    // of the server itself and leads to its namespace.
    const QString pid = QString::number(server.processId());
    // Runs a shell command where the server lives. The test itself sees an empty folder in place
    // of the small disk, so each look at the database or the filler files has to go through here.
    // In the command $1 is the disk and $2 the program.
    const auto inside = [&](const QString& command, QByteArray* out = nullptr) {
        QProcess run;
        run.start("nsenter",
                  {"-t", pid, "-m", "--", "sh", "-c", command, "sh", disk, QString::fromStdString(ServerProgram())});
        run.waitForFinished(20000);
        if (out)
            *out = run.readAllStandardOutput();
        return run.exitCode();
    };

    QCOMPARE(Http(port, "POST", "/reports", Report("Before @ 3GHz ( 4C / 8T )")).status, 201);
    // A database made before, for a start on the full disk.
    QCOMPARE(inside("mkdir \"$1/made-before\" && chmod 700 \"$1/made-before\" && sqlite3 \"$1/data/reports.sqlite\" "
                    "\"VACUUM INTO '$1/made-before/reports.sqlite'\""),
             0);
    // Fill the disk to its last byte.
    inside(
        "dd if=/dev/zero of=\"$1/filler\" bs=64k 2>/dev/null; dd if=/dev/zero of=\"$1/filler2\" bs=512 2>/dev/null; true");
    // A start on it says that the disk is full, and where.
    for (const QString data : {"made-before", "new"}) {
        QByteArray said;
        // The error output is joined to the standard output, because inside() returns just the
        // latter. Both starts have to end by themselves with 1: the one with a database made
        // before and the one that would have to make its own.
        QCOMPARE(inside("\"$2\" --listen 127.0.0.1:0 --data \"$1/" + data + "\" 2>&1", &said), 1);
        QVERIFY2(said.contains("the disk is full: no space is left for the database " + (disk + "/" + data).toUtf8() +
                               "/reports.sqlite"),
                 said.constData());
    }
    int fullAnswers = 0;
    // Up to 20 tries, as the database may have space left in files that it already owns. With the
    // one report before and the one after, at most 22 are sent, which stays under the limit of 30
    // a minute, so a 429 cannot disturb the count.
    for (int i = 0; i < 20 && fullAnswers == 0; ++i) {
        const HttpReply reply =
            Http(port, "POST", "/reports", Report("Full " + std::to_string(i) + " @ 3GHz ( 4C / 8T )"));
        // A full disk is a state of the server that may pass and no fault of the report, hence 503
        // and not a rejection.
        if (reply.status == 503) {
            ++fullAnswers;
            QCOMPARE(JsonOf(reply).value("status").toString(), QString("unavailable"));
        } else {
            QCOMPARE(reply.status, 201); // pages the database had in hand
        }
    }
    QVERIFY2(fullAnswers > 0, "the full disk was never noticed");
    // Reading goes on; the database is whole and holds what was accepted.
    QVERIFY(Http(port, "GET", "/Results.txt").body.contains("Before @ 3GHz"));
    QByteArray check;
    inside("sqlite3 \"$1/data/reports.sqlite\" 'PRAGMA integrity_check'", &check);
    // "ok" is what SQLite prints when it finds no damage, so the failed writes left nothing half
    // done.
    QCOMPARE(check.trimmed(), QByteArray("ok"));

    // Room again: submissions are accepted again.
    inside("rm -f \"$1/filler\" \"$1/filler2\"");
    // The same process accepts again as soon as there is space. It needs no restart and did not
    // stay in its error state.
    QCOMPARE(Http(port, "POST", "/reports", Report("After @ 3GHz ( 4C / 8T )")).status, 201);
    QByteArray list;
    inside("\"$2\" --data \"$1/data\" list", &list);
    QVERIFY(list.contains("Before @ 3GHz"));
    QVERIFY(list.contains("After @ 3GHz"));
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

void TestServer::frameRatesAtTheRangesEdgesAreAccepted_data()
{
    QTest::addColumn<QString>("fps");
    QTest::addColumn<QByteArray>("result");
    // These are the neighbours of rates that submissions_data() refuses: 0.05 is accepted where
    // 0.04 was not, and 1000.04 where 1000.05 was not.
    QTest::newRow("0.05 is 0.1") << "0.05" << QByteArray("0.1 fps - ");
    // The result line leaves a ".0" out, so this is "1000 fps" and not "1000.0 fps". The table,
    // with its fixed width, keeps the decimal.
    QTest::newRow("1000.04 is 1000") << "1000.04" << QByteArray("1000 fps - ");
    QTest::newRow("0.50") << "0.50" << QByteArray("0.5 fps - ");
}

void TestServer::frameRatesAtTheRangesEdgesAreAccepted()
{
    QFETCH(QString, fps);
    QFETCH(QByteArray, result);
    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply reply = Post(server, Report("Edge @ 3GHz ( 4C / 8T )", fps.toStdString()));
    QCOMPARE(reply.status, 201);
    QVERIFY2(JsonOf(reply).value("result").toString().toUtf8().startsWith(result), reply.body.constData());
}

void TestServer::duplicatesAreTheSameCoveredContent_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<bool>("same");
    const QByteArray report = Report();
    // The first row cuts off two bytes and means the last line end. If a report ended otherwise,
    // it would cut into the text.
    QVERIFY(report.endsWith("\r\n"));
    QTest::newRow("without its last CR LF") << report.left(report.size() - 2) << true;
    // The bytes differ from the stored report, but not in a line that the verification code
    // covers. Were such copies new reports, one run could be sent as often as one likes.
    QTest::newRow("a blank more in an uncovered line") << Replaced(report, "using SAR=1/1", "using SAR=1/1 ") << true;
    QTest::newRow("another kb/s: line") << Replaced(report, "kb/s:29815.23", "kb/s:12345.67") << true;
    QTest::newRow("padded with uncovered lines") << Replaced(report, "x264 license:", "padding\r\nx264 license:") << true;
    QTest::newRow("another machine") << Report("Another @ 3GHz ( 4C / 8T )") << false;
    // 23.87 and 23.88 both appear as 23.9 in the table. They are still two reports, so duplicates
    // are found by the covered text and not by the rounded rate.
    QTest::newRow("another frame rate") << Report("Core i7-4790K @ 4GHz ( 4C / 8T )", "23.88") << false;
}

void TestServer::duplicatesAreTheSameCoveredContent()
{
    QFETCH(QByteArray, copy);
    QFETCH(bool, same);
    ServerProcess server;
    QVERIFY(server.started());
    const HttpReply first = Post(server, Report());
    QCOMPARE(first.status, 201);
    const HttpReply second = Post(server, copy);
    if (!same) {
        // Another covered text makes another report, and the checks for duplicates below do not
        // apply to it.
        QCOMPARE(second.status, 201);
        return;
    }
    QCOMPARE(second.status, 200);
    QCOMPARE(JsonOf(second).value("status").toString(), QString("duplicate"));
    QCOMPARE(JsonOf(second).value("id").toInt(), JsonOf(first).value("id").toInt());
    QVERIFY(Table(server).contains(" 1 report, "));
    // The first bytes stay the ones served.
    QCOMPARE(Http(server.port(), "GET", "/reports/1").body, Report());
}

void TestServer::readReportKeysAsTheStoredRowsAre_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("a bare report") << Report();
    // The extra lines are ones that the code leaves out. A key made from the whole text on one
    // side and from the covered lines on the other would differ here.
    QTest::newRow("lines the code does not cover") << ReportOfSize(4000);
    QTest::newRow("another machine and rate") << Report("Other @ 3GHz ( 4C / 8T )", "61.70");
}

void TestServer::readReportKeysAsTheStoredRowsAre()
{
    // A submission is read once, by its check; the key it gets must be the
    // one that the storage gives a stored report's bytes, or a copy of an
    // older row would not be found.
    QFETCH(QByteArray, report);
    const std::string bytes = report.toStdString();
    // Called directly, without a server: the keys are compared at their two sources.
    const server::ReceivedReport received = server::ReadReport(bytes, VerificationKey);
    QVERIFY2(received.accepted, received.reason.c_str());
    QCOMPARE(received.verdict, ReportVerdict::Intact);
    QCOMPARE(received.report.contentKey, server::ContentKey(bytes));
    // A fixed 32 bytes, whatever the length of the report. The check also excludes that the two
    // keys agree because both are empty.
    QCOMPARE(received.report.contentKey.size(), std::size_t{32});
}

void TestServer::farFromItsMachinesMedianIsHeldUntilShown()
{
    // Behind a proxy, so that five senders make the median: one sender's
    // reports count once a day.
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    const std::string label = "Victim @ 3GHz ( 8C / 16T )";
    // Five senders and a median of 50.00. The spread is small, so the rates that follow are
    // clearly far away from it.
    for (const char* fps : {"49.80", "49.90", "50.00", "50.10", "50.20"})
        QCOMPARE(PostFromAnother(server, Report(label, fps)).status, 201);
    // Three forged reports under its label would have moved its median to 1.0.
    QList<int> held;
    for (const char* fps : {"1.00", "1.10", "1.20"}) {
        // Goes out without a forwarding header, so it comes from yet another sender than the five.
        const HttpReply reply = Post(server, Report(label, fps));
        // 202 and not 201: the report is taken in and stored, but not published. The status in the
        // JSON is still "accepted", and the field "held" gives the reason.
        QCOMPARE(reply.status, 202);
        const QJsonObject json = JsonOf(reply);
        QCOMPARE(json.value("status").toString(), QString("accepted"));
        // 1.00 lies 98 percent below 50.0; 1.10 and 1.20 lie 97.8 and 97.6 percent below and round
        // to the same. The count stays at 5 through all three, so a held report does not count for
        // the next comparison.
        QVERIFY2(json.value("held").toString().startsWith("held for review: 98 % below the median of this machine's 5 "
                                                          "published reports, 50.0 fps"),
                 reply.body.constData());
        // There is no address to point to, since the report's page answers 404 while it is held.
        QVERIFY(!reply.headers.contains("location"));
        held.append(json.value("id").toInt());
    }
    QVERIFY(Table(server).startsWith("50.0 fps - " + QByteArray::fromStdString(label) + " 5 reports, "));
    QCOMPARE(Http(server.port(), "GET", "/reports/" + QByteArray::number(held[0])).status, 404);
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    QVERIFY2(list.contains(QByteArray::number(held[0]) + "\theld\t1.0\t"), list.constData());
    // The last column of the list repeats the reason, so a moderator can decide without asking the
    // server.
    QVERIFY(list.contains("\t" + QByteArray::fromStdString(label) +
                          "\t98 % below the median of this machine's 5 "
                          "published reports, 50.0 fps\n"));
    QCOMPARE(list.count("\theld\t"), 3);
    // Sent again, a held report is the same report.
    const HttpReply again = Post(server, Report(label, "1.00"));
    QCOMPARE(again.status, 200);
    // The sender gets the id of the held report. Sending it again neither stores a second one nor
    // publishes the first.
    QCOMPARE(JsonOf(again).value("id").toInt(), held[0]);
    // A moderator's "show" puts it in.
    QCOMPARE(server.moderate({"show", QString::number(held[0])}), 0);
    QVERIFY(TableTurns(server, " 6 reports, ", true));
    QCOMPARE(Http(server.port(), "GET", "/reports/" + QByteArray::number(held[0])).status, 200);
}

void TestServer::oneSenderBehindAProxyDoesNotSteerTheMedian()
{
    // Through the proxy: six honest senders, then one sender taking
    // addresses of one IPv6 /64 by turns with 400 reports at 1.24 times the
    // machine's median of the moment, and five at 200 fps on a new label.
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    int made = 0;
    const auto post = [&](const std::string& label, double fps, const QByteArray& sender) {
        ReportContent content;
        content.label = label;
        // Always two decimals, as the encoder writes them: 50.3 becomes "50.30". Another form
        // would be refused as unfit.
        content.fpsText = QByteArray::number(fps, 'f', 2).toStdString();
        // The label and the rate repeat from call to call, so without a new bit rate the second
        // report would be answered as a duplicate.
        content.kbps = std::to_string(20000 + ++made) + ".00"; // another report each time
        return Http(server.port(), "POST", "/reports",
                    QByteArray::fromStdString(MakeSealedReport(content, VerificationKey)), {{"X-Forwarded-For", sender}});
    };
    const auto median = [&](const std::string& label) {
        return JsonOf(Http(server.port(), "GET", QByteArray::fromStdString(server::MachineApiPath(label))))
            .value("median")
            .toDouble();
    };
    const std::string label = "Steered @ 3.5GHz ( 8C / 16T )";
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(post(label, 50.3, "198.51.100." + QByteArray::number(i)).status, 201);
    QVERIFY(TableTurns(server, "50.3 fps - " + QByteArray::fromStdString(label) + " 6 reports", true));
    for (int i = 0; i < 400; ++i) {
        // The median is asked for anew each time, so if a report did move it, the next one would
        // go further. From 50.3 the rate is 62.37. The addresses run from ::1 to ::190, since 400
        // is 0x190. Some of the reports may be published and others held; both are right, as long
        // as the median stays.
        const int status = post(label, median(label) * 1.24, "2001:db8:7:7::" + QByteArray::number(i + 1, 16)).status;
        QVERIFY2(status == 201 || status == 202, std::to_string(status).c_str());
    }
    // Although 400 reports were sent, their sender has one voice. Beside six at 50.3 it cannot
    // become the middle.
    QCOMPARE(median(label), 50.3);
    // An honest sender with a slightly lower rate is still published, so the flood did not move
    // the point of comparison away from the honest runs either.
    QCOMPARE(post(label, 50.1, "198.51.100.7").status, 201);
    QCOMPARE(median(label), 50.3);

    const std::string fresh = "Fresh @ 3.5GHz ( 8C / 16T )";
    // The label is new, so there is no median to compare with yet, and all five are published.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(post(fresh, 200, "203.0.113.66").status, 201);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(post(fresh, 50, "192.0.2." + QByteArray::number(i)).status, 201);
    // The five reports at 200 count as one voice against six at 50. Counted singly they would be
    // five of eleven, and the honest senders are also let in although they lie far below the first
    // rate.
    QCOMPARE(median(fresh), 50.0);
    // The same sender and rate as before, but now held: by now enough senders have made a median.
    QCOMPARE(post(fresh, 200, "203.0.113.66").status, 202);
}

void TestServer::oneUnmarkedReportDoesNotSwitchTheHoldOff()
{
    // Six honest runs without real-time priority (marked), each from a
    // sender of its own; one unmarked report of another sender, then four of
    // it at 996 to 999 fps: those are held, the row stays at 50.3, and the
    // honest runs after them are published.
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    const std::string label = "All Marked @ 3.6GHz ( 6C / 12T )";
    const auto post = [&](const char* fps, const QByteArray& sender, bool marked) {
        QMap<QByteArray, QByteArray> headers{{"X-Forwarded-For", sender}};
        QByteArray body = Report(label, fps);
        if (marked) {
            // Two parts between lines with the boundary "xyz", the report and the run's
            // conditions. The CR LF before a boundary belongs to the boundary, so the report's own
            // bytes stay unchanged. The priority "normal" is what earns the mark.
            body = "--xyz\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\n" + body +
                   "\r\n--xyz\r\nContent-Disposition: form-data; name=\"conditions\"\r\n\r\n"
                   "{\"priority\":\"normal\"}\r\n--xyz--\r\n";
            headers.insert("Content-Type", "multipart/form-data; boundary=xyz");
        }
        return Http(server.port(), "POST", "/reports", body, headers);
    };
    // Another report each time, all of them 50.3 fps as the table rounds them.
    const char* honest[] = {"50.26", "50.27", "50.28", "50.30", "50.31", "50.32", "50.33", "50.34", "50.29"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(post(honest[i], "198.51.100." + QByteArray::number(i + 1), true).status, 201);
    // 21 percent above the 50.3 of the others, near enough to be published. It is now the one
    // report without a mark, and if it alone made the median, the rates that follow would be
    // measured against it.
    QCOMPARE(post("61.00", "203.0.113.66", false).status, 201);
    for (const char* fps : {"996.00", "997.00", "998.00", "999.00"}) {
        const HttpReply reply = post(fps, "203.0.113.66", false);
        QCOMPARE(reply.status, 202);
        // The 7 are the six marked reports and the unmarked one, and their median is still 50.3.
        // So the marked ones go on counting once an unmarked one exists.
        QVERIFY2(JsonOf(reply).value("held").toString().contains("above the median of this machine's 7 published "
                                                                 "reports, 50.3 fps"),
                 reply.body.constData());
    }
    QVERIFY(TableTurns(server, "50.3 fps - " + QByteArray::fromStdString(label) + " 7 reports", true));
    // The last three rates of the array, from new senders. They were not used before, as a
    // repeated one would come back as a duplicate. With them there are 7 + 3 published reports.
    for (int i = 6; i < 9; ++i)
        QCOMPARE(post(honest[i], "198.51.100." + QByteArray::number(i + 1), true).status, 201);
    QVERIFY(TableTurns(server, "50.3 fps - " + QByteArray::fromStdString(label) + " 10 reports", true));
}

void TestServer::deletedReportStaysRefusedAndItsIdIsNotGivenAgain()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report("One @ 3GHz ( 4C / 8T )")).status, 201);
    const QByteArray gone = Report("Gone @ 3GHz ( 4C / 8T )");
    QCOMPARE(JsonOf(Post(server, gone)).value("id").toInt(), 2);
    QCOMPARE(server.moderate({"delete", "2"}), 0);

    const HttpReply again = Post(server, gone);
    // A deleted report is neither taken in as new nor answered as a duplicate, although its sender
    // could have expected either. So the server still knows its content after the delete.
    QCOMPARE(again.status, 422);
    QCOMPARE(JsonOf(again).value("status").toString(), QString("rejected"));
    QCOMPARE(JsonOf(again).value("verdict").toString(), QString("deleted"));
    QVERIFY2(JsonOf(again).value("reason").toString().startsWith("deleted by the moderators"), again.body.constData());
    // Also a copy that differs only where the code does not look.
    QCOMPARE(Post(server, gone.left(gone.size() - 2)).status, 422);
    // The next report, another one, gets a new id; a link to /reports/2 shows nothing.
    const HttpReply other = Post(server, Report("Other @ 3GHz ( 4C / 8T )"));
    QCOMPARE(other.status, 201);
    // 3 and not 2: the freed id is left out, or an old link to the deleted report would lead to
    // another machine's.
    QCOMPARE(JsonOf(other).value("id").toInt(), 3);
    QCOMPARE(Http(server.port(), "GET", "/reports/2").status, 404);
    // After a restart too.
    QCOMPARE(server.terminate(), 0);
    QVERIFY(server.start());
    QCOMPARE(Post(server, gone).status, 422);
    // Deletes the newest report, where the highest remaining id is 1. The next report still gets
    // 4, so ids are not derived from the rows that are left.
    QCOMPARE(server.moderate({"delete", "3"}), 0);
    QCOMPARE(JsonOf(Post(server, Report("Fourth @ 3GHz ( 4C / 8T )"))).value("id").toInt(), 4);
}

void TestServer::listEscapesWhatSendersWrote()
{
    // A label that an older server took in: escape sequences, a C1 control,
    // a right-to-left override.
    const std::string label = "Evil \x1b[2J\x1b]0;title\x07 \xc2\x9b"
                              "31m \xe2\x80\xae"
                              "drawkcab\\x41 ( 1C / 1T )";
    ServerProcess server;
    {
        // Writes straight into the server's database, because a submission over HTTP with such a
        // label would be refused.
        const std::string database = ServerTestsOnPostgres() ? PostgresDatabaseFor(server.dataFolder())
                                                             : "sqlite:" + server.dataFolder() + "/reports.sqlite";
        const std::unique_ptr<server::Storage> storage =
            server::OpenDatabase(server::ParseDatabaseUrl(database), server::Opening::Create);
        server::NewReport report;
        // No real report: the storage takes the fields as they are given and does not check the
        // text, which is how a row of this kind can be made at all.
        report.bytes = "old report";
        report.contentKey = server::ContentKey(report.bytes);
        report.label = label;
        // The rate is kept in tenths, so 239 is the 23.9 of the result line.
        report.fpsTenths = 239;
        report.resultLine = "23.9 fps - " + label;
        QCOMPARE(storage->submit({{"192.0.2.1", 1798700000000, report}}, {0, 60000}).front().status,
                 server::SubmitStatus::Stored);
    }
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    for (const char raw : {'\x1b', '\x07', '\x9b', '\xc2', '\xe2'})
        QVERIFY2(!list.contains(raw), list.toHex().constData());
    // The label also holds a backslash followed by "x41" as plain text. The backslash itself comes
    // out as "\x5c", so a reader can tell what was written by the sender from what the list
    // escaped.
    QVERIFY2(
        list.contains("\tEvil \\x1b[2J\\x1b]0;title\\x07 \\xc2\\x9b31m \\xe2\\x80\\xaedrawkcab\\x5cx41 ( 1C / 1T )\n"),
        list.constData());
}

void TestServer::dataFolderIsPrivate()
{
    if (ServerTestsOnPostgres())
        QSKIP("the data folder holds only the SQLite database");
    TempFolder folder;
    // Neither folder of this path exists yet, so the server has to make both and its permissions
    // come from the server and not from the test.
    const std::string data = folder.file("new/server-data");
    ServerProcess server({}, data);
    QVERIFY(server.started());
    QCOMPARE(Post(server, Report()).status, 201);
    namespace fs = std::filesystem;
    QCOMPARE(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    // The last two files exist while the database is open, so the server is still running here.
    // They hold parts of the reports just like the main file and need the same protection.
    for (const char* name : {"reports.sqlite", "reports.sqlite-wal", "reports.sqlite-shm"}) {
        const std::string file = data + "/" + name;
        QVERIFY2(fs::exists(file), name);
        QCOMPARE(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}

void TestServer::onlyTheServerMakesADatabase_data()
{
    QTest::addColumn<QStringList>("command");
    // "list" takes no id, the others get one, so that the command line is right and the missing
    // database is what fails.
    for (const char* command : {"list", "hide", "show", "delete"})
        QTest::newRow(command) << (QString(command) == "list" ? QStringList{command} : QStringList{command, "1"});
}

void TestServer::onlyTheServerMakesADatabase()
{
    QFETCH(QStringList, command);
    TempFolder folder;
    QStringList where;
    std::string named;
    if (ServerTestsOnPostgres()) {
        // An empty database (another program's, or a mistyped name that exists).
        named = NewPostgresDatabase();
        where = {"--database", QString::fromStdString(named)};
        // Drops the parameters after the "?" for the search in the error message. Without a "?"
        // the name stays whole.
        named = named.substr(0, named.find('?'));
    } else {
        // A mistyped folder name that does not exist. Nothing makes the folder here, so it can be
        // checked at the end that the command did not either.
        named = folder.file("server-dta") + "/reports.sqlite";
        where = {"--data", QString::fromStdString(folder.file("server-dta"))};
    }
    QProcess moderation;
    moderation.start(QString::fromStdString(ServerProgram()), where + command);
    QVERIFY(moderation.waitForFinished(10000));
    const QByteArray err = moderation.readAllStandardError();
    QCOMPARE(moderation.exitCode(), 1);
    QVERIFY2(err.contains(QByteArray::fromStdString(named)) && err.contains("only the server"), err.constData());
    // The complaint goes to the error output alone. An empty list on the standard output could be
    // taken by a script for a server without reports.
    QVERIFY(moderation.readAllStandardOutput().isEmpty());
    if (ServerTestsOnPostgres()) {
        std::string tables, error;
        // The database existed before, so what counts is that the command left no tables in it.
        // The statement uses the full address, with its parameters, and not the shortened name.
        QVERIFY2(RunPostgresStatement(where[1].toStdString(),
                                      "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()",
                                      &error, &tables),
                 error.c_str());
        QCOMPARE(tables, std::string("0"));
    } else {
        // Not even the folder was made, so a typing error leaves nothing behind that would later
        // look like a server's data.
        QVERIFY(!std::filesystem::exists(folder.file("server-dta")));
    }

    // An empty --database is no way to the default.
    QProcess empty;
    // An empty value typically comes from an unset variable in a script. Falling back to the
    // default would then let "delete" work on another database than the one meant, so it is
    // refused as a wrong argument, with 2.
    empty.start(QString::fromStdString(ServerProgram()), QStringList{"--database", ""} + command);
    QVERIFY(empty.waitForFinished(10000));
    QCOMPARE(empty.exitCode(), 2);
    QVERIFY(
        empty.readAllStandardError().contains("--database needs a database (sqlite:PATH or postgresql://...), not ''"));
}

// The same addresses answer a browser with pages and a script as before: the
// raw report at /reports/ID, JSON for a missing page.
void TestServer::browsersGetPagesAndScriptsTheirAnswers()
{
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray report = Report();
    const HttpReply posted = Post(server, report);
    QCOMPARE(posted.status, 201);
    const QJsonObject answer = JsonOf(posted);
    QCOMPARE(answer.value("page").toString(), "/reports/1");
    // The report was posted plainly, without the part that carries the run's conditions. The
    // server says so and does not guess any.
    QCOMPARE(answer.value("conditions").toString(), "not known");
    const QMap<QByteArray, QByteArray> browser{{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};

    const HttpReply raw = Http(server.port(), "GET", "/reports/1");
    QCOMPARE(raw.status, 200);
    QCOMPARE(raw.body, report);
    QVERIFY(raw.headers.value("content-type").startsWith("text/plain"));
    QCOMPARE(Http(server.port(), "GET", "/reports/1", {}, {{"Accept", "*/*"}}).body, report);
    // The address with ".txt" gives the file whatever the client accepts, so the page can link to
    // it from within a browser.
    QCOMPARE(Http(server.port(), "GET", "/reports/1.txt", {}, browser).body, report);
    const HttpReply page = Http(server.port(), "GET", "/reports/1", {}, browser);
    QCOMPARE(page.status, 200);
    QVERIFY(page.headers.value("content-type").startsWith("text/html"));
    QVERIFY(page.body.contains("Conditions not known"));
    QVERIFY(page.body.contains("verified on receipt"));
    QVERIFY(page.body.contains("href=\"/reports/1.txt\""));

    const QJsonObject json = JsonOf(Http(server.port(), "GET", "/api/reports/1"));
    QVERIFY(json.value("conditions").isNull());
    QCOMPARE(json.value("result").toString(), "23.9 fps - Core i7-4790K @ 4GHz ( 4C / 8T )");
    // With a single report there is nothing to compare it with. The value is null and not 0, which
    // would read as slower than all others.
    QVERIFY(json.value("fasterThanMachinePercent").isNull());

    const HttpReply missing = Http(server.port(), "GET", "/reports/2", {}, browser);
    QCOMPARE(missing.status, 404);
    QVERIFY(missing.headers.value("content-type").startsWith("text/html"));
    QVERIFY(missing.body.contains("<h1>Not found</h1>"));
    const HttpReply missingForScripts = Http(server.port(), "GET", "/nothing/here");
    QCOMPARE(missingForScripts.status, 404);
    QCOMPARE(JsonOf(missingForScripts).value("status").toString(), "not found");

    // The label percent-encoded, with "%40" for the "@" and "%2F" for the slash, so that the slash
    // inside it does not divide the path.
    const QByteArray machine = "/machines/Core%20i7-4790K%20%40%204GHz%20%28%204C%20%2F%208T%20%29";
    const HttpReply machinePage = Http(server.port(), "GET", machine, {}, browser);
    QCOMPARE(machinePage.status, 200);
    QVERIFY(machinePage.body.contains("<h1>Core i7-4790K @ 4GHz ( 4C / 8T )</h1>"));
    QVERIFY(machinePage.body.contains("<svg class=\"histogram\""));
    QCOMPARE(JsonOf(Http(server.port(), "GET", "/api" + machine)).value("reports").toInt(), 1);
    // The empty ranking of a new server says how to submit.
    ServerProcess empty;
    // A second server with nothing in it, since the first one already has a report and shows a
    // ranking.
    QVERIFY(empty.started());
    const QByteArray welcome = Http(empty.port(), "GET", "/", {}, browser).body;
    QVERIFY(welcome.contains("tachyra-cli --submit"));
    QVERIFY(welcome.contains("in the desktop program, Submit"));
    QVERIFY(welcome.contains("<meta property=\"og:description\""));
}

// The pages read from the database do not wait for a submission's commit:
// they answer while the commit waits for a lock that the test holds.
void TestServer::pagesAnswerWhileACommitWaits()
{
    // No rate limit, as the test is about waiting and not about how often a sender may come.
    ServerProcess server({"--rate-limit", "0"});
    QVERIFY(server.started());
    const HttpReply stored = Post(server, Report());
    QCOMPARE(stored.status, 201);
    const QByteArray id = QByteArray::number(JsonOf(stored).value("id").toInt());
    const QByteArray machine = "/machines/Core%20i7-4790K%20%40%204GHz%20%28%204C%20%2F%208T%20%29";

    // On the heap, so that it can be let go in the middle of the test, and by its destructor if a
    // check fails before that.
    auto lock = std::make_unique<WriteLock>(server.dataFolder());
    if (QTest::currentTestFailed())
        return;
    // A socket of its own, because Http() would wait for the answer, which cannot come while the
    // lock is held.
    QTcpSocket submission;
    submission.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(submission.waitForConnected(5000));
    submission.write(RequestBytes("POST", "/reports", Report("Other CPU @ 3GHz ( 4C / 8T )"), {{"Connection", "close"}}));
    QVERIFY(submission.waitForBytesWritten(5000));
    // Without this the pages could be asked for before the commit began, and the test would pass
    // without having tried anything.
    QVERIFY(lock->waitForAWriter());

    const QMap<QByteArray, QByteArray> browser{{"Accept", "text/html"}};
    // The machine and the report, each as a page and as JSON. These are read from the database.
    // The limit of 8 seconds makes a page that waits for the commit fail.
    for (const QByteArray& page : {machine, "/api" + machine, "/reports/" + id, "/api/reports/" + id}) {
        const HttpReply reply = Http(server.port(), "GET", page, {}, browser, 8000);
        QVERIFY2(reply.status == 200,
                 qPrintable(QString("%1 answered %2").arg(QString(page), QString::number(reply.status))));
    }
    QCOMPARE(Http(server.port(), "GET", "/reports/" + id + ".txt", {}, {}, 8000).body, Report());
    // The commit still waits for the lock.
    if (submission.waitForReadyRead(0) || submission.bytesAvailable() > 0)
        QFAIL(("answered while the commit waits: " + submission.readAll() + "\n" + server.log()).constData());
    lock.reset();
    // With the lock gone the commit that was waiting goes through. It was delayed and not given
    // up, so the sender gets the usual 201.
    QCOMPARE(ReadReply(submission, 20000).status, 201);
    QVERIFY(TableTurns(server, "Other CPU @ 3GHz", true));
}

void TestServer::conditionsTravelWithTheReport_data()
{
    QTest::addColumn<QByteArray>("conditions");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("marks"); // or the reason of a rejection
    // The kernel is no number to judge, and the others are within what is fine: real-time priority
    // and little stolen time. So the list of marks is empty.
    QTest::newRow("real-time and idle")
        << QByteArray(R"({"priority":"real-time","stealPercent":0.5,"otherProcessesPercent":1.5,"kernel":"6.1"})")
        << 201 << "";
    // Two things are wrong here, the priority and 4 percent of steal against the allowed 1. The
    // marks are joined with "; " in the test. They do not stop the report from being accepted.
    QTest::newRow("normal priority, steal")
        << QByteArray(R"({"priority":"normal","stealPercent":4})") << 201 << "not real-time priority; steal above 1 %";
    // A share of 400 percent cannot have been measured. That is refused, while an unfavourable but
    // possible value just earns a mark.
    QTest::newRow("out of range") << QByteArray(R"({"stealPercent":400})") << 422
                                  << "unfit (the run conditions give stealPercent outside 0 to 100)";
    QTest::newRow("no JSON") << QByteArray("<b>") << 422 << "unfit (the run conditions are not a JSON object)";
    // The digest is copied by its pointer and size, so this does not depend on a closing NUL after
    // it.
    QTest::newRow("the reference clip") << QByteArray(R"({"clipSha256":")") +
                                               QByteArray(ReferenceClip.sha256.data(), ReferenceClip.sha256.size()) +
                                               R"("})"
                                        << 201 << "";
    // 64 letters "a" have the form of a SHA-256 in hexadecimal. The row is therefore refused for
    // naming another clip and not for its form.
    const QByteArray otherClip(64, 'a');
    QTest::newRow("another clip") << QByteArray(R"({"clipSha256":")") + otherClip + R"(","priority":"real-time"})" << 422
                                  << QString::fromLatin1(
                                         "unfit (the run conditions name a clip whose SHA-256 " + otherClip +
                                         " is not the reference clip's " +
                                         QByteArray(ReferenceClip.sha256.data(), ReferenceClip.sha256.size()) +
                                         ": a result is a frame rate on the reference clip)");
}

void TestServer::conditionsTravelWithTheReport()
{
    QFETCH(QByteArray, conditions);
    QFETCH(int, status);
    QFETCH(QString, marks);
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray report = Report();
    const QByteArray body = "--xyz\r\nContent-Disposition: form-data; name=\"report\"; filename=\"r.txt\"\r\n"
                            "Content-Type: text/plain\r\n\r\n" +
                            report + "\r\n--xyz\r\nContent-Disposition: form-data; name=\"conditions\"\r\n\r\n" +
                            conditions + "\r\n--xyz--\r\n";
    const HttpReply posted =
        Http(server.port(), "POST", "/reports", body, {{"Content-Type", "multipart/form-data; boundary=xyz"}});
    QCOMPARE(posted.status, status);
    const QJsonObject answer = JsonOf(posted);
    if (status != 201) {
        // On a rejection the column `marks` holds the full reason, and it is compared as a whole.
        // The report itself is intact, but bad conditions keep it out as well.
        QCOMPARE(answer.value("reason").toString(), marks);
        QVERIFY(Table(server).isEmpty());
        return;
    }
    QCOMPARE(answer.value("conditions").toString(), "known");
    QStringList given;
    for (const QJsonValue& mark : answer.value("marks").toArray())
        given << mark.toString();
    QCOMPARE(given.join("; "), marks);
    // The report's bytes as they were sent, the conditions beside them.
    QCOMPARE(Http(server.port(), "GET", "/reports/1.txt").body, report);
    const QJsonObject json = JsonOf(Http(server.port(), "GET", "/api/reports/1"));
    const QJsonObject sent = QJsonDocument::fromJson(conditions).object();
    // Compared as JSON objects, so the order of the fields and the blanks may differ from what was
    // sent, but no field may be lost, added or changed.
    QCOMPARE(json.value("conditions").toObject(), sent);
}

// Over HTTP, 120 machines: the pages of the ranking and of its JSON hold the
// same rows in the same order, for each sort.
void TestServer::rankingPagesAgreeWithTheJson()
{
    ServerProcess server({"--rate-limit", "0"});
    QVERIFY(server.started());
    // The rates are made so that no two machines share one: n % 37 gives the whole part and n % 10
    // the first decimal, and both repeat together only after 370 machines. Machine 47 gets 20.70.
    // Without ties the order by rate is settled.
    for (int n = 0; n < 120; ++n)
        QCOMPARE(Post(server, Report("Machine " + std::to_string(n) + " @ 3GHz ( 4C / 8T )",
                                     std::to_string(10 + n % 37) + "." + std::to_string(n % 10) + "0"))
                     .status,
                 201);
    for (const QByteArray query :
         {"", "?page=2", "?sort=name&page=2", "?sort=latest", "?q=machine+1&sort=median&order=asc", "?page=99"}) {
        const QJsonObject json = JsonOf(Http(server.port(), "GET", "/api/machines" + query));
        // Counts the machines known, not those found or shown, so it stays at 120 for the search
        // and for a page past the end too.
        QCOMPARE(json.value("machines").toInt(), 120);
        // The "?" of the query is cut off and an "&" put in its place, because the page already
        // has a parameter of its own. Page and JSON are thus asked the same thing.
        const QByteArray page = Http(server.port(), "GET",
                                     "/?view=machines" + (query.isEmpty() ? "" : "&" + query.mid(1)), {},
                                     {{"Accept", "text/html"}})
                                    .body;
        QStringList fromPage;
        // Takes the link, the label and the rate out of the page's own markup, so a change of
        // these table cells has to be followed here. If the pattern finds nothing, the comparison
        // with the JSON fails.
        const QRegularExpression cell("<td class=\"label\"><a href=\"([^\"]*)\">(.*?)</a></td><td class=\"fps\">([^<]*)<");
        // The label's cell may hold tags inside it, which are removed before the comparison. The
        // labels here have no characters that HTML escapes, so the rest can be compared as it is.
        const QRegularExpression tag("<[^>]*>");
        for (auto it = cell.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            fromPage << match.captured(1) + " " + match.captured(2).remove(tag) + " " + match.captured(3);
        }
        QStringList fromJson;
        for (const QJsonValue& row : json.value("rows").toArray())
            fromJson << row.toObject().value("page").toString() + " " + row.toObject().value("label").toString() + " " +
                            row.toObject().value("medianText").toString();
        // Lists and not sets, so the order counts as well as the rows.
        QCOMPARE(fromPage, fromJson);
        QVERIFY(!fromJson.isEmpty());
        // 120 machines fill two pages. The number comes from the JSON, so for "page=99" both have
        // to agree on the page that is really shown. The search finds few enough machines for one
        // page, where no such line is required.
        QVERIFY(page.contains("Page " + QByteArray::number(json.value("page").toInt()) + " of 2") ||
                json.value("pages").toInt() == 1);
    }
}

// Makes a main() with an event loop but without a graphical interface, which is enough for the
// sockets and processes used here and runs without a display.
QTEST_GUILESS_MAIN(TestServer)
#include "TestServer.moc"
