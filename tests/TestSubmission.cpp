// Sending reports to the results server: tachyra-cli --submit-report and
// --submit against the HTTP test server, which answers as a results server
// would; what the user is told, the exit status, and the bytes that went.
#include "cli/Submission.h"
#include "results/ResultsDownload.h"

#include "support/CliProgramFolder.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// A report as a run would save it; the server here does not check it.
const std::string Report = std::string("Test CPU @ 3.60GHz ( 4C / 8T )\r\n \r\nx264 0.164\r\n\xe4") +
                           std::string(1, '\0') + " bytes\r\nVerification Code: 0000\r\n";

} // namespace

class TestSubmission : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsUrl_data();
    void reportsUrl();
    void submitReport_data();
    void submitReport();
    void unreadableReport();
    void submitAfterTheRun_data();
    void submitAfterTheRun();
    void nothingSentWithoutAResult();
    void seriesSendsTheStoredReport();
    void commandLine_data();
    void commandLine();
    void serverOfEachSource_data();
    void serverOfEachSource();

private:
    TempFolder noSettings_;
};

void TestSubmission::initTestCase()
{
    // The user's own settings and variable do not reach the tests.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(noSettings_.path()));
    qunsetenv("TACHYRA_SERVER");
}

// The same choice in both places: --version names the server and where it
// came from, and --submit-report sends to it.
void TestSubmission::serverOfEachSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("environment");
    QTest::addColumn<bool>("settingsFile");
    QTest::newRow("--server") << "--server" << true << false << false;
    QTest::newRow("TACHYRA_SERVER") << "TACHYRA_SERVER" << false << true << false;
    QTest::newRow("the settings file") << "the settings file" << false << false << true;
    QTest::newRow("--server over the others") << "--server" << true << true << true;
    QTest::newRow("TACHYRA_SERVER over the file") << "TACHYRA_SERVER" << false << true << true;
}

void TestSubmission::serverOfEachSource()
{
    QFETCH(QString, source);
    QFETCH(bool, option);
    QFETCH(bool, environment);
    QFETCH(bool, settingsFile);
    HttpTestServer server;
    QVERIFY(server.started());
    // Each source names another path of the test server; the chosen one gets the report.
    const QString base = QString::fromStdString(server.url());
    TempFolder config;
    fs::create_directories(config.file("tachyra"));
    if (settingsFile)
        WriteBytes(config.file("tachyra/tachyra.conf"), "# the lab's own\nserver = " + server.url() + "/post/duplicate\n");
    QStringList variables{"XDG_CONFIG_HOME=" + QString::fromStdString(config.path())};
    if (environment)
        variables << "TACHYRA_SERVER=" + base + "/post/unranked";
    QStringList chosen;
    if (option)
        chosen << "--server" << base + "/post/accepted";
    const QString url = option ? base + "/post/accepted" : environment ? base + "/post/unranked" : base + "/post/duplicate";
    const QString from = source == "the settings file"
        ? "the settings file " + QString::fromStdString(config.file("tachyra/tachyra.conf")) : source;

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome version = cli.run("tachyra-cli", QStringList{"--version"} + chosen, variables);
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.endsWith(("results server: " + url + " (from " + from + ")\n").toUtf8()), version.out.constData());

    WriteBytes(cli.folder.file("report.txt"), Report);
    const ProgramOutcome sent = cli.run("tachyra-cli", QStringList{"--submit-report", "report.txt"} + chosen, variables);
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(QString::fromStdString(server.lastPost().path), QUrl(url).path() + "/reports");
}

void TestSubmission::reportsUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("url");
    QTest::newRow("the build's server") << "" << QString::fromStdString(DefaultResultsServerUrl() + "/reports");
    QTest::newRow("host and port") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/reports";
    QTest::newRow("trailing slashes") << "https://results.example//" << "https://results.example/reports";
    QTest::newRow("below a path") << "http://proxy.example/tachyra" << "http://proxy.example/tachyra/reports";
}

void TestSubmission::reportsUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, url);
    QCOMPARE(QString::fromStdString(cli::ReportsUrl(server.toStdString())), url);
}

void TestSubmission::submitReport_data()
{
    QTest::addColumn<QString>("behaviour");  // of the test server, or "closed" for a port nobody listens on
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("words");   // on standard output when exit code 0, else on standard error

    QTest::newRow("accepted") << "accepted" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ), "
                      "rank 3 of 12.\n");
    QTest::newRow("accepted, not ranked") << "unranked" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ), "
                      "not in the published table yet.\n");
    QTest::newRow("duplicate") << "duplicate" << 0
        << QByteArray("The results server has this report already as report 17: 23.9 fps - Test CPU @ 3.60GHz "
                      "( 4C / 8T ), rank 3 of 12.\n");
    QTest::newRow("rejected") << "rejected" << 1
        << QByteArray("The results server rejected the report: edited (the machine label differs from the one the "
                      "code was made for).\n");
    QTest::newRow("too large") << "too-large" << 1
        << QByteArray("The results server refused the report as too large: a report has at most 65536 bytes.\n");
    QTest::newRow("rate limited") << "rate-limited" << 1
        << QByteArray("The results server takes no more reports from this address for now: try again in 42 "
                      "seconds.\n");
    QTest::newRow("unavailable") << "unavailable" << 1
        << QByteArray("The results server did not take the report (HTTP 503, unavailable): the server's storage is "
                      "full; nothing was stored.\n");
    QTest::newRow("no results server") << "html" << 1
        << QByteArray("The answer from @URL@ (HTTP 200) is not a results server's: check the address (--server).\n");
    QTest::newRow("no such path") << "missing" << 1
        << QByteArray("The answer from @URL@ (HTTP 404) is not a results server's: check the address (--server).\n");
    // An answer's text never reaches the terminal as an escape sequence.
    QTest::newRow("escape sequence") << "escape" << 0
        << QByteArray("The results server accepted the report as report 1: 9 fps - ?[2Jcleared, rank 1 of 1.\n");
    QTest::newRow("nobody listening") << "closed" << 1 << QByteArray("The report could not be sent to @URL@: ");
}

void TestSubmission::submitReport()
{
    QFETCH(QString, behaviour);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, words);

    HttpTestServer server;
    QVERIFY(server.started());
    const std::string base = behaviour == "closed" ? "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort())
                                                   : server.url() + "/post/" + behaviour.toStdString();
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("report.txt"), Report);

    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--submit-report", "report.txt", "--server", QString::fromStdString(base)}, {}, 60000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, exitCode);
    const QByteArray expected = QByteArray(words).replace("@URL@", QByteArray::fromStdString(base + "/reports"));
    const QByteArray& said = exitCode == 0 ? outcome.out : outcome.err;
    QVERIFY2(said.startsWith(expected), said.constData());
    QCOMPARE(said.count('\n'), 1);
    QCOMPARE((exitCode == 0 ? outcome.err : outcome.out), QByteArray());
    // Nothing ran: a report from disk goes as it is.
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
    if (behaviour != "closed") {
        const HttpTestServer::Post post = server.lastPost();
        QCOMPARE(QString::fromStdString(post.path), "/post/" + behaviour + "/reports");
        QCOMPARE(QByteArray::fromStdString(post.body), QByteArray::fromStdString(Report));
        QCOMPARE(QString::fromStdString(post.contentType), QStringLiteral("text/plain"));
    }
}

void TestSubmission::unreadableReport()
{
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    for (const QString& file : {QStringLiteral("missing.txt"), QStringLiteral("x264")}) {
        const ProgramOutcome outcome = cli.run(
            "tachyra-cli", {"--submit-report", file, "--server", QString::fromStdString(server.url() + "/post/accepted")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.startsWith("The report '" + file.toLatin1() + "' cannot be read: "), outcome.err.constData());
        QVERIFY(outcome.err.endsWith("; nothing was sent.\n"));
        QVERIFY(server.lastPost().path.empty());
    }
}

void TestSubmission::submitAfterTheRun_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("accepted") << "accepted" << 0;
    QTest::newRow("duplicate") << "duplicate" << 0;
    QTest::newRow("rejected") << "rejected" << 1;
}

// The report of the finished run goes, byte for byte as saved; the run's
// output stays as it is, with the server's answer after the result line.
void TestSubmission::submitAfterTheRun()
{
    QFETCH(QString, behaviour);
    QFETCH(int, exitCode);
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");

    const ProgramOutcome outcome = cli.run(
        "tachyra-cli", {"--submit", "--server", QString::fromStdString(server.url() + "/post/" + behaviour.toStdString())});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, exitCode);
    const QByteArray result = QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/Result.txt")));
    QVERIFY(result.startsWith("23.9 fps - "));
    QList<QByteArray> lines = outcome.out.split('\n');
    lines.removeLast();
    if (exitCode == 0) {
        QVERIFY2(lines.last().startsWith("The results server "), lines.last().constData());
        lines.removeLast();
    } else {
        QVERIFY2(outcome.err.contains("The results server rejected the report: "), outcome.err.constData());
    }
    QCOMPARE(lines.last() + "\r\n", result);
    QCOMPARE(server.lastPost().body, ReadBytes(cli.reportPath()));
}

void TestSubmission::nothingSentWithoutAResult()
{
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--submit", "--server", QString::fromStdString(server.url() + "/post/accepted")},
                {"FAKE_X264_NO_SUMMARY=1"});
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.endsWith("No report was sent to the results server.\n"), outcome.err.constData());
    QVERIFY(server.lastPost().path.empty());
}

// A series sends the report that it stores: the run nearest the median.
void TestSubmission::seriesSendsTheStoredReport()
{
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run(
        "tachyra-cli",
        {"--runs", "3", "--warmup", "0", "--quiet", "--submit", "--server", QString::fromStdString(server.url() + "/post/accepted")},
        {"FAKE_X264_FPS_LIST=20,30,25", "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs"))});
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    const std::string sent = server.lastPost().body;
    QCOMPARE(sent, ReadBytes(cli.reportPath()));
    QVERIFY(sent.find("encoded 100 frames, 25 fps") != std::string::npos);
    QVERIFY(outcome.out.endsWith("rank 3 of 12.\n"));
}

void TestSubmission::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("server alone") << QStringList{"--server", "http://127.0.0.1:1"} << QByteArray("give one of them");
    QTest::newRow("server that is no web address") << QStringList{"--submit", "--server", "ftp://host/"}
                                                   << QByteArray("'ftp://host/' is no address for '--server'");
    QTest::newRow("server twice") << QStringList{"--submit", "--server", "http://a", "--server", "http://b"}
                                  << QByteArray("given twice");
    QTest::newRow("report from disk and runs") << QStringList{"--submit-report", "r.txt", "--runs", "2"}
                                               << QByteArray("runs nothing");
    QTest::newRow("report from disk and submit") << QStringList{"--submit-report", "r.txt", "--submit"}
                                                 << QByteArray("runs nothing");
    QTest::newRow("report without file") << QStringList{"--submit-report"} << QByteArray("needs a value");
}

void TestSubmission::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", arguments);
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.startsWith("tachyra-cli: ") && outcome.err.contains(error), outcome.err.constData());
    QVERIFY(outcome.out.isEmpty());
    QVERIFY(cli.reportPath().empty());
}

QTEST_GUILESS_MAIN(TestSubmission)
#include "TestSubmission.moc"
