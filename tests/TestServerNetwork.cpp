// The real tachyra-server at its connections, over raw sockets: where a
// request ends (Transfer-Encoding, Host), If-Modified-Since that is no date,
// trusted proxies as addresses and networks on 127.0.0.1, [::1] and [::], the
// sender's address read as an address, the absolute form of a target, the cap
// per address, the rate limit of an IPv6 /64 (in a network namespace of the
// test's own), and a process with fewer file descriptors than connections.
#include "common/Settings.h"

#include "support/SealedReports.h"
#include "support/ServerDatabase.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QDateTime>
#include <QTcpSocket>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace tachyra;
using namespace tachyra::test;

namespace {

QByteArray Report(const std::string& label = "Core i7-4790K @ 4GHz ( 4C / 8T )") { return SealedReport(label); }

// A socket to `host`, from `source` when given (any of 127.0.0.0/8 is this machine).
std::unique_ptr<QTcpSocket> Connected(const QString& host, int port, const QString& source = {})
{
    auto socket = std::make_unique<QTcpSocket>();
    // Binding before connecting sets the address the server sees, which lets one machine act as
    // several clients.
    if (!source.isEmpty() && !socket->bind(QHostAddress(source)))
        return nullptr;
    socket->connectToHost(host, static_cast<quint16>(port));
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

HttpReply SendTo(const QString& host, int port, const QByteArray& bytes, const QString& source = {}, int timeoutMs = 10000)
{
    std::unique_ptr<QTcpSocket> socket = Connected(host, port, source);
    if (!socket)
        return {};
    socket->write(bytes);
    socket->waitForBytesWritten(5000);
    // The answer to HEAD may announce a length but carries no body, so the reader has to be told
    // not to wait for one.
    return ReadReply(*socket, timeoutMs, bytes.startsWith("HEAD "));
}

// Everything the server sends on one connection until it closes it (or 5 s pass).
QByteArray EverythingAnswered(int port, const QByteArray& bytes)
{
    std::unique_ptr<QTcpSocket> socket = Connected("127.0.0.1", port);
    if (!socket)
        return {};
    socket->write(bytes);
    socket->waitForBytesWritten(5000);
    QByteArray received;
    // Leaves only when a wait brought nothing and the connection is gone. A pause with the
    // connection still open goes on to the next round, since a second answer might follow.
    for (QDeadlineTimer deadline(5000); !deadline.hasExpired();) {
        if (!socket->waitForReadyRead(100) && socket->state() != QAbstractSocket::ConnectedState)
            break;
        received += socket->readAll();
    }
    // What arrived together with the close is still in the socket's buffer and is taken here.
    return received + socket->readAll();
}

// A submission with these header lines as they stand (a name may come twice).
QByteArray PostWith(const QList<QByteArray>& lines, const QByteArray& body)
{
    QByteArray request = "POST /reports HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (const QByteArray& line : lines)
        request += line + "\r\n";
    return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QList<QByteArray> Forwarded(const QList<QByteArray>& entries)
{
    // One header line for each entry. An entry with a comma stays a single line with two
    // addresses, which is a different case for the server.
    QList<QByteArray> lines;
    for (const QByteArray& entry : entries)
        lines.push_back("X-Forwarded-For: " + entry);
    return lines;
}

// Lines that hold `text`, the counts of repeats aside.
int LinesWith(const QByteArray& log, const QByteArray& text)
{
    int count = 0;
    // A line that counts repeats quotes the message it counts, so it would otherwise be taken for
    // one more occurrence.
    for (const QByteArray& line : log.split('\n'))
        count += line.contains(text) && !line.contains("tachyra-server: the same again ");
    return count;
}

// The server with a lower limit of open files, as a service unit sets it.
class LimitedServer {
public:
    LimitedServer(rlim_t files, const QStringList& options)
    {
        process_.setStandardErrorFile(QString::fromStdString(folder_.file("server.log")));
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Runs in the child before the server's program is loaded. The limit passes on to the
        // server, while the test keeps its own.
        process_.setChildProcessModifier([files] {
            // The hard limit goes down with the soft one, so an ordinary process cannot raise it
            // again.
            const rlimit limit{files, files};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        process_.start(QString::fromStdString(ServerProgram()), QStringList{"--listen", "127.0.0.1:0"} +
                                                                    ServerDatabaseOptions(folder_.file("data")) +
                                                                    GenerousStorageTimeout() + options);
        const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:(\\d+)");
        // waitForFinished serves as the pause of 20 ms and also ends the loop at once when the
        // server dies early. port() then stays 0 and the tests show the log.
        for (QDeadlineTimer deadline(10000); port_ == 0 && !deadline.hasExpired() && !process_.waitForFinished(20);)
            if (const auto match = listening.match(QString::fromUtf8(log())); match.hasMatch())
                port_ = match.captured(1).toInt();
    }
    ~LimitedServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int port() const { return port_; }
    QByteArray log() const
    {
        QFile file(QString::fromStdString(folder_.file("server.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Destroyed after the process, which writes its log and its data here.
    TempFolder folder_;
    QProcess process_;
    int port_ = 0;
};

// This thread in a network namespace of its own while the object lives, its
// loopback up and holding `addresses` (each "ADDR/BITS"); sockets made and
// processes started meanwhile are in it too. `reason()` says why not, where
// the machine gives no namespaces (no root, a container that forbids them).
class PrivateNetwork {
public:
    explicit PrivateNetwork(const QStringList& addresses)
    {
        // Opened first, because this descriptor is the only way back. It is the thread's own
        // entry, since a network namespace belongs to a thread and unshare moves only the caller.
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0) {
            reason_ = QString("no /proc/thread-self/ns/net: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            reason_ = QString("no network namespace of the test's own (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        // From here on the destructor has to go back, even if one of the commands below fails.
        entered_ = true;
        // The loopback of a new namespace is down, so it is brought up before the addresses are
        // added.
        QList<QStringList> commands{{"link", "set", "lo", "up"}};
        // "nodad" leaves out the search for duplicates, during which an IPv6 address is not ready
        // yet and a bind to it fails.
        for (const QString& address : addresses)
            commands.push_back({"address", "add", address, "dev", "lo", "nodad"});
        for (const QStringList& arguments : commands) {
            QProcess ip;
            // The tool's error text has to be in what is read for the reason below.
            ip.setProcessChannelMode(QProcess::MergedChannels);
            ip.start("ip", arguments);
            if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
                reason_ = "ip " + arguments.join(' ') + " failed: " + QString::fromUtf8(ip.readAll()) + ip.errorString();
                return;
            }
        }
    }
    ~PrivateNetwork()
    {
        // Ends the whole program, because the tests after this one would run in a network without
        // the machine's addresses and fail for no visible reason.
        if (entered_ && ::setns(original_, CLONE_NEWNET) != 0)
            qFatal("could not go back to the test's network namespace: %s", std::strerror(errno));
        if (original_ >= 0)
            ::close(original_);
    }
    // A copy would go back and close the same descriptor a second time.
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;
    QString reason() const { return reason_; }

private:
    int original_ = -1;
    bool entered_ = false;
    QString reason_;
};

} // namespace

// Each test that needs a server starts one for every row, so used-up rates, open connections and
// stored reports do not reach the next case.
class TestServerNetwork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void requestBoundaries_data();
    void requestBoundaries();
    void ifModifiedSinceThatIsNoDateIsIgnored_data();
    void ifModifiedSinceThatIsNoDateIsIgnored();
    void trustedProxies_data();
    void trustedProxies();
    void junkProxiesAreRefusedAtStart_data();
    void junkProxiesAreRefusedAtStart();
    void senderThatIsNoAddressIs400_data();
    void senderThatIsNoAddressIs400();
    void badSendersDoNotFailOthers();
    void rateLimitCountsTheIpv6Network();
    void capPerAddress();
    void trustedProxyIsNotCappedPerAddress();
    void refusalsAtTheCapAreLoggedBounded();
    void fewerDescriptorsThanConnections();
    void promisedConnectionsAreServed_data();
    void promisedConnectionsAreServed();
    void serviceUnitLeavesRoomForTheConnections();
};

// QtTest calls this once before the tests, and a skip here skips them all.
void TestServerNetwork::initTestCase()
{
    if (ServerTestsOnPostgres() && !PostgresUnavailableReason().empty())
        QSKIP(PostgresUnavailableReason().c_str());
}

void TestServerNetwork::requestBoundaries_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray report = Report();
    // One chunk with its size in hexadecimal, the report, and the empty chunk that ends the body.
    const QByteArray chunked = QByteArray::number(report.size(), 16) + "\r\n" + report + "\r\n0\r\n\r\n";
    // Left open without the blank line, so that the rows can add header lines of their own.
    const QByteArray post = "POST /reports HTTP/1.1\r\nHost: x\r\n";
    // Taken for the next request if the body's end is guessed wrong.
    const QByteArray next = "GET /Results.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The body's end cannot be known when chunked is not the last coding, so the server has to
    // refuse and close. If it went on, the GET that follows would get a second answer.
    QTest::newRow("gzip") << post + "Transfer-Encoding: gzip\r\n\r\n" + next << 400;
    QTest::newRow("xchunked") << post + "Transfer-Encoding: xchunked\r\n\r\n" + next << 400;
    QTest::newRow("chunked, identity") << post + "Transfer-Encoding: chunked, identity\r\n\r\n" + next << 400;
    // Here chunked comes last and marks the end, so the framing is sound and only the inner coding
    // is not supported: 501 and not 400.
    QTest::newRow("gzip, chunked") << post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked + next << 501;
    QTest::newRow("two lines of chunked")
        << post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + next << 400;
    QTest::newRow("gzip, then a Content-Length")
        << post + "Transfer-Encoding: gzip\r\nContent-Length: " + QByteArray::number(report.size()) + "\r\n\r\n" +
               report + next
        << 400;
    // Names of codings do not depend on case, so this body is decoded and the report stored.
    QTest::newRow("chunked in capitals") << post + "Transfer-Encoding: CHUNKED\r\nConnection: close\r\n\r\n" + chunked
                                         << 201;
    QTest::newRow("HTTP/1.1 without Host") << "GET /Results.txt HTTP/1.1\r\n\r\n" + next << 400;
    QTest::newRow("two Host lines") << "GET /Results.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + next << 400;
    // HTTP/1.0 does not ask for a Host line, so its absence is no fault there.
    QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET /Results.txt HTTP/1.0\r\n\r\n") << 200;
    // The absolute form, for this server's host or another.
    const QByteArray close = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    QTest::newRow("absolute form") << "GET http://x/Results.txt" + close << 200;
    // Neither the scheme's capitals nor a foreign host and port change which page is served, and
    // the query is not part of its path.
    QTest::newRow("absolute form, another host, a port, a query")
        << "GET HTTP://results.example.org:8080/Results.txt?x=1" + close << 200;
    QTest::newRow("absolute form, https") << "GET https://x/Readme.txt" + close << 200;
    // Without a path the target stands for the root page.
    QTest::newRow("absolute form without a path") << "GET http://x" + close << 200;
    QTest::newRow("absolute form of a page that is not there") << "GET http://x/nothing-here" + close << 404;
    QTest::newRow("absolute form of a submission") << "POST http://x/reports HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                      "Content-Length: " +
                                                          QByteArray::number(report.size()) + "\r\n\r\n" + report
                                                   << 201;
}

void TestServerNetwork::requestBoundaries()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.started());
    const QByteArray answered = EverythingAnswered(server.port(), request);
    // In "HTTP/1.1 400" the status stands at the characters 9 to 11.
    QVERIFY2(answered.startsWith("HTTP/1.") && answered.mid(9, 3).toInt() == status, answered.left(100).constData());
    // One answer, then the door: nothing of the body is read as a request.
    QCOMPARE(answered.count("\nHTTP/1."), 0);
    if (status >= 400) {
        QByteArray list;
        QCOMPARE(server.moderate({"list"}, &list), 0);
        // The list holds its heading line and nothing else, so no part of the refused request was
        // stored as a report.
        QCOMPARE(list.count('\n'), 1);
        // The refusal is logged under its method, the text before the first blank of the request.
        QTRY_VERIFY(server.log().contains(" " + request.left(request.indexOf(' ')) + " "));
    }
    // A new connection shows that the refusal cost only the one it came on.
    QCOMPARE(Http(server.port(), "GET", "/Results.txt").status, 200);
}

void TestServerNetwork::ifModifiedSinceThatIsNoDateIsIgnored_data()
{
    QTest::addColumn<QString>("since"); // "imf", "rfc850", "asctime": the table's own date in that form
    QTest::addColumn<int>("status");
    QTest::newRow("its date") << "imf" << 304;
    QTest::newRow("its date, RFC 850 form") << "rfc850" << 304;
    QTest::newRow("its date, asctime form") << "asctime" << 304;
    // A date later than now cannot be one the server gave out, so the header is ignored and the
    // table sent in full.
    QTest::newRow("far in the future") << "Fri, 31 Dec 9999 23:59:59 GMT" << 200;
    QTest::newRow("text after it") << "Sat, 01 Jan 2000 00:00:00 GMT trailing" << 200;
    QTest::newRow("hour 99") << "Sat, 01 Jan 2000 99:00:00 GMT" << 200;
    QTest::newRow("no such month") << "Sat, 01 Foo 2000 00:00:00 GMT" << 200;
    QTest::newRow("no such day name") << "Xyz, 01 Jan 2000 00:00:00 GMT" << 200;
    QTest::newRow("31 February") << "Sat, 31 Feb 2000 00:00:00 GMT" << 200;
    QTest::newRow("a number") << "1798700000" << 200;
    QTest::newRow("words") << "yesterday" << 200;
}

void TestServerNetwork::ifModifiedSinceThatIsNoDateIsIgnored()
{
    QFETCH(QString, since);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.started());
    // The table takes its date from a stored report, and the rows with 304 need that date.
    QCOMPARE(Http(server.port(), "POST", "/reports", Report()).status, 201);
    const QByteArray lastModified = Http(server.port(), "GET", "/Results.txt").headers.value("last-modified");
    const QLocale c = QLocale::c();
    // The C locale, because the names of days and months in HTTP are English whatever the
    // machine's language is.
    QDateTime date = c.toDateTime(QString::fromLatin1(lastModified), "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    QVERIFY(date.isValid());
    // Other texts than the three words go out as they stand. The asctime form is put together from
    // pieces, since its day is padded with a blank: 5 is written as " 5".
    QByteArray header = since.toLatin1();
    if (since == "imf")
        header = lastModified;
    else if (since == "rfc850")
        header = c.toString(date, "dddd, dd-MMM-yy hh:mm:ss 'GMT'").toLatin1();
    else if (since == "asctime")
        header = (c.toString(date, "ddd MMM ") + QString::number(date.date().day()).rightJustified(2, ' ') +
                  c.toString(date, " hh:mm:ss yyyy"))
                     .toLatin1();
    const HttpReply reply = Http(server.port(), "GET", "/Results.txt", {}, {{"If-Modified-Since", header}});
    QVERIFY2(reply.status == status, header.constData());
    // An ignored header has to bring the whole table, not just the status.
    if (status == 200)
        QVERIFY(reply.body.startsWith("23.9 fps - "));
}

void TestServerNetwork::trustedProxies_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("proxies");
    QTest::addColumn<QString>("from"); // the address the requests come from
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second");
    // True when both requests have to count against one sender's limit.
    QTest::addColumn<bool>("sameSender");

    const QStringList local{"127.0.0.1"};
    const QList<QByteArray> one = Forwarded({"198.51.100.1"}), two = Forwarded({"198.51.100.2"});
    QTest::newRow("IPv4 proxy on [::]") << "[::]:0" << local << "127.0.0.1" << one << two << false;
    QTest::newRow("IPv6 proxy on [::1]") << "[::1]:0" << QStringList{"::1"} << "::1" << one << two << false;
    QTest::newRow("IPv6 proxy on [::]") << "[::]:0" << QStringList{"::1"} << "::1" << one << two << false;
    QTest::newRow("proxy given as a network")
        << "127.0.0.1:0" << QStringList{"127.0.0.0/8"} << "127.0.0.1" << one << two << false;
    QTest::newRow("proxy given as a mapped address")
        << "[::]:0" << QStringList{"::ffff:127.0.0.1"} << "127.0.0.1" << one << two << false;
    // With the row after it this shows that a second --trusted-proxy adds to the first and does
    // not replace it, in either order.
    QTest::newRow("the first of two proxies")
        << "127.0.0.1:0" << QStringList{"127.0.0.1", "10.0.0.1"} << "127.0.0.1" << one << two << false;
    QTest::newRow("the second of two proxies")
        << "127.0.0.1:0" << QStringList{"10.0.0.1", "127.0.0.1"} << "127.0.0.1" << one << two << false;
    // The client's own line comes first; the proxy appends its own.
    QTest::newRow("two header lines: the proxy's counts")
        << "127.0.0.1:0" << local << "127.0.0.1" << Forwarded({"198.51.100.1", "203.0.113.9"})
        << Forwarded({"198.51.100.2", "203.0.113.9"}) << true;
    // The rightmost entry was added by the proxy and names the sender. What stands to its left is
    // whatever the client wrote and must not change the sender.
    QTest::newRow("client's entry before the proxy's")
        << "127.0.0.1:0" << local << "127.0.0.1" << Forwarded({"198.51.100.1, 203.0.113.9"})
        << Forwarded({"198.51.100.2, 203.0.113.9"}) << true;
    QTest::newRow("untrusted peer's header is not read")
        << "127.0.0.1:0" << QStringList{"10.0.0.1"} << "127.0.0.1" << one << two << true;
    QTest::newRow("IPv6 client of an IPv4 proxy on [::]") << "[::]:0" << local << "::1" << one << two << true;
    // A host has a /64 to itself: its addresses share one limit, another /64 has its own.
    QTest::newRow("IPv6 senders of one /64") << "127.0.0.1:0" << local << "127.0.0.1" << Forwarded({"2001:db8:0:64::1"})
                                             << Forwarded({"2001:db8:0:64:ffff::7"}) << true;
    // The first four groups make the /64, and the fourth one differs here, 64 against 65.
    QTest::newRow("IPv6 senders of two /64s") << "127.0.0.1:0" << local << "127.0.0.1" << Forwarded({"2001:db8:0:64::1"})
                                              << Forwarded({"2001:db8:0:65::1"}) << false;
    // The mapped form stands for the same IPv4 address, so a second spelling does not give a
    // second allowance.
    QTest::newRow("proxy address and its sender spelled two ways")
        << "127.0.0.1:0" << local << "127.0.0.1" << Forwarded({"203.0.113.9"}) << Forwarded({"::ffff:203.0.113.9"})
        << true;
}

void TestServerNetwork::trustedProxies()
{
    QFETCH(QString, listen);
    QFETCH(QStringList, proxies);
    QFETCH(QString, from);
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    QFETCH(bool, sameSender);
    QStringList options{"--listen", listen, "--rate-limit", "1"};
    // The option is given once for each proxy, not as one list.
    for (const QString& proxy : proxies)
        options << "--trusted-proxy" << proxy;
    ServerProcess server(options);
    QVERIFY2(server.started(), server.log().constData());
    // One submission a minute for each sender: the second tells whose it was.
    QCOMPARE(SendTo(from, server.port(), PostWith(first, "not a report")).status, 422);
    // 422 means that the request got past the limit and its body was judged, 429 that the limit
    // stopped it. The first request uses up the allowance although its report is refused.
    QCOMPARE(SendTo(from, server.port(), PostWith(second, "not a report")).status, sameSender ? 429 : 422);
}

void TestServerNetwork::junkProxiesAreRefusedAtStart_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<bool>("taken");
    // Among these are prefixes one past the width of the address, 33 and 129, a slash with nothing
    // after it, and an empty value.
    for (const char* junk :
         {"localhost", "not an address", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "127.0.0.1:8080", ""})
        QTest::newRow(junk) << junk << false;
    for (const char* fine : {"10.0.0.0/8", "::1", "[::1]", "::ffff:127.0.0.1", "2001:db8::/32", "192.0.2.7/32"})
        QTest::newRow(fine) << fine << true;
}

void TestServerNetwork::junkProxiesAreRefusedAtStart()
{
    QFETCH(QString, proxy);
    QFETCH(bool, taken);
    if (taken) {
        ServerProcess server({"--trusted-proxy", proxy});
        QVERIFY(server.started());
        return;
    }
    // A plain process, since this server has to end by itself with its message on standard error.
    TempFolder folder;
    QProcess server;
    server.start(
        QString::fromStdString(ServerProgram()),
        {"--listen", "127.0.0.1:0", "--data", QString::fromStdString(folder.file("data")), "--trusted-proxy", proxy});
    QVERIFY(server.waitForFinished(10000));
    // 2 stands for a wrong option; a server that fails later in its start ends with 1.
    QCOMPARE(server.exitCode(), 2);
    const QByteArray message = server.readAllStandardError();
    QVERIFY2(message.contains("--trusted-proxy takes an IPv4 or IPv6 address or a network"), message.constData());
    // The quotes make an empty value visible too, as ''.
    QVERIFY(message.contains("'" + proxy.toUtf8() + "'"));
}

void TestServerNetwork::senderThatIsNoAddressIs400_data()
{
    QTest::addColumn<QList<QByteArray>>("forwarded");
    QTest::addColumn<int>("status");
    QTest::newRow("byte 0xff") << Forwarded({"\xff"}) << 400;
    // The last entry decides, so a good address before it does not help.
    QTest::newRow("byte 0xff after a good entry") << Forwarded({"198.51.100.1, \xff"}) << 400;
    // Several header lines read as one list in their order, so the junk of the second line is the
    // last entry.
    QTest::newRow("a second line of junk") << Forwarded({"198.51.100.1", "junk"}) << 400;
    QTest::newRow("a name") << Forwarded({"unknown"}) << 400;
    QTest::newRow("with a port") << Forwarded({"198.51.100.1:4711"}) << 400;
    QTest::newRow("with a zone") << Forwarded({"fe80::1%eth0"}) << 400;
    // Entries left of the sender are not judged, since they may hold anything the client sent.
    QTest::newRow("junk left of the sender") << Forwarded({"\xff, 198.51.100.1"}) << 201;
    QTest::newRow("no header: the proxy is the sender") << QList<QByteArray>() << 201;
}

void TestServerNetwork::senderThatIsNoAddressIs400()
{
    QFETCH(QList<QByteArray>, forwarded);
    QFETCH(int, status);
    ServerProcess server({"--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    const HttpReply reply = SendTo("127.0.0.1", server.port(), PostWith(forwarded, Report()));
    QCOMPARE(reply.status, status);
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    // The heading line alone, or the heading and the one stored report.
    QCOMPARE(list.count('\n'), status == 201 ? 2 : 1);
    if (status == 400)
        QVERIFY(JsonOf(reply).value("message").toString().contains("X-Forwarded-For"));
}

void TestServerNetwork::badSendersDoNotFailOthers()
{
    // Bad and honest submissions through the proxy at the same moment, so
    // that they share the storage's batches.
    ServerProcess server({"--trusted-proxy", "127.0.0.1", "--rate-limit", "0"});
    QVERIFY(server.started());
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Odd numbers send the bad address and even ones an honest address, 20 of each, and the label
    // tells them apart in the list.
    for (int i = 0; i < 40; ++i) {
        const QByteArray request =
            i % 2 ? PostWith(Forwarded({"\xff"}), Report("Bad " + std::to_string(i) + " @ 3GHz ( 4C / 8T )"))
                  : PostWith(Forwarded({"198.51.100." + QByteArray::number(i)}),
                             Report("Honest " + std::to_string(i) + " @ 3GHz ( 4C / 8T )"));
        sockets.push_back(Connected("127.0.0.1", server.port()));
        QVERIFY(sockets.back());
        // The socket only buffers the request here. The loop below sends them all one right after
        // the other, so that they reach the server close together.
        sockets.back()->write(request);
    }
    for (auto& socket : sockets)
        socket->waitForBytesWritten(5000);
    // The bad sender's own request gets the 400, and the honest ones next to it are stored.
    for (std::size_t i = 0; i < sockets.size(); ++i)
        QCOMPARE(ReadReply(*sockets[i], 10000).status, i % 2 ? 400 : 201);
    QByteArray list;
    QCOMPARE(server.moderate({"list"}, &list), 0);
    QCOMPARE(list.count("Honest "), 20);
    QCOMPARE(list.count("Bad "), 0);
}

void TestServerNetwork::rateLimitCountsTheIpv6Network()
{
    // Seven addresses of one /64 on the loopback of a network of the test's own.
    QStringList addresses;
    // The server listens on the first address, and the other seven are the clients.
    for (int i = 1; i <= 8; ++i)
        addresses << QString("2001:db8:0:64::%1/64").arg(i);
    addresses << "2001:db8:0:65::1/64";
    PrivateNetwork network(addresses);
    // A machine that gives no namespace skips the test instead of failing it.
    if (!network.reason().isEmpty())
        QSKIP(qPrintable(network.reason()));
    ServerProcess server({"--listen", "[2001:db8:0:64::1]:0", "--rate-limit", "3"});
    QVERIFY2(server.started(), server.log().constData());
    QList<int> statuses;
    for (int i = 2; i <= 8; ++i)
        statuses << SendTo("2001:db8:0:64::1", server.port(), PostWith({}, "not a report"),
                           QString("2001:db8:0:64::%1").arg(i))
                        .status;
    // With a limit of 3 the clients ending in 2, 3 and 4 get through, and the four from 5 to 8 are
    // stopped although none of them has sent before.
    QCOMPARE(statuses, (QList<int>{422, 422, 422, 429, 429, 429, 429}));
    // Another /64 is another sender.
    QCOMPARE(SendTo("2001:db8:0:64::1", server.port(), PostWith({}, "not a report"), "2001:db8:0:65::1").status, 422);
}

void TestServerNetwork::capPerAddress()
{
    ServerProcess server({"--max-connections-per-address", "5"});
    QVERIFY(server.started());
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 5; ++i) {
        open.push_back(Connected("127.0.0.1", server.port()));
        QVERIFY(open.back());
    }
    // Connections stand as connected before the server accepts them, so it gets time to count all
    // five.
    QThread::msleep(200);
    const HttpReply refused = SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 3000);
    QCOMPARE(refused.status, 503);
    QCOMPARE(JsonOf(refused).value("status").toString(), QString("unavailable"));
    // Another address is served meanwhile, and IPv6's loopback is another address too.
    QCOMPARE(SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), "127.0.0.2").status, 200);
    // One goes: there is room for that address again.
    open.pop_back();
    int status = 0;
    // The server learns of the closed connection a little later, so the request is repeated until
    // it is served or 5 s are over.
    for (QDeadlineTimer deadline(5000); status != 200 && !deadline.hasExpired(); QThread::msleep(20))
        status = SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 1000).status;
    QCOMPARE(status, 200);

    // Many refusals, few lines: the first, then a count.
    open.push_back(Connected("127.0.0.1", server.port()));
    // The place that became free is taken again, and the server needs a moment to count it before
    // the refusals start.
    QThread::msleep(300);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 2000).status, 503);
    // The count of repeats that is still open is written at the end, so the log is read only after
    // the server has stopped.
    QCOMPARE(server.terminate(), 0);
    const QByteArray log = server.log();
    QCOMPARE(LinesWith(log, "refused a connection from 127.0.0.1: 5 connections from that address are open "
                            "(--max-connections-per-address)"),
             1);
    QVERIFY2(LinesWith(log, "refused a connection") <= 2, log.constData());
    QVERIFY2(log.contains("tachyra-server: the same again "), log.constData());
}

void TestServerNetwork::trustedProxyIsNotCappedPerAddress()
{
    ServerProcess server({"--max-connections-per-address", "5", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server.started());
    std::vector<std::unique_ptr<QTcpSocket>> open;
    // Four times the cap from one address: all of a proxy's clients arrive from it, and a cap on
    // it would count them as one.
    for (int i = 0; i < 20; ++i) {
        open.push_back(Connected("127.0.0.1", server.port()));
        QVERIFY(open.back());
    }
    QCOMPARE(SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt")).status, 200);
}

void TestServerNetwork::refusalsAtTheCapAreLoggedBounded()
{
    ServerProcess server({"--max-connections", "3"});
    QVERIFY(server.started());
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 3; ++i)
        open.push_back(Connected("127.0.0.1", server.port()));
    QThread::msleep(200);
    // The first of the 40 refusals is written in full and the other 39 are counted.
    for (int i = 0; i < 40; ++i)
        QCOMPARE(SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 3000).status, 503);
    QCOMPARE(server.terminate(), 0);
    const QByteArray log = server.log();
    QCOMPARE(LinesWith(log, "refused a connection from 127.0.0.1: 3 connections are open (--max-connections)"), 1);
    QVERIFY2(log.contains("the same again 39 time(s) in "), log.constData());
}

void TestServerNetwork::fewerDescriptorsThanConnections()
{
    // 256 descriptors for 4096 connections: a warning at start, and a cap
    // that answers 503 before accept runs out of descriptors.
    LimitedServer server(256, {});
    QVERIFY2(server.port() > 0, server.log().constData());
    // The warning has to name both limits as the child got them, 256 each.
    QVERIFY2(server.log().contains("warning: the open file limit is 256 (hard limit 256): at most "),
             server.log().constData());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->bind(QHostAddress(QString("127.0.0.%1").arg(2 + i % 200)));
        idle.back()->connectToHost("127.0.0.1", static_cast<quint16>(server.port()));
    }
    for (auto& socket : idle)
        socket->waitForConnected(5000);
    QThread::msleep(300);
    // Told at once, not left waiting until idle connections time out.
    const HttpReply fresh = SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 3000);
    QCOMPARE(fresh.status, 503);
    // Closes all of them at once, and the loop below waits until the server has given their places
    // back.
    idle.clear();
    int status = 0;
    for (QDeadlineTimer deadline(5000); status != 200 && !deadline.hasExpired(); QThread::msleep(20))
        status = SendTo("127.0.0.1", server.port(), RequestBytes("GET", "/Results.txt"), {}, 1000).status;
    QCOMPARE(status, 200);
    QTRY_VERIFY(server.log().contains("refused a connection from "));
}

void TestServerNetwork::promisedConnectionsAreServed_data()
{
    QTest::addColumn<int>("files");
    QTest::newRow("64 descriptors") << 64;
    QTest::newRow("100 descriptors") << 100;
    QTest::newRow("256 descriptors") << 256;
}

void TestServerNetwork::promisedConnectionsAreServed()
{
    // As many connections as the warning says are served at once, each
    // asking for the table; none is refused for want of descriptors.
    QFETCH(int, files);
    LimitedServer server(static_cast<rlim_t>(files), {});
    QVERIFY2(server.port() > 0, server.log().constData());
    // The number is read from the server's own warning, so the test holds it to what it says and
    // not to a figure kept here.
    const QRegularExpressionMatch promised =
        QRegularExpression("at most (\\d+) connections instead of").match(QString::fromUtf8(server.log()));
    QVERIFY2(promised.hasMatch(), server.log().constData());
    const int connections = promised.captured(1).toInt();
    // With 0 the loops below would do nothing and the test would pass without a single request.
    QVERIFY(connections > 0);
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < connections; ++i) {
        open.push_back(Connected("127.0.0.1", server.port(), QString("127.0.0.%1").arg(2 + i % 200)));
        QVERIFY(open.back());
    }
    QThread::msleep(200);
    // All requests are sent before any answer is read, so the server has them in hand together and
    // needs its descriptors at the same moment.
    for (auto& socket : open)
        socket->write(RequestBytes("GET", "/Results.txt"));
    for (auto& socket : open)
        QCOMPARE(ReadReply(*socket, 5000).status, 200);
    // This is the system's text for running out of descriptors, which must not occur within the
    // promised number.
    QVERIFY2(!server.log().contains("Too many open files"), server.log().constData());
}

void TestServerNetwork::serviceUnitLeavesRoomForTheConnections()
{
    // The default cap of 4096 connections and the server's own descriptors.
    QFile unit(TACHYRA_SOURCE_DIR "/packaging/server/tachyra-server.service.in");
    QVERIFY(unit.open(QIODevice::ReadOnly));
    // The multiline option lets ^ and $ match at each line of the unit. The value has to be a
    // plain number; a word such as infinity would not match.
    const QRegularExpressionMatch limit = QRegularExpression("^LimitNOFILE=(\\d+)$", QRegularExpression::MultilineOption)
                                              .match(QString::fromUtf8(unit.readAll()));
    QVERIFY2(limit.hasMatch(), "the unit leaves the open file limit at the system's default");
    // One descriptor for each of the 4096 connections and 128 for the server's own files, so the
    // unit has to allow at least 4224.
    QVERIFY(limit.captured(1).toInt() >= 4096 + 128);
}

QTEST_GUILESS_MAIN(TestServerNetwork)
#include "TestServerNetwork.moc"
