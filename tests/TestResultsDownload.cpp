/*
 * Downloads from a small HTTP server started by the test and checks what JvThread2Execute leaves
 * in a program folder. The server's Results.txt is expected as x264/Results.update, its Readme.txt
 * as x264/Readme.txt. Each download test makes a fresh program folder, names it with
 * OverrideProgramFolder before the call, and compares the bytes on disk once the call has
 * returned. Apart from the plain success, the tests are about what stays in place when a file is
 * missing, unusable or out of reach.
 */
#include "report/TableLimits.h"
#include "results/ResultsDownload.h"

#include "platform/files/FileSystem.h"
#include "support/HttpTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

class TestResultsDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void defaultServerIsTheResultsHost();
    void fetchesBothFilesIntoTheProgramFolder();
    void failedFirstFetchStillFetchesTheSecond();
    void unusableAnswersKeepTheFiles_data();
    void unusableAnswersKeepTheFiles();
    void unreachableServerKeepsBothFiles();
    void emptyServerUrlFetchesNothing();
};

// Runs once before the tests: a proxy named in the environment could otherwise catch the requests
// meant for the test server.
void TestResultsDownload::initTestCase() { UnsetProxyVariables(); }

// QtTest calls this after every test and every data row, also when a failed check has left the
// test early, so one test's folder never carries over into the next.
void TestResultsDownload::cleanup() { OverrideProgramFolder(""); }

void TestResultsDownload::defaultServerIsTheResultsHost()
{
#ifdef TACHYRA_RESULTS_SERVER
    // The build's own server, host or host:port, as given.
    QCOMPARE(DefaultResultsServerUrl(), "http://" + std::string(TACHYRA_RESULTS_SERVER));
#else
    QCOMPARE(DefaultResultsServerUrl(), std::string("http://results.tachyra.example"));
#endif
}

void TestResultsDownload::fetchesBothFilesIntoTheProgramFolder()
{
    TempFolder served;
    WriteBytes(served.file("Results.txt"), "25.3 fps - Some CPU @ 3GHz ( 4C / 8T )\r\n");
    WriteBytes(served.file("Readme.txt"), "News from the server\r\n");
    HttpTestServer server(served.path());
    // QVERIFY leaves the test on failure, so no download is tried without a server.
    QVERIFY(server.started());
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());

    // The folder the program runs in does not matter, only its own.
    TempFolder elsewhere;
    // A file saved under a relative path would land in this empty folder, and the is_empty check
    // at the end would notice it.
    CurrentDirectory inElsewhere(elsewhere.path());
    JvThread2Execute(server.url());

    QCOMPARE(ReadBytes(program.file("x264/Results.update")), std::string("25.3 fps - Some CPU @ 3GHz ( 4C / 8T )\r\n"));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), std::string("News from the server\r\n"));
    QVERIFY(fs::is_empty(elsewhere.path()));
}

void TestResultsDownload::failedFirstFetchStillFetchesTheSecond()
{
    TempFolder served;
    // Results.txt is not served, so its fetch fails while Readme.txt can still be had.
    WriteBytes(served.file("Readme.txt"), "News\r\n");
    HttpTestServer server(served.path());
    QVERIFY(server.started());
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());
    WriteBytes(program.file("x264/Results.update"), "older table\r\n");

    JvThread2Execute(server.url());

    QCOMPARE(ReadBytes(program.file("x264/Results.update")), std::string("older table\r\n"));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), std::string("News\r\n"));
}

// Every row serves a table that has to be refused, so only the readme needs a column for the
// expected outcome.
void TestResultsDownload::unusableAnswersKeepTheFiles_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("readme");
    QTest::addColumn<bool>("readmeTaken");

    const QByteArray page = "<!DOCTYPE html>\r\n<html><body><h1>503 Service Unavailable</h1></body></html>\r\n";
    QTest::newRow("error page served with 200") << page << page << false;
    QTest::newRow("empty answers") << QByteArray() << QByteArray() << false;
    // One bad row is enough to refuse the whole table. The length 15 is given because the readme
    // holds a NUL: without it the QByteArray would end after "text", 4 bytes.
    QTest::newRow("a row that is no row")
        << QByteArray("25.3 fps - A (1P 4C/8T)\r\nnot a row\r\n") << QByteArray("text\0with a NUL", 15) << false;
    const QByteArray table = "25.3 fps - A (1P 4C/8T)\r\nnot a row\r\n";
    // None of these bytes is zero, so the refusal cannot rest on finding a NUL.
    QTest::newRow("a binary file without a NUL") << table << QByteArray("GIF89a\x01\x02\x03\x04\xff\xfe\x10") << false;
    QTest::newRow("escape sequences") << table << QByteArray("News\x1b[2J\x1b[31mred\r\n") << false;
    QTest::newRow("an API's JSON answer") << table << QByteArray("{\"status\":\"ok\",\"rows\":[]}\n") << false;
    // The three bytes in front mean that the markup does not begin at the first byte of the
    // answer.
    QTest::newRow("a page after a byte order mark")
        << table << QByteArray("\xEF\xBB\xBF<body>Maintenance</body>\r\n") << false;
    // One byte over the limit and otherwise plain text, so only the size can be the reason.
    QTest::newRow("larger than the log view takes")
        << table << QByteArray(static_cast<qsizetype>(MaxInformationTextBytes) + 1, 'x') << false;
    // Each file is judged on its own.
    QTest::newRow("a row too long to draw") << "25.3 fps - A (1P 4C/8T) " + QByteArray(100000, 'x') + "\r\n"
                                            << QByteArray("fine\r\n") << true;
}

void TestResultsDownload::unusableAnswersKeepTheFiles()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, readme);
    QFETCH(bool, readmeTaken);
    TempFolder served;
    WriteBytes(served.file("Results.txt"), table.toStdString());
    WriteBytes(served.file("Readme.txt"), readme.toStdString());
    HttpTestServer server(served.path());
    QVERIFY(server.started());
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());
    const std::string oldTable = "20 fps - Old CPU (1P 2C/4T)\r\n";
    WriteBytes(program.file("x264/Results.update"), oldTable);
    // Read before the download, so the test need not know what text a fresh program folder holds.
    const std::string oldReadme = ReadBytes(program.file("x264/Readme.txt"));

    JvThread2Execute(server.url());

    QCOMPARE(ReadBytes(program.file("x264/Results.update")), oldTable);
    // In the last row "fine" replaces the old readme although the table beside it was refused.
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), readmeTaken ? readme.toStdString() : oldReadme);
}

void TestResultsDownload::unreachableServerKeepsBothFiles()
{
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());
    const std::string readme = ReadBytes(program.file("x264/Readme.txt"));

    // A server that was there and is gone: the port refuses connections.
    std::string url;
    {
        HttpTestServer server;
        QVERIFY(server.started());
        // Copied out because the server object ends with this block and the address is needed
        // after it.
        url = server.url();
    }
    JvThread2Execute(url);

    // Not even an empty or partial file may be left behind by the failed fetch.
    QVERIFY(!fs::exists(program.file("x264/Results.update")));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), readme);
}

// Expects the same outcome as an unreachable server: no new table, and the readme byte for byte as
// before.
void TestResultsDownload::emptyServerUrlFetchesNothing()
{
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());
    const std::string readme = ReadBytes(program.file("x264/Readme.txt"));

    JvThread2Execute("");

    QVERIFY(!fs::exists(program.file("x264/Results.update")));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), readme);
}

QTEST_GUILESS_MAIN(TestResultsDownload)
#include "TestResultsDownload.moc"
