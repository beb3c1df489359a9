/*
 * Runs DownloadToFile against a test HTTP server and checks the result, the target file and the
 * folder around it. The rule under test is all or nothing: a success replaces the target with the
 * exact body, while a failure leaves the earlier bytes, or no file where there was none. One
 * server, started before the first test, answers the paths under /test/. Each test makes its own
 * temporary folder, so no files pass from one test to the next.
 */
#include "platform/transfer/Download.h"

#include "support/HttpTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;
using Failure = DownloadResult::Failure;
// Lets Qt Test keep this nested type in a table column and QFETCH it back. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Failure)

namespace {

// Names of the files in `folder` other than `keep`: a temporary file left behind shows here.
QStringList OtherFiles(const std::string& folder, const std::string& keep)
{
    QStringList names;
    // Goes through this one level only, but names subfolders as well as files. An empty `keep`
    // equals no file name, so it lists everything.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep)
            names << QString::fromStdString(entry.path().filename().string());
    return names;
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void successWritesTheBodyExactly_data();
    void successWritesTheBodyExactly();
    void failureLeavesTheTargetAlone_data();
    void failureLeavesTheTargetAlone();
    void failureLeavesNoTargetWhereThereWasNone();
    void otherHostOfTheRedirectIsReachable();
    void refusedBodyLeavesTheTargetAlone();
    void serverThatNeverAnswersIsCutAtTheTimeOut();
    void stopRequestEndsASlowTransfer();
    void stopRequestedBeforehandFetchesNothing();
    void unwritableFolderFails();
    void unreachableServersSayWhy_data();
    void unreachableServersSayWhy();

private:
    std::unique_ptr<HttpTestServer> server_;
};

void TestDownload::initTestCase()
{
    UnsetProxyVariables();
    server_ = std::make_unique<HttpTestServer>();
    // When a check fails in initTestCase, Qt Test skips the test functions, which is why they use
    // server_ without testing it.
    QVERIFY2(server_->started(), "the test HTTP server did not start");
}

void TestDownload::successWritesTheBodyExactly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    const std::string body = HttpTestServer::TestBody();
    // Built with its size, so that a NUL in the body would not shorten the expected bytes.
    const QByteArray bodyBytes(body.data(), static_cast<qsizetype>(body.size()));
    QTest::newRow("plain") << "/test/body" << bodyBytes;
    QTest::newRow("after a redirect") << "/test/redirect" << bodyBytes;
    QTest::newRow("empty body") << "/test/empty" << QByteArray();
    QTest::newRow("identity encoding") << "/test/identity" << bodyBytes;
}

void TestDownload::successWritesTheBodyExactly()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    // Existing content makes this a replacement: for the empty body, the target must end up with 0
    // bytes and not with the old row.
    WriteBytes(target, "an older table\r\n");

    QVERIFY(DownloadToFile(server_->url() + path.toStdString(), target));
    const std::string written = ReadBytes(target);
    QCOMPARE(QByteArray(written.data(), static_cast<qsizetype>(written.size())), expected);
    QCOMPARE(OtherFiles(folder.path(), "Results.update"), QStringList());
}

void TestDownload::failureLeavesTheTargetAlone_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qulonglong>("maxBytes");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<long>("status");
    // Qt Test wants each value in the exact type of its column, hence the qulonglong(...) and the
    // L of 404L. A plain 404 would be an int and stop the test.
    QTest::newRow("404") << "/test/404" << qulonglong(1 << 20) << Failure::HttpStatus << 404L;
    QTest::newRow("500") << "/test/500" << qulonglong(1 << 20) << Failure::HttpStatus << 500L;
    QTest::newRow("truncated body") << "/test/truncated" << qulonglong(1 << 20) << Failure::Other << 0L;
    // A body without an end has to be cut by maxBytes, here 262144 bytes. The expected kind is a
    // refusal: reaching the 10 s total time-out instead would fail the row.
    QTest::newRow("endless body") << "/test/endless" << qulonglong(256 * 1024) << Failure::ContentRefused << 0L;
    QTest::newRow("body above the limit") << "/test/body" << qulonglong(100) << Failure::ContentRefused << 0L;
    // For a refused redirect, the status is that of the redirect answer itself, 302, and not one
    // from the address it leads to.
    QTest::newRow("redirect loop") << "/test/redirect-loop" << qulonglong(1 << 20) << Failure::ContentRefused << 302L;
    QTest::newRow("redirect to a file address")
        << "/test/redirect-file" << qulonglong(1 << 20) << Failure::ContentRefused << 302L;
    QTest::newRow("redirect to another host")
        << "/test/redirect-other-host" << qulonglong(1 << 20) << Failure::ContentRefused << 302L;
    QTest::newRow("text/html answer") << "/test/html" << qulonglong(1 << 20) << Failure::ContentRefused << 200L;
    QTest::newRow("gzip encoding") << "/test/gzip" << qulonglong(1 << 20) << Failure::ContentRefused << 200L;
}

void TestDownload::failureLeavesTheTargetAlone()
{
    QFETCH(QString, path);
    QFETCH(qulonglong, maxBytes);
    QFETCH(Failure, failure);
    QFETCH(long, status);
    TempFolder folder;
    const std::string target = folder.file("Readme.txt");
    // The explicit length takes the string past the NUL, so the comparison below also covers bytes
    // that a C string function would lose.
    const std::string before = std::string("the earlier text\r\n\0kept", 24);
    WriteBytes(target, before);

    DownloadLimits limits;
    limits.totalTimeoutSeconds = 10;
    limits.maxBytes = maxBytes;
    const DownloadResult result = DownloadToFile(server_->url() + path.toStdString(), target, {}, limits);
    QVERIFY(!result);
    // The kind is what Compare tells the user.
    QCOMPARE(result.failure, failure);
    QCOMPARE(result.status, status);
    QVERIFY(ReadBytes(target) == before);
    QCOMPARE(OtherFiles(folder.path(), "Readme.txt"), QStringList());
}

void TestDownload::failureLeavesNoTargetWhereThereWasNone()
{
    TempFolder folder;
    QVERIFY(!DownloadToFile(server_->url() + "/test/404", folder.file("Results.update")));
    QCOMPARE(OtherFiles(folder.path(), ""), QStringList());
}

void TestDownload::otherHostOfTheRedirectIsReachable()
{
    // So that "redirect to another host" fails for the host alone.
    TempFolder folder;
    const std::string url = server_->url();
    const std::string byOtherName = "http://localhost:" + url.substr(url.rfind(':') + 1) + "/test/body";
    QVERIFY(DownloadToFile(byOtherName, folder.file("Results.update")));
}

void TestDownload::refusedBodyLeavesTheTargetAlone()
{
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    WriteBytes(target, "kept\r\n");
    std::string seen;
    const auto refuse = [&](std::string_view body) {
        // Copies the bytes, since the view need not outlive this call. The false returned next is
        // what makes the otherwise good download fail.
        seen = body;
        return false;
    };
    QVERIFY(!DownloadToFile(server_->url() + "/test/redirect", target, {}, {}, refuse));
    // The check saw the whole body of the final answer.
    QVERIFY(seen == HttpTestServer::TestBody());
    QCOMPARE(ReadBytes(target), std::string("kept\r\n"));
    QCOMPARE(OtherFiles(folder.path(), "Results.update"), QStringList());
}

void TestDownload::serverThatNeverAnswersIsCutAtTheTimeOut()
{
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    WriteBytes(target, "kept\r\n");
    DownloadLimits limits;
    limits.connectTimeoutSeconds = 1;
    // The total limit has to hold on its own for a server that stays silent: about 2 s are
    // expected, and the check below allows up to 10.
    limits.totalTimeoutSeconds = 2;

    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(DownloadToFile(server_->url() + "/test/never", target, {}, limits).failure, Failure::TimedOut);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Well inside the server's two minutes of silence: the time-out ended it.
    QVERIFY2(seconds < 10, qPrintable(QString::number(seconds)));
    QCOMPARE(ReadBytes(target), std::string("kept\r\n"));
    QCOMPARE(OtherFiles(folder.path(), "Results.update"), QStringList());
}

void TestDownload::stopRequestEndsASlowTransfer()
{
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    WriteBytes(target, "kept\r\n");
    // Atomic because the stopper thread sets it while the download's stop callback reads it.
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
    });

    const auto start = std::chrono::steady_clock::now();
    const bool fetched = DownloadToFile(server_->url() + "/test/slow", target, [&] { return stop.load(); }).ok();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Joined before the first check: a failing QVERIFY returns at once, and destroying a thread
    // that is still joinable ends the whole program. The thread also writes to `stop`, a local of
    // this function.
    stopper.join();
    QVERIFY(!fetched);
    // The slow body would take 50 s; the total time-out is 30 s.
    QVERIFY2(seconds < 10, qPrintable(QString::number(seconds)));
    QCOMPARE(ReadBytes(target), std::string("kept\r\n"));
    QCOMPARE(OtherFiles(folder.path(), "Results.update"), QStringList());
}

void TestDownload::stopRequestedBeforehandFetchesNothing()
{
    TempFolder folder;
    // The callback says stop from its first call, so even a body that would arrive at once must be
    // reported as Stopped and leave no file.
    QCOMPARE(DownloadToFile(server_->url() + "/test/body", folder.file("Results.update"), [] { return true; }).failure,
             Failure::Stopped);
    QCOMPARE(OtherFiles(folder.path(), ""), QStringList());
}

void TestDownload::unwritableFolderFails()
{
    TempFolder folder;
    // The missing folder must not be created on the way. It would show in the listing below, which
    // names folders too.
    QCOMPARE(DownloadToFile(server_->url() + "/test/body", folder.file("no-such-folder/Results.update")).failure,
             Failure::NotWritten);
    QCOMPARE(OtherFiles(folder.path(), ""), QStringList());
}

void TestDownload::unreachableServersSayWhy_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("nothing listens") << QString("http://127.0.0.1:%1/Results.txt").arg(HttpTestServer::ClosedPort())
                                     << Failure::Refused;
    // .invalid never resolves (RFC 6761), with or without a name server.
    QTest::newRow("a name that is not known") << "http://results.tachyra.invalid/Results.txt" << Failure::NameNotResolved;
    // A well-formed address with a scheme other than the web's counts as no address, the same as
    // an empty string.
    QTest::newRow("no web address") << "ftp://127.0.0.1/Results.txt" << Failure::NoAddress;
    QTest::newRow("no address") << "" << Failure::NoAddress;
}

void TestDownload::unreachableServersSayWhy()
{
    QFETCH(QString, url);
    QFETCH(Failure, failure);
    TempFolder folder;
    const DownloadResult result = DownloadToFile(url.toStdString(), folder.file("Results.update"));
    QCOMPARE(result.failure, failure);
    // No HTTP answer came in any of these rows, so there is no status to report.
    QCOMPARE(result.status, 0L);
    QCOMPARE(OtherFiles(folder.path(), ""), QStringList());
}

QTEST_GUILESS_MAIN(TestDownload)
#include "TestDownload.moc"
