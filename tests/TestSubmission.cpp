// Sending reports to the results server: tachyra-cli --submit-report and
// --submit against the HTTP test server, which answers as a results server
// would; what the user is told, the exit status, and the bytes that went.
#include "cli/SubmissionOutput.h"
#include "common/Settings.h"
#include "results/ResultsDownload.h"
#include "results/Submission.h"

#include "support/CliProgramFolder.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// A report as a run would save it; the server here does not check it.
const std::string Report = std::string("Test CPU @ 3.60GHz ( 4C / 8T )\r\n \r\nx264 0.164\r\n\xe4") +
                           std::string(1, '\0') + " bytes\r\nVerification Code: 0000\r\n";

// The report part of what was sent: the body itself, or its "report" part
// when the run's conditions went beside it.
std::string SentPart(const HttpTestServer::Post& post, const std::string& name = "report")
{
    const std::string marker = "boundary=";
    const std::size_t at = post.contentType.find(marker);
    if (!post.contentType.starts_with("multipart/form-data") || at == std::string::npos)
        return name == "report" ? post.body : std::string();
    const std::string delimiter = "\r\n--" + post.contentType.substr(at + marker.size());
    const std::size_t part = post.body.find("name=\"" + name + "\"");
    if (part == std::string::npos)
        return {};
    const std::size_t start = post.body.find("\r\n\r\n", part) + 4;
    return post.body.substr(start, post.body.find(delimiter, start) - start);
}

// A port on 127.0.0.1 that takes connections (the system completes them) and
// never answers: nobody accepts them.
class SilentPort {
public:
    SilentPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    bool listening() const { return port_ != 0; }
    QString url() const { return "http://127.0.0.1:" + QString::number(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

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
    void conditionsKeptBesideTheReport_data();
    void conditionsKeptBesideTheReport();
    void onlyReportsGo_data();
    void onlyReportsGo();
    void interruptEndsTheSending_data();
    void interruptEndsTheSending();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void submitAfterTheRun_data();
    void submitAfterTheRun();
    void jsonHoldsTheSubmission_data();
    void jsonHoldsTheSubmission();
    void formWithinTheCap_data();
    void formWithinTheCap();
    void nothingSentWithoutAResult();
    void seriesSendsTheStoredReport();
    void retryStatusDocumented();
    void retryStatusByFailure_data();
    void retryStatusByFailure();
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
        WriteBytes(config.file("tachyra/tachyra.conf"),
                   "# the lab's own\nserver = " + server.url() + "/post/duplicate\n");
    QStringList variables{"XDG_CONFIG_HOME=" + QString::fromStdString(config.path())};
    if (environment)
        variables << "TACHYRA_SERVER=" + base + "/post/unranked";
    QStringList chosen;
    if (option)
        chosen << "--server" << base + "/post/accepted";
    const QString url = option        ? base + "/post/accepted"
                        : environment ? base + "/post/unranked"
                                      : base + "/post/duplicate";
    const QString from = source == "the settings file"
                             ? "the settings file " + QString::fromStdString(config.file("tachyra/tachyra.conf"))
                             : source;

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome version = cli.run("tachyra-cli", QStringList{"--version"} + chosen, variables);
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.endsWith(("results server: " + url + " (from " + from + ")\n").toUtf8()),
             version.out.constData());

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
    QTest::newRow("host and port") << "http://127.0.0.1:8080"
                                   << "http://127.0.0.1:8080/reports";
    QTest::newRow("trailing slashes") << "https://results.example//"
                                      << "https://results.example/reports";
    QTest::newRow("below a path") << "http://proxy.example/tachyra"
                                  << "http://proxy.example/tachyra/reports";
}

void TestSubmission::reportsUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, url);
    QCOMPARE(QString::fromStdString(ReportsUrl(server.toStdString())), url);
}

void TestSubmission::submitReport_data()
{
    QTest::addColumn<QString>("behaviour"); // of the test server, or "closed" for a port nobody listens on
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("words"); // on standard output when exit code 0, else on standard error

    QTest::newRow("accepted")
        << "accepted" << 0
        << QByteArray(
               "The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). The machine ranks 3 of 12 by the median of its reports.\n");
    // Its marks, and what they mean for the machine's median.
    QTest::newRow("accepted, marked")
        << "marked" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). "
                      "The machine ranks 3 of 12 by the median of its reports. The run is marked (not real-time "
                      "priority, steal above 1 %): the machine's median leaves marked reports out while it has "
                      "unmarked ones.\n");
    // How the run stands, when the server says.
    QTest::newRow("accepted, with its standing")
        << "standing" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). "
                      "The machine ranks 3 of 12 by the median of its reports. This run is faster than 75 % of the 12 "
                      "other reports of its processor, and faster than 40 % of the 35 other processors by their "
                      "medians.\n");
    QTest::newRow("accepted without conditions")
        << "unconditioned" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). "
                      "The machine ranks 3 of 12 by the median of its reports. It went without the run's conditions, "
                      "so nothing marks it.\n");
    QTest::newRow("accepted, not ranked")
        << "unranked" << 0
        << QByteArray("The results server accepted the report as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ), "
                      "not in the published table yet.\n");
    QTest::newRow("duplicate") << "duplicate" << 0
                               << QByteArray(
                                      "The results server has this report already as report 17: 23.9 fps - Test CPU @ 3.60GHz "
                                      "( 4C / 8T ). The machine ranks 3 of 12 by the median of its reports.\n");
    QTest::newRow("rejected")
        << "rejected" << 1
        << QByteArray("The results server rejected the report: edited (the machine label differs from the one the "
                      "code was made for).\n");
    QTest::newRow("too large")
        << "too-large" << 1
        << QByteArray("The results server refused the report as too large: a report has at most 65536 bytes.\n");
    // A later try may get through: an exit status of its own.
    QTest::newRow("rate limited") << "rate-limited" << 75
                                  << QByteArray(
                                         "The results server takes no more reports from this address for now: try again in 42 "
                                         "seconds.\n");
    QTest::newRow("unavailable")
        << "unavailable" << 75
        << QByteArray("The results server did not take the report (HTTP 503, unavailable): the server's storage is "
                      "full; nothing was stored.\n");
    QTest::newRow("no results server")
        << "html" << 1
        << QByteArray("The answer from @URL@ (HTTP 200) is not a results server's: check the address (--server).\n");
    QTest::newRow("no such path")
        << "missing" << 1
        << QByteArray("The answer from @URL@ (HTTP 404) is not a results server's: check the address (--server).\n");
    // An answer's text never reaches the terminal as an escape sequence.
    QTest::newRow("escape sequence")
        << "escape" << 0
        << QByteArray(
               "The results server accepted the report as report 1: 9 fps - ?[2Jcleared. The machine ranks 1 of 1 by the median of its reports.\n");
    // Nor as a C1 control, a direction override or an invisible character.
    QTest::newRow("direction override, C1 CSI, zero-width space")
        << "direction" << 0
        << QByteArray(
               "The results server accepted the report as report 1: 9 fps - ?live ?2J ev?il. The machine ranks 1 of 1 by the median of its reports.\n");
    QTest::newRow("nobody listening") << "closed" << 75 << QByteArray("The report could not be sent to @URL@: ");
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
        const ProgramOutcome outcome = cli.run("tachyra-cli", {"--submit-report", file, "--server",
                                                               QString::fromStdString(server.url() + "/post/accepted")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.startsWith("The report '" + file.toLatin1() + "' cannot be read: "),
                 outcome.err.constData());
        QVERIFY(outcome.err.endsWith("; nothing was sent.\n"));
        QVERIFY(server.lastPost().path.empty());
    }
}

// Only a file that reads as a report goes: anything else is refused before a
// connection is made, with the reason.
void TestSubmission::onlyReportsGo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("a key") << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
                                         "-----END OPENSSH PRIVATE KEY-----\n")
                           << QByteArray("is no report: it has no \"Verification Code: \" line");
    QTest::newRow("empty") << QByteArray() << QByteArray("is no report: the file is empty");
    QTest::newRow("lines after the code") << QByteArray::fromStdString(Report) + "more\r\n"
                                          << QByteArray("is no report: lines follow its");
    // The server takes 64 KiB; 200 KB would be read whole and sent in vain.
    QTest::newRow("larger than the server takes")
        << QByteArray(200 * 1000, 'a') + "\r\nVerification Code: 0000\r\n"
        << QByteArray("cannot be read: it is larger than 65536 bytes, more than the results server takes");
    QTest::newRow("a FIFO") << QByteArray("fifo") << QByteArray("cannot be read: it is not a regular file");
}

void TestSubmission::onlyReportsGo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reason);
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const std::string file = cli.folder.file("file");
    if (bytes == "fifo")
        QCOMPARE(QProcess::execute("mkfifo", {QString::fromStdString(file)}), 0);
    else
        WriteBytes(file, bytes.toStdString());
    const ProgramOutcome outcome = cli.run(
        "tachyra-cli", {"--submit-report", "file", "--server", QString::fromStdString(server.url() + "/post/accepted")},
        {}, 20000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.startsWith("The report 'file' " + reason), outcome.err.constData());
    QVERIFY(outcome.err.endsWith("; nothing was sent.\n"));
    QVERIFY(server.lastPost().path.empty());
}

// Ctrl-C while the server keeps the program waiting ends the sending at
// once, with Ctrl-C's exit status.
void TestSubmission::interruptEndsTheSending_data()
{
    QTest::addColumn<bool>("afterARun");
    QTest::newRow("report from disk") << false;
    QTest::newRow("after a run") << true;
}

void TestSubmission::interruptEndsTheSending()
{
    QFETCH(bool, afterARun);
    SilentPort port;
    QVERIFY(port.listening());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("report.txt"), Report);
    QProcess process;
    cli.start(process, "tachyra-cli",
              afterARun ? QStringList{"--submit", "--server", port.url()}
                        : QStringList{"--submit-report", "report.txt", "--server", port.url()});
    QVERIFY(process.waitForStarted(30000));
    // Until the request is on its way: after a run, once the result line is out.
    QByteArray output;
    QDeadlineTimer ready(60000);
    while (afterARun && !output.contains(" fps - ") && !ready.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    QTest::qWait(1500);
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(QProcess::execute("kill", {"-INT", QString::number(process.processId())}), 0);
    const bool ended = process.waitForFinished(10000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the sending went on after Ctrl-C");
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after Ctrl-C";
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("Stopped"), errors.constData());
}

// The user information of the address, its user name as well as its
// password, is never shown, in no message.
void TestSubmission::passwordNeverShown_data()
{
    QTest::addColumn<QString>("server"); // @PORT@: a closed port; @URL@: the test server
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("nobody listening") << "http://someone:s3cret-word@127.0.0.1:@PORT@" << 75
                                      << QByteArray("The report could not be sent to http://127.0.0.1:");
    QTest::newRow("not a results server") << "@URL@/post/html" << 1 << QByteArray("The answer from http://127.0.0.1:");
    QTest::newRow("no web address") << "ftp://someone:s3cret-word@host/" << 2
                                    << QByteArray("'ftp://host/' is no address");
    QTest::newRow("a user name alone") << "http://someone@127.0.0.1:@PORT@" << 75
                                       << QByteArray("The report could not be sent to http://127.0.0.1:");
}

void TestSubmission::passwordNeverShown()
{
    QFETCH(QString, server);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);
    HttpTestServer http;
    QVERIFY(http.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("report.txt"), Report);
    const QString withCredentials = QString::fromStdString(http.url()).replace("http://", "http://someone:s3cret-word@");
    server.replace("@PORT@", QString::number(HttpTestServer::ClosedPort())).replace("@URL@", withCredentials);
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--submit-report", "report.txt", "--server", server}, {}, 60000);
    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.err.contains(shown), outcome.err.constData());
    for (const QByteArray& secret : {QByteArray("s3cret"), QByteArray("someone"), QByteArray("***@")})
        QVERIFY2(!outcome.err.contains(secret) && !outcome.out.contains(secret), outcome.err.constData());
}

void TestSubmission::submitAfterTheRun_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("accepted") << "accepted" << 0;
    QTest::newRow("duplicate") << "duplicate" << 0;
    QTest::newRow("rejected") << "rejected" << 1;
    QTest::newRow("rate limited") << "rate-limited" << 75;
    QTest::newRow("unavailable") << "unavailable" << 75;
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

    const ProgramOutcome outcome =
        cli.run("tachyra-cli",
                {"--submit", "--server", QString::fromStdString(server.url() + "/post/" + behaviour.toStdString())});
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
        QVERIFY2(outcome.err.contains("The results server "), outcome.err.constData());
    }
    QCOMPARE(lines.last() + "\r\n", result);
    // The report as saved, and the run's conditions beside it.
    QCOMPARE(SentPart(server.lastPost()), ReadBytes(cli.reportPath()));
    const QJsonObject conditions =
        QJsonDocument::fromJson(QByteArray::fromStdString(SentPart(server.lastPost(), "conditions"))).object();
    QCOMPARE(conditions.value("programVersion").toString().toStdString(), std::string(ProgramVersion));
    QVERIFY(conditions.contains("logicalProcessors"));
    // The clip that the run checked: the one in the program folder.
    const QByteArray clip = QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/SVT_1080p50.mkv")));
    QCOMPARE(conditions.value("clipSha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(clip, QCryptographicHash::Sha256).toHex()));
}

void TestSubmission::jsonHoldsTheSubmission_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("reportId"); // -1 for null
    QTest::addColumn<QString>("page"); // {server} for the server's address; "" for null
    QTest::newRow("accepted, with its page") << "paged" << 0 << "accepted" << 17 << "{server}/reports/17";
    QTest::newRow("accepted") << "accepted" << 0 << "accepted" << 17 << "";
    QTest::newRow("held for review") << "held" << 0 << "held" << 18 << "";
    QTest::newRow("already there") << "duplicate" << 0 << "already there" << 17 << "";
    QTest::newRow("rejected") << "rejected" << 1 << "not taken" << -1 << "";
}

// --json with --submit: the document holds what became of the report, and
// each run when it stored its result.
void TestSubmission::jsonHoldsTheSubmission()
{
    QFETCH(QString, behaviour);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    QFETCH(int, reportId);
    QFETCH(QString, page);
    HttpTestServer server;
    QVERIFY(server.started());
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const QString url = QString::fromStdString(server.url()) + "/post/" + behaviour;
    page.replace("{server}", url);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ProgramOutcome ran =
        cli.run("tachyra-cli", {"--submit", "--server", url, "--runs", "1", "--warmup", "0", "--json", "series.json"});
    QVERIFY(ran.ended);
    QCOMPARE(ran.exitCode, exitCode);
    const QJsonObject document =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadBytes(cli.folder.file("series.json")))).object();
    QVERIFY2(document.contains("submission"), ran.err.constData());
    const QJsonObject submission = document.value("submission").toObject();
    QCOMPARE(submission.value("outcome").toString(), outcome);
    if (reportId < 0)
        QVERIFY(submission.value("reportId").isNull());
    else
        QCOMPARE(submission.value("reportId").toInt(), reportId);
    if (page.isEmpty())
        QVERIFY(submission.value("page").isNull());
    else
        QCOMPARE(submission.value("page").toString(), page);
    QVERIFY(submission.value("words").toString().startsWith("The results server "));

    // The run's time stamp: ISO 8601 in UTC, to the second.
    const QString storedAt = document.value("runs").toArray().at(0).toObject().value("storedAt").toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(storedAt).hasMatch(),
             qPrintable(storedAt));
    const QDateTime stored = QDateTime::fromString(storedAt, Qt::ISODate);
    QVERIFY(stored >= before && stored <= QDateTime::currentDateTimeUtc().addSecs(1));
}

void TestSubmission::formWithinTheCap_data()
{
    QTest::addColumn<int>("shortOfTheCap"); // the report's bytes below MostSubmittedReportBytes
    QTest::addColumn<bool>("withConditions");
    QTest::newRow("a run's report") << 60000 << true;
    QTest::newRow("the form just at the cap") << -1 << true;
    QTest::newRow("the form one byte over") << -2 << false;
    QTest::newRow("a report at the cap") << 0 << false;
}

// The server takes at most MostSubmittedReportBytes for the whole body: a
// report that would take the form past it goes alone, and still goes.
void TestSubmission::formWithinTheCap()
{
    QFETCH(int, shortOfTheCap);
    QFETCH(bool, withConditions);
    HttpTestServer server;
    QVERIFY(server.started());
    const std::string conditions = R"({"priority":"real-time","logicalProcessors":8})";
    const std::string verification = "\r\nVerification Code: 0000\r\n";
    const auto reportOf = [&](std::size_t size) { return std::string(size - verification.size(), 'x') + verification; };
    const std::size_t overhead = ReportWithConditions(reportOf(1000), conditions).first.size() - 1000;
    std::size_t size = MostSubmittedReportBytes - static_cast<std::size_t>(std::max(shortOfTheCap, 0));
    if (shortOfTheCap == -1)
        size = MostSubmittedReportBytes - overhead;
    if (shortOfTheCap == -2)
        size = MostSubmittedReportBytes - overhead + 1;
    const std::string report = reportOf(size);
    const SubmitAnswer answer = SubmitReport(server.url() + "/post/accepted", report, conditions);
    QVERIFY2(answer.taken, answer.words.c_str());
    const HttpTestServer::Post post = server.lastPost();
    QVERIFY(post.body.size() <= MostSubmittedReportBytes);
    QCOMPARE(post.contentType.starts_with("multipart/form-data"), withConditions);
    QCOMPARE(SentPart(post), report);
    QCOMPARE(SentPart(post, "conditions"), withConditions ? conditions : std::string());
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
        {"--runs", "3", "--warmup", "0", "--quiet", "--submit", "--server",
         QString::fromStdString(server.url() + "/post/accepted")},
        {"FAKE_X264_FPS_LIST=20,30,25", "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs"))});
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    const std::string sent = SentPart(server.lastPost());
    QCOMPARE(sent, ReadBytes(cli.reportPath()));
    QVERIFY(sent.find("encoded 100 frames, 25 fps") != std::string::npos);
    QVERIFY(outcome.out.endsWith("The machine ranks 3 of 12 by the median of its reports.\n"));
}

// Whether a failed sending may get through later follows the kind of failure
// the upload reports: a server or network away for now, or an address that
// will fail again.
void TestSubmission::retryStatusByFailure_data()
{
    QTest::addColumn<QString>("server"); // @CLOSED@: a port nobody listens on; @URL@: the plain HTTP test server
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("cause");
    QTest::newRow("nobody listening") << "http://@CLOSED@" << 75 << QByteArray("no connection could be made to");
    QTest::newRow("host name not found") << "http://tachyra-no-such-host.invalid" << 75 << QByteArray("was not found");
    QTest::newRow("https to a plain HTTP server")
        << "https://@URL@" << 1 << QByteArray("no secure (https) connection could be set up");
}

void TestSubmission::retryStatusByFailure()
{
    QFETCH(QString, server);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, cause);
    HttpTestServer http;
    QVERIFY(http.started());
    server.replace("@CLOSED@", "127.0.0.1:" + QString::number(HttpTestServer::ClosedPort()))
        .replace("@URL@", QString::fromStdString(http.url()).remove("http://") + "/post/accepted");
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("report.txt"), Report);
    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--submit-report", "report.txt", "--server", server}, {}, 60000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.err.startsWith("The report could not be sent to ") && outcome.err.contains(cause),
             outcome.err.constData());
}

// Scripts that retry need to know the status: --help and the manual page name it.
void TestSubmission::retryStatusDocumented()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome help = cli.run("tachyra-cli", {"--help"});
    QVERIFY2(help.out.contains("75 when the report was not taken but a later try may get through"), help.out.constData());
    const QByteArray manual = QByteArray::fromStdString(ReadBytes(TACHYRA_SOURCE_DIR "/packaging/man/tachyra-cli.1.scd"));
    QVERIFY(manual.contains("*75*\n\tThe report was not taken, but a later try may get through"));
    QCOMPARE(cli::RetryLaterExitStatus, 75);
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
    QTest::newRow("report from disk and runs")
        << QStringList{"--submit-report", "r.txt", "--runs", "2"} << QByteArray("runs nothing");
    QTest::newRow("report from disk and submit")
        << QStringList{"--submit-report", "r.txt", "--submit"} << QByteArray("runs nothing");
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

void TestSubmission::conditionsKeptBesideTheReport_data()
{
    QTest::addColumn<QString>("change"); // what happens between keeping and reading
    QTest::addColumn<bool>("sent");
    QTest::newRow("the same report") << "" << true;
    QTest::newRow("the report replaced since") << "report" << false;
    QTest::newRow("the conditions file garbled") << "garbled" << false;
    QTest::newRow("the conditions file gone") << "gone" << false;
    QTest::newRow("the conditions file a folder") << "folder" << false;
}

void TestSubmission::conditionsKeptBesideTheReport()
{
    QFETCH(QString, change);
    QFETCH(bool, sent);
    TempFolder folder;
    const std::string reportPath = folder.file("Test CPU @ 3.60GHz ( 4C - 8T ).txt");
    QCOMPARE(ConditionsPathBeside(reportPath), folder.file("Test CPU @ 3.60GHz ( 4C - 8T ).conditions.json"));
    const std::string report = "Test CPU @ 3.60GHz ( 4C / 8T )\r\n \r\nx264 0.164\r\nVerification Code: 0000\r\n";
    const std::string conditions = R"({"clock":{"mhz":3600},"priority":"normal"})";
    WriteBytes(reportPath, report);
    QVERIFY(KeepConditionsBeside(reportPath, report, conditions));
    // No JSON object, nothing kept.
    QVERIFY(!KeepConditionsBeside(folder.file("other.txt"), report, "not json"));

    const std::string kept = ConditionsPathBeside(reportPath);
    if (change == "report")
        WriteBytes(reportPath, "Other " + report);
    else if (change == "garbled")
        WriteBytes(kept, "{\"report_sha256\": ");
    else if (change == "gone")
        std::filesystem::remove(kept);
    else if (change == "folder") {
        std::filesystem::remove(kept);
        std::filesystem::create_directory(kept);
    }
    const ReportToSend read = ReadReportToSend(reportPath);
    QCOMPARE(read.notSent, std::string());
    if (sent)
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(read.conditions)),
                 QJsonDocument::fromJson(QByteArray::fromStdString(conditions)));
    else
        QCOMPARE(read.conditions, std::string());
}

QTEST_GUILESS_MAIN(TestSubmission)
#include "TestSubmission.moc"
