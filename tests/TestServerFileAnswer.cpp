// An answer sent from a BodyFile over a socket that takes a little at a
// time: header and body arrive whole and in order however often the socket
// is full, a reader that has gone fails the answer (no SIGPIPE), and a
// socket that sendfile cannot serve leaves the body to be sent another way.
#include "http/FileAnswer.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

using namespace tachyra::server;

namespace {

std::string Body(std::size_t size)
{
    std::string body;
    for (std::size_t i = 0; body.size() < size; ++i)
        body += std::to_string(i) + " fps - a row\r\n";
    body.resize(size);
    return body;
}

// A connected pair whose first end sends through small buffers, without waiting.
bool SmallPair(int (&ends)[2])
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const int size = 4096;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK) == 0;
}

std::string ReadAvailable(int s)
{
    std::string got;
    char buffer[65536];
    for (;;) {
        pollfd ready{s, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            return got;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

class TestServerFileAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void arrivesWholeThroughAFullSocket_data();
    void arrivesWholeThroughAFullSocket();
    void readerThatHasGoneFailsTheAnswer();
    void socketThatSendfileCannotServe();
};

void TestServerFileAnswer::initTestCase()
{
    // As the server does before it serves.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestServerFileAnswer::arrivesWholeThroughAFullSocket_data()
{
    QTest::addColumn<int>("headerSize");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("sentOfTheBody"); // a HEAD sends none of it
    QTest::newRow("the table") << 250 << 300000 << 300000;
    QTest::newRow("a header larger than the socket") << 20000 << 50000 << 50000;
    QTest::newRow("part of the file") << 100 << 50000 << 1234;
    QTest::newRow("header alone") << 250 << 50000 << 0;
}

void TestServerFileAnswer::arrivesWholeThroughAFullSocket()
{
    QFETCH(int, headerSize);
    QFETCH(int, bodySize);
    QFETCH(int, sentOfTheBody);
    const std::string header =
        "HTTP/1.1 200 OK\r\n" + std::string(static_cast<std::size_t>(headerSize) - 21, 'h') + "\r\n\r\n";
    const std::string body = Body(static_cast<std::size_t>(bodySize));
    const std::shared_ptr<const BodyFile> file = BodyFile::Of(body);
    QVERIFY(file);
    int ends[2];
    QVERIFY(SmallPair(ends));

    FileAnswer answer;
    answer.start(header, file.get(), static_cast<std::size_t>(sentOfTheBody));
    std::string received;
    int fullSockets = 0;
    FileAnswer::Progress progress;
    for (int round = 0; (progress = answer.send(ends[0])) == FileAnswer::Progress::WouldBlock && round < 100000; ++round) {
        ++fullSockets;
        received += ReadAvailable(ends[1]);
    }
    QCOMPARE(progress, FileAnswer::Progress::Done);
    received += ReadAvailable(ends[1]);
    ::close(ends[0]);
    ::close(ends[1]);
    QCOMPARE(received.size(), header.size() + static_cast<std::size_t>(sentOfTheBody));
    QVERIFY(received == header + body.substr(0, static_cast<std::size_t>(sentOfTheBody)));
    QCOMPARE(answer.headerSent(), header.size());
    QCOMPARE(answer.bodySent(), static_cast<std::size_t>(sentOfTheBody));
    if (header.size() + static_cast<std::size_t>(sentOfTheBody) > 100000)
        QVERIFY2(fullSockets > 0, "the socket never filled: the case shows nothing");
}

void TestServerFileAnswer::readerThatHasGoneFailsTheAnswer()
{
    const std::string body = Body(200000);
    const std::shared_ptr<const BodyFile> file = BodyFile::Of(body);
    int ends[2];
    QVERIFY(SmallPair(ends));
    FileAnswer answer;
    answer.start("HTTP/1.1 200 OK\r\n\r\n", file.get(), body.size());
    QCOMPARE(answer.send(ends[0]), FileAnswer::Progress::WouldBlock);
    ::close(ends[1]);
    QCOMPARE(answer.send(ends[0]), FileAnswer::Progress::Failed);
    QVERIFY(answer.error() == EPIPE || answer.error() == ECONNRESET);
    ::close(ends[0]);
}

void TestServerFileAnswer::socketThatSendfileCannotServe()
{
    // sendfile refuses a file opened for appending (EINVAL) before any of
    // the body is out, as it would a socket it cannot feed.
    const std::shared_ptr<const BodyFile> file = BodyFile::Of(Body(1000));
    char name[] = "/tmp/tachyra-file-answer-XXXXXX";
    const int created = ::mkstemp(name);
    QVERIFY(created >= 0);
    const int out = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    ::close(created);
    ::unlink(name);
    QVERIFY(out >= 0);
    FileAnswer answer;
    answer.start("", file.get(), 1000);
    const FileAnswer::Progress progress = answer.send(out);
    ::close(out);
    QCOMPARE(progress, FileAnswer::Progress::Unusable);
    QCOMPARE(answer.error(), EINVAL);
    QCOMPARE(answer.bodySent(), std::size_t(0));
}

QTEST_APPLESS_MAIN(TestServerFileAnswer)
#include "TestServerFileAnswer.moc"
