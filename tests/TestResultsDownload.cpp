#include "results/ResultsDownload.h"

#include "platform/FileSystem.h"
#include "support/HttpServer.h"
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
    void unreachableServerKeepsBothFiles();
    void emptyServerUrlFetchesNothing();
};

void TestResultsDownload::initTestCase()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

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
    HttpServer server(served.path());
    QVERIFY(server.started());
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());

    // The folder the program runs in does not matter, only its own.
    TempFolder elsewhere;
    CurrentDirectory inElsewhere(elsewhere.path());
    JvThread2Execute(server.url());

    QCOMPARE(ReadBytes(program.file("x264/Results.update")), std::string("25.3 fps - Some CPU @ 3GHz ( 4C / 8T )\r\n"));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), std::string("News from the server\r\n"));
    QVERIFY(fs::is_empty(elsewhere.path()));
}

void TestResultsDownload::failedFirstFetchStillFetchesTheSecond()
{
    TempFolder served;
    WriteBytes(served.file("Readme.txt"), "News\r\n");
    HttpServer server(served.path());
    QVERIFY(server.started());
    TempFolder program;
    MakeProgramFolder(program.path());
    OverrideProgramFolder(program.path());
    WriteBytes(program.file("x264/Results.update"), "older table\r\n");

    JvThread2Execute(server.url());

    QCOMPARE(ReadBytes(program.file("x264/Results.update")), std::string("older table\r\n"));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), std::string("News\r\n"));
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
        HttpServer server;
        QVERIFY(server.started());
        url = server.url();
    }
    JvThread2Execute(url);

    QVERIFY(!fs::exists(program.file("x264/Results.update")));
    QCOMPARE(ReadBytes(program.file("x264/Readme.txt")), readme);
}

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
