// The header of the server's answers, written by hand: the status line in the
// request's version, the fixed lines, the reply's own in their order,
// Content-Length but on a 304, and Connection where the version needs it
// said (HTTP/1.1 closes only when told, HTTP/1.0 stays only when told).
#include "http/ResponseHeader.h"

#include <QtTest>

using namespace tachyra::server;

// Runs WriteResponseHeader on hand-made replies and compares the whole header it writes, byte by
// byte. header_data() lists the cases, and header() runs once for each row, turns the row into a
// Reply and checks the text. The last test calls the writer twice on one string, since the buffer
// is shared between answers and must hold only the newest.
class TestServerResponseHeader : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void bufferIsReplacedNotAppended();
};

void TestServerResponseHeader::header_data()
{
    QTest::addColumn<unsigned>("version");
    QTest::addColumn<unsigned>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArrayList>("lines"); // name, value, name, value...
    QTest::addColumn<qulonglong>("bodySize");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QByteArray>("expected");

    // These two lines stand right after the status line in each row, ahead of the content type and
    // the reply's own lines.
    const QByteArray fixed = "Server: tachyra-server\r\nX-Content-Type-Options: nosniff\r\n";
    QTest::newRow("1.1 kept") << 11u << 200u << QByteArray("text/plain")
                              << QByteArrayList{"ETag", "\"ab\"", "Cache-Control", "no-cache"} << 101304ull << true
                              << "HTTP/1.1 200 OK\r\n" + fixed +
                                     "Content-Type: text/plain\r\nETag: \"ab\"\r\nCache-Control: no-cache\r\n"
                                     "Content-Length: 101304\r\n\r\n";
    QTest::newRow("1.1 closed") << 11u << 404u << QByteArray("application/json") << QByteArrayList{} << 7ull << false
                                << "HTTP/1.1 404 Not Found\r\n" + fixed +
                                       "Content-Type: application/json\r\nContent-Length: 7\r\nConnection: close\r\n\r\n";
    // A body of 0 bytes still gets its Content-Length line, so the missing length in the 304 row
    // below comes from the status and not from the size.
    QTest::newRow("1.0 kept") << 10u << 200u << QByteArray("text/plain") << QByteArrayList{} << 0ull << true
                              << "HTTP/1.0 200 OK\r\n" + fixed +
                                     "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
    QTest::newRow("1.0 closed") << 10u << 200u << QByteArray("text/plain") << QByteArrayList{} << 3ull << false
                                << "HTTP/1.0 200 OK\r\n" + fixed +
                                       "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\n";
    QTest::newRow("304 has no length") << 11u << 304u << QByteArray("text/plain") << QByteArrayList{"ETag", "\"ab\""}
                                       << 0ull << true
                                       << "HTTP/1.1 304 Not Modified\r\n" + fixed +
                                              "Content-Type: text/plain\r\nETag: \"ab\"\r\n\r\n";
    // An empty content type leaves out the whole line rather than writing a name with no value.
    QTest::newRow("no type") << 11u << 503u << QByteArray() << QByteArrayList{"Retry-After", "60"} << 2ull << true
                             << "HTTP/1.1 503 Service Unavailable\r\n" + fixed +
                                    "Retry-After: 60\r\nContent-Length: 2\r\n\r\n";
    QTest::newRow("a status of no name") << 11u << 299u << QByteArray() << QByteArrayList{} << 0ull << true
                                         << "HTTP/1.1 299 <unknown-status>\r\n" + fixed + "Content-Length: 0\r\n\r\n";
}

void TestServerResponseHeader::header()
{
    QFETCH(unsigned, version);
    QFETCH(unsigned, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArrayList, lines);
    QFETCH(qulonglong, bodySize);
    QFETCH(bool, keepAlive);
    QFETCH(QByteArray, expected);

    Reply reply;
    reply.status = status;
    reply.contentType = contentType.toStdString();
    // Names and values alternate, so the list is read in pairs. The test on i + 1 keeps lines[i +
    // 1] in range and makes no pass for an empty list.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        reply.headers.emplace_back(lines[i].toStdString(), lines[i + 1].toStdString());
    std::string out;
    WriteResponseHeader(out, version, reply, bodySize, keepAlive);
    QCOMPARE(QByteArray::fromStdString(out), expected);
}

void TestServerResponseHeader::bufferIsReplacedNotAppended()
{
    // A connection keeps its buffer from one answer to the next.
    Reply reply{200, "text/plain", nullptr, {{"ETag", "\"a-long-entity-tag-of-the-first-answer\""}}};
    std::string out;
    WriteResponseHeader(out, 11, reply, 100, true);
    // With the ETag gone from the reply, it could turn up in the second header only as a leftover
    // of the buffer. The second header is also the shorter one, so an uncut tail would show as
    // well.
    reply.headers.clear();
    WriteResponseHeader(out, 11, reply, 5, false);
    QCOMPARE(QByteArray::fromStdString(out),
             QByteArray("HTTP/1.1 200 OK\r\nServer: tachyra-server\r\nX-Content-Type-Options: nosniff\r\n"
                        "Content-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"));
}

// No application object is created, so tests added here must not need an event loop.
QTEST_APPLESS_MAIN(TestServerResponseHeader)
#include "TestServerResponseHeader.moc"
