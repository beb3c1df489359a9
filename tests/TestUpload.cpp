// The upload: one HTTP POST and its answer, with the download's rules, against
// the HTTP test server. What the user is told of it is TestSubmission's.
#include "platform/transfer/Upload.h"

#include "support/HttpTestServer.h"

#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// A port on 127.0.0.1 whose connections the system takes but no program
// ever answers: the server that does not answer in time.
class SilentPort {
public:
    // Leaves port_ at 0 if any step fails, so a test must check port() before using it. Nothing
    // calls accept: the system completes the connections by itself and holds them in the queue, so
    // a client connects and then waits in vain.
    SilentPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port makes bind choose a free port, so test runs side by side do not
        // collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname comes last and overwrites address with the port that bind
        // chose.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    // Stays -1 if no socket could be made, which the destructor takes as nothing to close.
    int fd_ = -1;
    int port_ = 0;
};

} // namespace

// Each case starts its own HttpTestServer, sends one body with PostToUrl and checks the
// PostAnswer. An HTTP error status still counts as answered; fault and failure are checked where
// no usable answer came.
class TestUpload : public QObject {
    Q_OBJECT

private slots:
    void answerComesBack();
    void noAnswer_data();
    void noAnswer();
    void failureSaysWhatToCheck_data();
    void failureSaysWhatToCheck();
};

void TestUpload::answerComesBack()
{
    HttpTestServer server;
    QVERIFY(server.started());
    // 100,008 bytes: 7 with CR LF and a high byte, a NUL, then 100,000 letters. Text conversion or
    // a stop at the NUL would change the size or the content.
    const std::string body = std::string("line\r\n\xff", 7) + std::string(1, '\0') + std::string(100000, 'x');
    const PostAnswer answer = PostToUrl(server.url() + "/post/rate-limited/reports", body, "text/plain");
    QVERIFY2(answer.answered, answer.failure.c_str());
    QCOMPARE(answer.status, 429L);
    QCOMPARE(answer.retryAfter, std::string("42"));
    QCOMPARE(answer.contentType, std::string("application/json"));
    QVERIFY(answer.body.find("\"rate limited\"") != std::string::npos);
    // Comparing the sizes first makes a cut body show its two lengths, and the content check after
    // it does not print the whole body.
    QCOMPARE(server.lastPost().body.size(), body.size());
    QVERIFY(server.lastPost().body == body);
}

void TestUpload::noAnswer_data()
{
    QTest::addColumn<QString>("url"); // "@SERVER@" for the test server's address
    QTest::addColumn<int>("maxBytes");
    QTest::newRow("answer beyond the cap") << "@SERVER@/post/accepted/reports" << 10;
    QTest::newRow("no web address") << "file:///etc/hostname" << 65536;
    QTest::newRow("nobody listening") << QString("http://127.0.0.1:%1/reports").arg(HttpTestServer::ClosedPort())
                                      << 65536;
    QTest::newRow("no address") << "" << 65536;
}

void TestUpload::noAnswer()
{
    QFETCH(QString, url);
    QFETCH(int, maxBytes);
    HttpTestServer server;
    QVERIFY(server.started());
    DownloadLimits limits;
    limits.maxBytes = static_cast<std::uint64_t>(maxBytes);
    const PostAnswer answer = PostToUrl(url.replace("@SERVER@", QString::fromStdString(server.url())).toStdString(),
                                        "report", "text/plain", limits);
    QVERIFY(!answer.answered);
    QVERIFY(!answer.failure.empty());
    // Also holds for the row beyond the cap: the part received before the limit is not handed on.
    QVERIFY(answer.body.empty());
}

void TestUpload::failureSaysWhatToCheck_data()
{
    // "@SERVER@" the test server's host and port, "@SILENT@" those of a port
    // that never answers, "@CLOSED@" those of one where nothing listens.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("said"); // parts of the failure's words
    QTest::addColumn<int>("fault");        // its kind, a TransferFault
    QTest::newRow("https to a plain HTTP server")
        << "https://@SERVER@/post/accepted/reports"
        << QStringList{"no secure (https) connection could be set up with 127.0.0.1 port @PORT@: if the server "
                       "there speaks plain HTTP, the address begins with http:// instead",
                       " (libcurl: "}
        << int(TransferFault::SecureChannel);
    QTest::newRow("nobody listening")
        << "http://@CLOSED@/reports"
        << QStringList{"no connection could be made to 127.0.0.1 port @PORT@: check that the server runs there, "
                       "that the port is the right one and that no firewall is in the way",
                       " (libcurl: "}
        << int(TransferFault::Connect);
    // The top-level name .invalid is reserved and never resolves, so this row does not depend on
    // the network.
    QTest::newRow("unknown host")
        << "http://tachyra-no-such-host.invalid/reports"
        << QStringList{"the host name \"tachyra-no-such-host.invalid\" was not found: check the address and this "
                       "machine's name service (DNS)"}
        << int(TransferFault::Resolve);
    // The connection itself succeeds, so it is the limit on the whole exchange that ends it. The
    // "1 second" here and the "10 bytes" below repeat the limits set in the test and must change
    // with them.
    QTest::newRow("no answer in time")
        << "http://@SILENT@/reports"
        << QStringList{"no whole answer came from 127.0.0.1 port @PORT@ within 1 second: check the address, and "
                       "that the server and the network are up"}
        << int(TransferFault::TimedOut);
    QTest::newRow("no web address") << "file:///etc/hostname"
                                    << QStringList{"the address is no http:// or https:// address: check it"}
                                    << int(TransferFault::BadAddress);
    QTest::newRow("answer beyond the cap")
        << "http://@SERVER@/post/accepted/reports"
        << QStringList{"the answer from 127.0.0.1 port @PORT@ is larger than 10 bytes"} << int(TransferFault::TooLarge);
    QTest::newRow("a password in the address stays out")
        << "http://user:secret@@CLOSED@/reports" << QStringList{"no connection could be made to 127.0.0.1 port @PORT@"}
        << int(TransferFault::Connect);
}

// A failed exchange is told in the program's words: the cause, the host and
// port, what to check, then the library's own text.
void TestUpload::failureSaysWhatToCheck()
{
    QFETCH(QString, url);
    QFETCH(QStringList, said);
    QFETCH(int, fault);
    HttpTestServer server;
    QVERIFY(server.started());
    SilentPort silent;
    QVERIFY(silent.port() > 0);
    // Picked once per row, so the address sent and the @PORT@ in the expected words carry the same
    // number. Rows without a marker keep the server's port and do not use it.
    int port = server.port();
    if (url.contains("@SILENT@"))
        port = silent.port();
    else if (url.contains("@CLOSED@"))
        port = HttpTestServer::ClosedPort();
    const QString where = "127.0.0.1:" + QString::number(port);
    url.replace("@SERVER@", where).replace("@SILENT@", where).replace("@CLOSED@", where);
    DownloadLimits limits;
    limits.maxBytes = 10;
    limits.connectTimeoutSeconds = 1;
    limits.totalTimeoutSeconds = 1;

    const PostAnswer answer = PostToUrl(url.toStdString(), "report", "text/plain", limits);

    QVERIFY(!answer.answered);
    QCOMPARE(int(answer.fault), fault);
    const QString failure = QString::fromStdString(answer.failure);
    // Taken by value because replace changes the string in place.
    for (QString part : said)
        QVERIFY2(failure.contains(part.replace("@PORT@", QString::number(port))), qPrintable(failure));
    // Checked on every row, though only one has a password in its address.
    QVERIFY2(!failure.contains("secret"), qPrintable(failure));
    // The failure must stay on one line, even with the library's own text appended.
    QVERIFY2(!failure.contains('\n') && !failure.contains('\r'), qPrintable(failure));
}

QTEST_GUILESS_MAIN(TestUpload)
#include "TestUpload.moc"
