// The results server's log: whole lines from every thread, a reader that is
// stuck or gone never holds up or ends the server, repeats are counted, and
// the real tachyra-server says what it refuses and why: a 413 with its
// request, an information text that is no regular file of a few pages, the
// real cause of a database that cannot be opened, SIGHUP, and one warning
// at start for each risky setting.
#include "common/Settings.h"
#include "http/Log.h"
#include "platform/process/ServiceProcess.h"

#include "support/PostgresCluster.h"
#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QTcpSocket>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace tachyra;
using namespace tachyra::server;
using namespace tachyra::test;

namespace {

QByteArray Report(const std::string& label = "Core i7-4790K @ 4GHz ( 4C / 8T )") { return SealedReport(label); }

// A number in letters, so that lines differ in more than their digits.
std::string Letters(int number)
{
    // Each decimal digit becomes the letter at its place, 0 as a and 9 as j, so 305 gives "daf".
    // MessageShape turns digits into "#", and numbered messages would otherwise be counted as
    // repeats of one another.
    std::string text;
    for (const char digit : std::to_string(number))
        text += static_cast<char>('a' + (digit - '0'));
    return text;
}

QByteArray ReadAll(std::FILE* file)
{
    // Writing left the position at the end of the file, and C asks for a repositioning between
    // writing and reading the same stream.
    std::rewind(file);
    QByteArray bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, static_cast<qsizetype>(got));
    return bytes;
}

// What the pipe holds now, and what comes within `ms`.
QByteArray Drain(int fd, int ms)
{
    QByteArray bytes;
    // Waits in steps of at most 50 ms so that the deadline is looked at even when nothing comes. A
    // quiet pipe does not end the loop, only the deadline or the pipe's end does.
    for (QDeadlineTimer deadline(ms); !deadline.hasExpired();) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means that the last writing end is closed, so the function can return well before
        // `ms` has passed.
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

int LinesWith(const QByteArray& log, const QByteArray& text)
{
    int count = 0;
    // Counts lines, not occurrences: contains adds 0 or 1, however often the text stands in the
    // line.
    for (const QByteArray& line : log.split('\n'))
        count += line.contains(text);
    return count;
}

// The server with its standard error on a pipe that the test reads, or stops
// reading, or closes.
class PipedServer {
public:
    // Starts the server on a free port and returns once its log names that port, or after 10 s
    // with port() still 0, which the tests check first. From then on nothing reads the pipe unless
    // a test does so through reader().
    explicit PipedServer(const QStringList& options = {})
    {
        int ends[2];
        // Both ends close on exec, so the server does not inherit the reading end. If it did,
        // closing the reader in the test would not break the pipe.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        reader_ = ends[0];
        const int writer = ends[1];
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Runs in the child after QProcess has set up the standard streams, so it replaces the
        // null device given above. The copy that dup2 makes does not close on exec. The test
        // closes its own writing end after the start, which leaves the server's side as the only
        // writer and lets Drain see the end of the pipe.
        process_.setChildProcessModifier([writer] { ::dup2(writer, STDERR_FILENO); });
        process_.start(QString::fromStdString(ServerProgram()), QStringList{"--listen", "127.0.0.1:0"} +
                                                                    ServerDatabaseOptions(data_.file("data")) +
                                                                    GenerousStorageTimeout() + options);
        ::close(writer);
        const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:(\\d+)");
        for (QDeadlineTimer deadline(10000); port_ == 0 && !deadline.hasExpired();) {
            // The text is gathered over several reads, since the line with the port may arrive in
            // pieces.
            read_ += Drain(reader_, 50);
            if (const auto match = listening.match(QString::fromUtf8(read_)); match.hasMatch())
                port_ = match.captured(1).toInt();
        }
    }
    // Kills instead of asking, so that a test that failed half way leaves no server behind.
    ~PipedServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
        closeReader();
    }
    int port() const { return port_; }
    int reader() const { return reader_; }
    void closeReader()
    {
        if (reader_ >= 0)
            ::close(reader_);
        // Marks the end as closed. The destructor calls this again, and a second close could hit a
        // descriptor that has been given the same number since.
        reader_ = -1;
    }
    // Gives the exit status, or -1 when the server still runs 10 s after SIGTERM. A death by
    // signal gets 128 added, so it cannot be taken for a clean end with 0.
    int terminate()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(10000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : 128 + process_.exitCode();
    }

private:
    // Declared before the process and so destroyed after it: the folder outlasts the server that
    // works in it.
    TempFolder data_;
    QProcess process_;
    int reader_ = -1;
    int port_ = 0;
    QByteArray read_;
};

// Answers to `count` GETs on one kept-alive connection, until one is missing.
int AnsweredOnOneConnection(int port, int count)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return 0;
    // Each answer is read before the next request goes out, so the result is the number answered
    // in a row: when the third request fails, i is 2 and 2 is returned.
    for (int i = 0; i < count; ++i) {
        socket.write("GET /Results.txt?n=" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        if (ReadReply(socket, 5000).status != 200)
            return i;
    }
    return count;
}

// A server that is to fail at start; its exit status and standard error.
int FailedStart(const QStringList& arguments, QByteArray& message)
{
    QProcess server;
    server.start(QString::fromStdString(ServerProgram()), QStringList{"--listen", "127.0.0.1:0"} + arguments);
    // A server that starts after all would run on for ever, so it is ended after 10 s and reported
    // with -1, which differs from the status the callers expect.
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished(5000);
        message = "still running";
        return -1;
    }
    message = server.readAllStandardError();
    return server.exitCode();
}

} // namespace

// The tests up to repeatsAreCounted use MessageShape and ServerLog within this process. Those from
// goneReaderDoesNotEndTheServer on start the real server and judge it by its answers, its log and
// its exit status.
class TestServerLog : public QObject {
    Q_OBJECT

private slots:
    void messageShapes_data();
    void messageShapes();
    void linesOfManyThreadsStayWhole();
    void stuckReaderHoldsUpNoCaller();
    void repeatsAreCounted();
    void goneReaderDoesNotEndTheServer();
    void stuckReaderDoesNotHoldUpRequests();
    void stuckReaderDoesNotHoldUpTheEnd();
    void repeatedStorageFailuresAreCounted();
    void tooLargeIsLoggedWithItsRequest();
    void readmeIsARegularFileOfAFewPages_data();
    void readmeIsARegularFileOfAFewPages();
    void databaseThatCannotBeOpenedSaysWhy_data();
    void databaseThatCannotBeOpenedSaysWhy();
    void hangUpKeepsEveryConnection();
    void warningsAtStart_data();
    void warningsAtStart();
};

void TestServerLog::messageShapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shape");
    // Messages that differ only in their numbers have to share a shape, or a failure that names a
    // new count each time would never be seen as a repeat.
    QTest::newRow("counts") << "cannot store 12 submission(s)"
                            << "cannot store # submission(s)";
    QTest::newRow("address") << "from 192.0.2.17"
                             << "from #.#.#.#";
    QTest::newRow("no digits") << "stopped"
                               << "stopped";
    // A run of several digits becomes a single "#", also when the text ends within the run.
    QTest::newRow("digits at the ends") << "1 of 22"
                                        << "# of #";
}

void TestServerLog::messageShapes()
{
    QFETCH(QString, text);
    QFETCH(QString, shape);
    QCOMPARE(QString::fromStdString(MessageShape(text.toStdString())), shape);
}

void TestServerLog::linesOfManyThreadsStayWhole()
{
    std::FILE* out = std::tmpfile();
    QVERIFY(out);
    constexpr int Threads = 8, Each = 300; // all of it fits the queue: nothing is dropped
    {
        // The log lives only in this block: its destruction writes out what still waits, so the
        // file may be read only after the closing brace. While it lives it also takes what goes to
        // std::cerr.
        ServerLog log(out);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < Each; ++i) {
                    // The tag differs for each thread and turn. Were it in digits, the messages
                    // would share one shape and be counted instead of written.
                    const std::string tag = Letters(t) + " " + Letters(i);
                    LogRequest("request " + tag + " " + std::string(100, 'r'));
                    LogMessage("message " + tag);
                    // As the storage thread writes: piece by piece.
                    std::cerr << "tachyra-server: "
                              << "stream " << tag << ' ' << std::string(50, 's') << std::endl;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    const QList<QByteArray> lines = ReadAll(out).split('\n');
    std::fclose(out);
    // 8 threads with 300 turns of three lines make 7200, and the split adds one empty piece after
    // the last newline, 7201 in all.
    QCOMPARE(lines.size(), 3 * Threads * Each + 1);
    QCOMPARE(lines.back(), QByteArray());
    // LogMessage puts the program's name in front, LogRequest does not, and the stream lines bring
    // their own. The fixed runs of r and s show a line that was cut or mixed with another.
    const QRegularExpression whole("^(request [a-j]+ [a-j]+ r{100}|tachyra-server: message [a-j]+ [a-j]+|"
                                   "tachyra-server: stream [a-j]+ [a-j]+ s{50})$");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(whole.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
}

void TestServerLog::stuckReaderHoldsUpNoCaller()
{
    // The log writes from the test's own process here, which SIGPIPE would end if the pipe broke.
    IgnoreBrokenPipe();
    int ends[2];
    QVERIFY(::pipe(ends) == 0);
    std::FILE* out = ::fdopen(ends[1], "w");
    QVERIFY(out);
    // Without a buffer in stdio, each write meets the full pipe itself.
    std::setvbuf(out, nullptr, _IONBF, 0);
    // At up to 95 bytes a line this is over 9 MB, far more than the pipe and the log's queue hold
    // together, so lines have to be dropped.
    constexpr int Lines = 100000;
    // Held by a pointer so that the log can be destroyed at a chosen moment, once the pipe has a
    // reader again.
    auto log = std::make_unique<ServerLog>(out);
    // Nobody reads: the pipe is full after a few hundred lines.
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 0; i < Lines; ++i)
            LogRequest("request " + Letters(i) + " " + std::string(80, 'r'));
        done = true;
    });
    // The flag is watched with a limit of 60 s, which join does not have.
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    caller.join();

    // Now it is read: the lines that waited, and the count of those dropped.
    QByteArray read;
    std::thread reader([&] { read = Drain(ends[0], 5000); });
    // The reader has to be running by now, because the log's end writes the waiting lines into a
    // pipe that is still full. Closing the stream afterwards closes the only writing end, and that
    // ends Drain.
    log.reset();
    std::fclose(out);
    reader.join();
    ::close(ends[0]);
    QVERIFY(read.endsWith('\n'));
    int requests = 0;
    long long dropped = 0;
    const QRegularExpression note(
        "^tachyra-server: (\\d+) log line\\(s\\) dropped: standard error did not take them in time$");
    for (const QByteArray& line : read.left(read.size() - 1).split('\n')) {
        if (const auto match = note.match(QString::fromLatin1(line)); match.hasMatch()) {
            // The note may come more than once, each with its own count, so the counts are added
            // up.
            dropped += match.captured(1).toLongLong();
            continue;
        }
        // Two lines run together would be about 190 bytes long, so the length shows them even
        // where start and end look right.
        QVERIFY2(line.startsWith("request ") && line.endsWith(QByteArray(80, 'r')) && line.size() < 100,
                 line.constData());
        ++requests;
    }
    // Without a single dropped line the queue was never full and the test has shown nothing. The
    // sum below then proves that each line was either written or counted.
    QVERIFY(dropped > 0);
    QCOMPARE(requests + dropped, static_cast<long long>(Lines));
}

void TestServerLog::repeatsAreCounted()
{
    std::FILE* out = std::tmpfile();
    QVERIFY(out);
    {
        ServerLog log(out);
        // The numbers run from 1 to 7 but the shape stays the same, so the first message is
        // written and the other 4999 are counted.
        for (int i = 0; i < 5000; ++i) {
            LogMessage("cannot store " + std::to_string(i % 7 + 1) + " submission(s): database is locked");
            // Another message in between neither ends the count nor is held back by it.
            if (i == 10)
                LogMessage("the database answers again");
        }
        // Request lines are not counted as repeats: two equal ones both stand in the log.
        LogRequest("a request line");
        LogRequest("a request line");
    }
    const QByteArray written = ReadAll(out);
    std::fclose(out);
    // The count comes when the log is destroyed and so stands last. It quotes the first message,
    // with 1 submission; the last one sent, at i = 4999, had 2.
    QCOMPARE(written, QByteArray("tachyra-server: cannot store 1 submission(s): database is locked\n"
                                 "tachyra-server: the database answers again\n"
                                 "a request line\n"
                                 "a request line\n"
                                 "tachyra-server: the same again 4999 time(s) in 1 s: cannot store 1 submission(s): "
                                 "database is locked\n"));
}

void TestServerLog::goneReaderDoesNotEndTheServer()
{
    PipedServer server;
    QVERIFY(server.port() > 0);
    server.closeReader();
    // Each request writes a line to a pipe that nobody reads any more.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(Http(server.port(), "GET", "/Results.txt").status, 200);
    QCOMPARE(Http(server.port(), "POST", "/reports", Report()).status, 201);
    // Ending with 0 also shows that no SIGPIPE killed the server, which would give a status above
    // 128.
    QCOMPARE(server.terminate(), 0);
}

void TestServerLog::stuckReaderDoesNotHoldUpRequests()
{
    PipedServer server;
    QVERIFY(server.port() > 0);
    // The pipe takes 64 KiB, some 800 request lines, and the log's queue
    // 1 MiB; these are more.
    QCOMPARE(AnsweredOnOneConnection(server.port(), 30000), 30000);
    QCOMPARE(Http(server.port(), "POST", "/reports", Report()).status, 201);
    // Read again, the log says how much it could not keep.
    QByteArray log;
    // The note can be written only once the pipe has room again, so the test keeps reading until
    // it appears or 5 s are over.
    for (QDeadlineTimer deadline(5000); !log.contains("log line(s) dropped") && !deadline.hasExpired();)
        log += Drain(server.reader(), 100);
    QVERIFY2(log.contains("log line(s) dropped: standard error did not take them in time"), log.right(300).constData());
    QCOMPARE(server.terminate(), 0);
}

void TestServerLog::stuckReaderDoesNotHoldUpTheEnd()
{
    PipedServer server;
    QVERIFY(server.port() > 0);
    // The same load as in the test before fills pipe and queue, and here nobody reads them
    // afterwards.
    QCOMPARE(AnsweredOnOneConnection(server.port(), 30000), 30000);
    // The log's writer is still stuck in its write: SIGTERM ends the server all the same.
    QCOMPARE(server.terminate(), 0);
}

void TestServerLog::repeatedStorageFailuresAreCounted()
{
    // A cluster of the test's own, because the test stops and starts the database under the
    // running server.
    PostgresCluster cluster;
    if (!cluster.started())
        QSKIP(("no PostgreSQL cluster of its own: " + cluster.failure()).c_str());
    std::string error;
    QVERIFY2(RunPostgresStatement(cluster.url(), "CREATE DATABASE tachyra", &error), error.c_str());
    // The limit is off because all 201 reports come from one address, and a 429 would hide the 503
    // looked for.
    ServerProcess server(
        {"--database", QString::fromStdString(PostgresUrlWithDatabase(cluster.url(), "tachyra")), "--rate-limit", "0"});
    QVERIFY(server.started());
    // One report is stored first, so the failures that follow come from the stopped database and
    // not from a wrong setup.
    QCOMPARE(Http(server.port(), "POST", "/reports", Report()).status, 201);
    QVERIFY(cluster.stop());
    for (int i = 0; i < 200; ++i)
        QCOMPARE(Http(server.port(), "POST", "/reports", Report("CPU " + std::to_string(i) + " @ 3GHz ( 4C / 8T )")).status,
                 503);
    // One line while it lasts, and one with the count once the database is back.
    QVERIFY(cluster.start());
    // No request is sent while waiting: the server has to notice by itself that the database is
    // back.
    for (QDeadlineTimer deadline(20000); !server.log().contains("the database answers again") && !deadline.hasExpired();)
        QThread::msleep(50);
    QCOMPARE(server.terminate(), 0);
    const QByteArray log = server.log();
    // The outage takes one line when it begins, and the return of the database brings the number
    // of requests it cost. Each of the 200 requests still has its own line.
    QCOMPARE(LinesWith(log, "the database cannot be used, "), 1);
    QCOMPARE(LinesWith(log, ": cannot store "), 0);
    QVERIFY2(log.contains("; 200 request(s) were answered 503 meanwhile"), log.constData());
    QCOMPARE(LinesWith(log, " POST /reports 503 "), 200);
}

void TestServerLog::tooLargeIsLoggedWithItsRequest()
{
    ServerProcess server;
    QVERIFY(server.started());
    // Only the header is sent, announcing 100000000 bytes that do not follow, so the refusal has
    // to come from the announced length alone.
    const HttpReply reply =
        SendRaw(server.port(), "POST /reports HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
    QCOMPARE(reply.status, 413);
    // The line may reach the log a moment after the reply reaches the client, so the test tries
    // again for a while.
    QTRY_VERIFY(server.log().contains(" POST /reports 413 "));
}

void TestServerLog::readmeIsARegularFileOfAFewPages_data()
{
    QTest::addColumn<QString>("readme");  // a path, or "folder", "large", "at the cap"
    QTest::addColumn<QString>("refusal"); // "" when taken
    // Reading this device does not come to an end, so the kind of file has to be checked before
    // its contents are read.
    QTest::newRow("a device without end") << "/dev/zero"
                                          << "it is not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "it is not a regular file";
    QTest::newRow("over the cap") << "large"
                                  << "it is larger than 1024 KiB";
    QTest::newRow("missing") << "/nonexistent-tachyra-readme"
                             << "No such file";
    QTest::newRow("at the cap") << "at the cap"
                                << "";
}

void TestServerLog::readmeIsARegularFileOfAFewPages()
{
    QFETCH(QString, readme);
    QFETCH(QString, refusal);
    TempFolder folder;
    std::string path = readme.toStdString();
    if (readme == "folder") {
        path = folder.file("folder");
        std::filesystem::create_directories(path);
    } else if (readme == "large" || readme == "at the cap") {
        path = folder.file("readme.txt");
        // 1048576 bytes are exactly the cap and are taken; "large" has one byte more and is
        // refused.
        WriteBytes(path, std::string(1024 * 1024 + (readme == "large" ? 1 : 0), 'x'));
    }
    if (refusal.isEmpty()) {
        ServerProcess server({"--readme", QString::fromStdString(path)});
        QVERIFY(server.started());
        QCOMPARE(Http(server.port(), "GET", "/Readme.txt").body.size(), 1024 * 1024);
        return;
    }
    QByteArray message;
    QCOMPARE(FailedStart({"--data", QString::fromStdString(folder.file("data")), "--readme", QString::fromStdString(path)},
                         message),
             1);
    // The message has to come first and to give both the path and the cause, so that whoever runs
    // the server can tell which setting to change.
    QVERIFY2(message.startsWith("tachyra-server: cannot use the information text " + QByteArray::fromStdString(path) +
                                ": " + refusal.toUtf8()),
             message.constData());
}

void TestServerLog::databaseThatCannotBeOpenedSaysWhy_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not a database") << "garbage"
                                    << "file is not a database";
    QTest::newRow("a newer schema") << "newer"
                                    << "made by a newer server";
}

void TestServerLog::databaseThatCannotBeOpenedSaysWhy()
{
    QFETCH(QString, made);
    QFETCH(QString, cause);
    TempFolder folder;
    const std::string data = folder.file("data");
    std::filesystem::create_directories(data);
    const std::string database = data + "/reports.sqlite";
    if (made == "garbage") {
        WriteBytes(database, std::string(8192, 'g'));
    } else {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        // Setting the number makes SQLite write a valid database file. Only its schema number is
        // above what the server knows, so it is not the same case as the garbage.
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 999", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QByteArray message;
    QCOMPARE(FailedStart({"--data", QString::fromStdString(data)}, message), 1);
    QVERIFY2(message.contains(cause.toUtf8()), message.constData());
    // Folder and file can both be written here, so a word about writing would point to the wrong
    // cause.
    QVERIFY2(!message.contains("writable"), message.constData());
}

void TestServerLog::hangUpKeepsEveryConnection()
{
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray request = RequestBytes("POST", "/reports", Report());
    QTcpSocket running;
    running.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(running.waitForConnected(5000));
    // The last 100 bytes are held back, so this request is still incomplete when the signal
    // arrives.
    running.write(request.left(request.size() - 100));
    running.waitForBytesWritten(5000);
    QTcpSocket idle;
    idle.connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    QVERIFY(idle.waitForConnected(5000));
    // Connecting succeeds before the server has accepted, so it gets a moment to take both
    // connections and read the first part.
    QThread::msleep(200);

    ::kill(static_cast<pid_t>(server.pid()), SIGHUP);
    // The rest is sent only after the log shows that the signal was handled. Sent earlier, the
    // request might be finished before it.
    QTRY_VERIFY(server.log().contains("SIGHUP"));
    running.write(request.right(100));
    running.waitForBytesWritten(5000);
    QCOMPARE(ReadReply(running, 5000).status, 201);
    QCOMPARE(idle.state(), QAbstractSocket::ConnectedState);
    // The socket's state could be out of date, so a request over the idle connection proves that
    // the server kept it.
    idle.write(RequestBytes("GET", "/Results.txt"));
    QCOMPARE(ReadReply(idle, 5000).status, 200);
    QCOMPARE(server.terminate(), 0);
}

void TestServerLog::warningsAtStart_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("warnings"); // what each expected warning holds
    const QString everyAddress = "listening on every address with no --trusted-proxy";
    const QString noLimit = "--rate-limit 0: any sender may send any number of reports";
    QTest::newRow("plain") << QStringList() << QStringList();
    QTest::newRow("0.0.0.0") << QStringList{"--listen", "0.0.0.0:0"} << QStringList{everyAddress};
    QTest::newRow("[::]") << QStringList{"--listen", "[::]:0"} << QStringList{everyAddress};
    // With a trusted proxy named, listening on every address is meant, and the warning is not
    // given.
    QTest::newRow("[::] behind a proxy") << QStringList{"--listen", "[::]:0", "--trusted-proxy", "127.0.0.1"}
                                         << QStringList();
    QTest::newRow("no rate limit") << QStringList{"--rate-limit", "0"} << QStringList{noLimit};
    QTest::newRow("both") << QStringList{"--listen", "0.0.0.0:0", "--rate-limit", "0"}
                          << QStringList{everyAddress, noLimit};
}

void TestServerLog::warningsAtStart()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, warnings);
    ServerProcess server(options);
    QVERIFY(server.started());
    const QByteArray log = server.log();
    // Run as root, the server adds a warning of its own, and each row expects one more.
    if (geteuid() == 0)
        warnings << "running as root";
    // The total catches a warning that no row expects; the loop below finds the expected ones,
    // each exactly once.
    QCOMPARE(LinesWith(log, "tachyra-server: warning: "), warnings.size());
    for (const QString& warning : warnings)
        QVERIFY2(LinesWith(log, "tachyra-server: warning: " + warning.toUtf8()) == 1, log.constData());
}

QTEST_GUILESS_MAIN(TestServerLog)
#include "TestServerLog.moc"
