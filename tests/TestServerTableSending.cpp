// The table as it leaves the real tachyra-server, sent from its file: whole
// and the same for answers in a row on one connection (GET, HEAD, 304,
// HTTP/1.0), for a reader that takes it slowly, and a reader that goes away
// in the middle or stops reading costs the server nothing but that
// connection.
#include "support/SealedReports.h"
#include "support/ServerProcess.h"

#include <QtTest>

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace tachyra;
using namespace tachyra::test;

namespace {

constexpr int Reports = 500;

// Distinct labels as long as a run writes them (the log view wraps at 90): a
// table of some 80 KB.
std::string LongLabel(int i)
{
    return "Machine " + std::to_string(i) + " " + std::string(55, 'x') + " @ 4GHz ( 4C / 8T )";
}

bool PostAtOnce(int port, const std::vector<QByteArray>& reports);

// Posts the reports on connections of their own, sixteen sent before their
// answers are read. The server here closes a connection whose request it
// has not begun to read within its two seconds' time-out: with more at once,
// a slow server (a sanitized build on a busy machine) did not reach the last
// ones in time, and closed them unanswered.
constexpr std::size_t AtOnce = 16;
bool PostAll(int port, const std::vector<QByteArray>& reports)
{
    for (std::size_t from = 0; from < reports.size(); from += AtOnce) {
        const std::vector<QByteArray> some(reports.begin() + static_cast<std::ptrdiff_t>(from),
                                           reports.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(from + AtOnce, reports.size())));
        if (!PostAtOnce(port, some))
            return false;
    }
    return true;
}

bool PostAtOnce(int port, const std::vector<QByteArray>& reports)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const QByteArray& report : reports) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost("127.0.0.1", static_cast<quint16>(port));
        if (!sockets.back()->waitForConnected(5000))
            return false;
        sockets.back()->write(RequestBytes("POST", "/reports", report));
    }
    for (auto& socket : sockets) {
        const HttpReply reply = ReadReply(*socket, 20000);
        if (reply.status != 201) {
            qWarning("a report was answered %d: %s", reply.status, reply.body.constData());
            return false;
        }
    }
    return true;
}

// A plain socket to the server with a small receive buffer: the table
// arrives a few kilobytes at a time.
int SmallBufferSocket(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = 4096;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool SendAll(int s, const QByteArray& bytes)
{
    return ::send(s, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// What arrives until the server closes (or `ms` pass), `chunk` bytes at a
// time with `pauseMs` between reads; `closed` tells whether it closed.
QByteArray ReadUntilClosed(int s, int ms, std::size_t chunk, int pauseMs, bool* closed)
{
    QByteArray received;
    *closed = false;
    std::vector<char> buffer(chunk);
    for (QDeadlineTimer deadline(ms); !deadline.hasExpired();) {
        pollfd ready{s, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            *closed = true;
            break;
        }
        received.append(buffer.data(), n);
        if (pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    return received;
}

// One answer taken off the front of `stream`: its status, lines and body.
HttpReply TakeAnswer(QByteArray& stream, bool head)
{
    HttpReply reply;
    const qsizetype end = stream.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = stream.left(end).split('\n');
    reply.status = lines.front().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = head || reply.status == 304 ? 0 : reply.headers.value("content-length", "0").toLongLong();
    reply.body = stream.mid(end + 4, length);
    stream.remove(0, end + 4 + length);
    return reply;
}

QByteArray Request(const QByteArray& method, const QByteArray& version, const QByteArray& lines = {})
{
    return method + " /Results.txt " + version + "\r\nHost: x\r\n" + lines + "\r\n";
}

} // namespace

class TestServerTableSending : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theTableIsWhole();
    void answersInARowOnOneConnection();
    void slowReaderGetsTheWholeTable();
    void readersThatGoAwayInTheMiddleCostNothing();
    void readerThatStopsReadingIsClosedAtTheTimeOut();

private:
    std::unique_ptr<ServerProcess> server_;
    QByteArray table_;
    QByteArray etag_;
};

void TestServerTableSending::initTestCase()
{
    server_ = std::make_unique<ServerProcess>(QStringList{"--rate-limit", "0", "--timeout", "2"});
    QVERIFY(server_->started());
    std::vector<QByteArray> reports;
    for (int i = 0; i < Reports; ++i)
        reports.push_back(SealedReport(LongLabel(i)));
    QVERIFY(PostAll(server_->port(), reports));
    const HttpReply table = Http(server_->port(), "GET", "/Results.txt");
    QCOMPARE(table.status, 200);
    table_ = table.body;
    etag_ = table.headers.value("etag");
    QVERIFY(!etag_.isEmpty());
}

void TestServerTableSending::theTableIsWhole()
{
    // What the other cases compare with: every report's row once, whole lines.
    QVERIFY2(table_.size() > 64 * 1024, QByteArray::number(table_.size()).constData());
    const QList<QByteArray> rows = table_.split('\n');
    QCOMPARE(rows.size(), Reports + 1);
    QVERIFY(rows.back().isEmpty());
    for (int i = 0; i < Reports; ++i) {
        const QByteArray label = QByteArray::fromStdString(LongLabel(i));
        QCOMPARE(table_.count(label), 1);
    }
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        QVERIFY(rows[i].endsWith('\r'));
}

void TestServerTableSending::answersInARowOnOneConnection()
{
    // All sent at once: each answer must end where its length says.
    struct Step {
        QByteArray request;
        bool head;
        int status;
        QByteArray body;
        QByteArray connection;
    };
    const std::vector<Step> steps = {
        {Request("GET", "HTTP/1.1"), false, 200, table_, ""},
        {Request("HEAD", "HTTP/1.1"), true, 200, "", ""},
        {Request("GET", "HTTP/1.1", "If-None-Match: " + etag_ + "\r\n"), false, 304, "", ""},
        {Request("GET", "HTTP/1.1"), false, 200, table_, ""},
        {Request("GET", "HTTP/1.0", "Connection: keep-alive\r\n"), false, 200, table_, "keep-alive"},
        {"GET /Readme.txt HTTP/1.1\r\nHost: x\r\n\r\n", false, 200, {}, ""},
        {Request("GET", "HTTP/1.1", "Connection: close\r\n"), false, 200, table_, "close"},
    };
    QByteArray all;
    for (const Step& step : steps)
        all += step.request;
    const int s = SmallBufferSocket(server_->port());
    QVERIFY(s >= 0);
    QVERIFY(SendAll(s, all));
    bool closed = false;
    QByteArray stream = ReadUntilClosed(s, 10000, 65536, 0, &closed);
    ::close(s);
    QVERIFY(closed);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const HttpReply answer = TakeAnswer(stream, step.head);
        QCOMPARE(answer.status, step.status);
        QCOMPARE(answer.headers.value("connection"), step.connection);
        if (step.status == 304) {
            QVERIFY(!answer.headers.contains("content-length"));
        } else if (!step.body.isNull()) {
            QCOMPARE(answer.headers.value("content-length").toLongLong(), qsizetype(table_.size()));
            QVERIFY2(answer.body == step.body, ("answer " + std::to_string(i + 1) + " differs").c_str());
        }
    }
    QVERIFY2(stream.isEmpty(), "bytes past the last answer");
    // Each request has its line, with the bytes sent of its body.
    const QByteArray size = QByteArray::number(table_.size());
    QTRY_VERIFY(server_->log().contains(" HEAD /Results.txt 200 0 "));
    QVERIFY(server_->log().contains(" GET /Results.txt 304 0 "));
    QVERIFY(server_->log().count(" GET /Results.txt 200 " + size + " ") >= 4);
}

void TestServerTableSending::slowReaderGetsTheWholeTable()
{
    const int s = SmallBufferSocket(server_->port());
    QVERIFY(s >= 0);
    QVERIFY(SendAll(s, Request("GET", "HTTP/1.1", "Connection: close\r\n")));
    QThread::msleep(200);
    bool closed = false;
    QByteArray stream = ReadUntilClosed(s, 10000, 2048, 1, &closed);
    ::close(s);
    QVERIFY(closed);
    const HttpReply answer = TakeAnswer(stream, false);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body == table_);
    QVERIFY(stream.isEmpty());
}

void TestServerTableSending::readersThatGoAwayInTheMiddleCostNothing()
{
    for (int i = 0; i < 20; ++i) {
        const int s = SmallBufferSocket(server_->port());
        QVERIFY(s >= 0);
        QVERIFY(SendAll(s, Request("GET", "HTTP/1.1")));
        QThread::msleep(20);
        char some[1000];
        QVERIFY(::recv(s, some, sizeof some, 0) > 0);
        // Gone with a reset, the rest of the table still to send.
        const linger abrupt{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(s);
    }
    const HttpReply after = Http(server_->port(), "GET", "/Results.txt");
    QCOMPARE(after.status, 200);
    QVERIFY(after.body == table_);
}

void TestServerTableSending::readerThatStopsReadingIsClosedAtTheTimeOut()
{
    const int s = SmallBufferSocket(server_->port());
    QVERIFY(s >= 0);
    QVERIFY(SendAll(s, Request("GET", "HTTP/1.1")));
    // Others are served meanwhile.
    QThread::msleep(500);
    QVERIFY(Http(server_->port(), "GET", "/Results.txt").body == table_);
    QThread::msleep(3000); // past --timeout 2
    bool closed = false;
    const QByteArray received = ReadUntilClosed(s, 5000, 65536, 0, &closed);
    ::close(s);
    QVERIFY2(closed, "the connection outlived its time-out");
    // What came is the answer's beginning, or all of it (the kernel may take the whole table at once).
    QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(table_.startsWith(received.mid(received.indexOf("\r\n\r\n") + 4)));
}

QTEST_GUILESS_MAIN(TestServerTableSending)
#include "TestServerTableSending.moc"
