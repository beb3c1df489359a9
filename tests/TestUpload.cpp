// The upload: one HTTP POST and its answer, with the download's rules, against
// the HTTP test server. What the user is told of it is TestSubmission's.
#include "platform/Upload.h"

#include "support/HttpTestServer.h"

#include <QtTest>

using namespace tachyra;
using namespace tachyra::test;

class TestUpload : public QObject {
    Q_OBJECT

private slots:
    void answerComesBack();
    void noAnswer_data();
    void noAnswer();
};

void TestUpload::answerComesBack()
{
    HttpTestServer server;
    QVERIFY(server.started());
    const std::string body = std::string("line\r\n\xff", 7) + std::string(1, '\0') + std::string(100000, 'x');
    const PostAnswer answer = PostToUrl(server.url() + "/post/rate-limited/reports", body, "text/plain");
    QVERIFY2(answer.answered, answer.failure.c_str());
    QCOMPARE(answer.status, 429L);
    QCOMPARE(answer.retryAfter, std::string("42"));
    QCOMPARE(answer.contentType, std::string("application/json"));
    QVERIFY(answer.body.find("\"rate limited\"") != std::string::npos);
    QCOMPARE(server.lastPost().body.size(), body.size());
    QVERIFY(server.lastPost().body == body);
}

void TestUpload::noAnswer_data()
{
    QTest::addColumn<QString>("url");  // "@SERVER@" for the test server's address
    QTest::addColumn<int>("maxBytes");
    QTest::newRow("answer beyond the cap") << "@SERVER@/post/accepted/reports" << 10;
    QTest::newRow("no web address") << "file:///etc/hostname" << 65536;
    QTest::newRow("nobody listening") << QString("http://127.0.0.1:%1/reports").arg(HttpTestServer::ClosedPort()) << 65536;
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
    const PostAnswer answer =
        PostToUrl(url.replace("@SERVER@", QString::fromStdString(server.url())).toStdString(), "report", "text/plain", limits);
    QVERIFY(!answer.answered);
    QVERIFY(!answer.failure.empty());
    QVERIFY(answer.body.empty());
}

QTEST_GUILESS_MAIN(TestUpload)
#include "TestUpload.moc"
