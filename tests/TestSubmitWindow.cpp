// Submit in the real main window, offscreen, against the HTTP test server: a
// finished run's report sent with its conditions and each answer told in
// words (below the log, with the report's page as a link, and in the log), a
// report file from disk, a file that is no report, a sending that is stopped,
// and the closing lines that say where Submit sends. With
// TACHYRA_SCREENSHOTS=FOLDER each state is also saved there as a picture of
// the window (run it under xvfb-run with QT_QPA_PLATFORM=xcb to see it as a
// user does).
#include "app/Unit1.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "results/ResultFiles.h"
#include "results/Submission.h"
#include "support/HttpTestServer.h"
#include "support/ProgramWindows.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest/QtTest>

#include <QMenu>

#include <algorithm>

using namespace tachyra;
using namespace tachyra::test;

namespace {

constexpr int RunTimeout = 60000;

const std::string ReportName = "Intel Core i7-4790K @ 4GHz ( 4C - 8T ).txt";

std::vector<std::string> Lines(const LogView& memo)
{
    std::vector<std::string> lines;
    for (int i = 0; i < memo.count(); ++i)
        lines.push_back(memo.line(i));
    return lines;
}

bool HasLine(const LogView& memo, const std::string& line)
{
    const std::vector<std::string> lines = Lines(memo);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The log's lines, for a failure's message.
std::string Joined(const LogView& memo)
{
    std::string text;
    for (const std::string& line : Lines(memo))
        text += "\n  " + line;
    return text;
}

// The log view folds long lines: the last `words.size()` characters of its
// lines put back together.
bool LogEndsWith(const LogView& memo, const std::string& words)
{
    std::string tail;
    for (int i = memo.count() - 1; i >= 0 && tail.size() < words.size(); --i)
        tail = memo.line(i) + tail;
    return tail.ends_with(words) && tail.size() - words.size() < 200;
}

// A report as a run would save it; the test server does not check it.
const std::string DiskReport = "Test CPU @ 3.60GHz ( 4C / 8T )\r\n \r\nx264 0.164\r\nVerification Code: 0000\r\n";

} // namespace

class TestSubmitWindow : public ProgramWindowsTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void submitAfterARun_data();
    void submitAfterARun();
    void submitAFileFromDisk();
    void afterARestartThisRunGoesWithItsConditions();
    void fileThatIsNoReportIsNotSent();
    void sendingCanBeStopped();
    void noServerNoSubmit();

private:
    // Starts the window with the server at `url`, runs to the result.
    void RunToTheResult(const std::string& url);
    // Clicks Submit and waits for the answer.
    void SubmitAndWait();
    void screenshot(const QString& name);

    TempFolder noSettings_;
};

void TestSubmitWindow::initTestCase()
{
    UnsetProxyVariables();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(noSettings_.path()));
    qunsetenv("TACHYRA_SERVER");
    for (const char* name : {"FAKE_X264_HANG", "FAKE_X264_FPS", "FAKE_X264_FPS_LIST", "FAKE_X264_NO_SUMMARY"})
        qunsetenv(name);
}

void TestSubmitWindow::init() { openProgramFolder(); }

void TestSubmitWindow::cleanup() { closeProgramFolder(); }

void TestSubmitWindow::screenshot(const QString& name)
{
    const QByteArray folder = qgetenv("TACHYRA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(100);
    QVERIFY(form1_->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png"));
}

void TestSubmitWindow::RunToTheResult(const std::string& url)
{
    QVERIFY(startWindows(url));
    QVERIFY(form1_->SubmitButton.isVisible());
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    // Nothing is sent while the encoder runs.
    QVERIFY(!form1_->SubmitButton.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), RunTimeout);
    QVERIFY(form1_->SubmitButton.isEnabled());
    QCOMPARE(boxes_, std::vector<std::string>{});
}

void TestSubmitWindow::SubmitAndWait()
{
    QTest::mouseClick(&form1_->SubmitButton, Qt::LeftButton, {}, QPoint(10, 12));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->submitting(), 30000);
    QVERIFY(form1_->submitAnswer().has_value());
    QCOMPARE(form1_->SubmitButton.text(), QStringLiteral("Submit"));
}

void TestSubmitWindow::submitAfterARun_data()
{
    QTest::addColumn<QString>("path"); // the server's address below the test server's
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("words"); // {server} for the server's address
    QTest::addColumn<QString>("page");  // "" for none

    const QString placement =
        "as report 17: 23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T ). The machine ranks 3 of 12 by the median of its reports.";
    QTest::newRow("accepted, with its page")
        << "/post/paged" << true
        << "The results server accepted the report " + placement + " Its page: {server}/reports/17"
        << "{server}/reports/17";
    QTest::newRow("accepted") << "/post/accepted" << true << "The results server accepted the report " + placement << "";
    QTest::newRow("held for review")
        << "/post/held" << true
        << "The results server took the report as report 18 and holds it for review (far faster than this machine's "
           "other reports): it is in the table once a moderator has looked at it."
        << "";
    QTest::newRow("already there") << "/post/duplicate" << true
                                   << "The results server has this report already " + placement << "";
    QTest::newRow("rejected")
        << "/post/rejected" << false
        << "The results server rejected the report: edited (the machine label differs from the one the code was made for)."
        << "";
    QTest::newRow("could not reach the server")
        << "closed" << false
        << "The report could not be sent to {server}/reports: no connection could be made to 127.0.0.1 port"
        << "";
}

void TestSubmitWindow::submitAfterARun()
{
    QFETCH(QString, path);
    QFETCH(bool, taken);
    QFETCH(QString, words);
    QFETCH(QString, page);
    HttpTestServer server;
    QVERIFY(server.started());
    const QString url = path == "closed" ? "http://127.0.0.1:" + QString::number(HttpTestServer::ClosedPort())
                                         : QString::fromStdString(server.url()) + path;
    words.replace("{server}", url);
    page.replace("{server}", url);

    RunToTheResult(url.toStdString());
    // The closing lines say where Submit sends the report, in place of the address.
    QVERIFY(HasLine(form1_->memo1(), "Submit sends it to " + url.toStdString() + "."));
    QVERIFY(!HasLine(form1_->memo1(), std::string(SubmissionAddress)));
    QVERIFY2(HasLine(form1_->memo1(), "\"" + ReportName + "\" please send to:"), Joined(form1_->memo1()).c_str());
    const std::string report = ReadBytes(folder_->file(ReportName));
    QVERIFY(!report.empty());
    screenshot("submit-after-run");

    SubmitAndWait();
    const SubmitAnswer& answer = *form1_->submitAnswer();
    QCOMPARE(answer.taken, taken);
    if (path == "closed") {
        QVERIFY2(QString::fromStdString(answer.words).startsWith(words), answer.words.c_str());
    } else {
        QCOMPARE(QString::fromStdString(answer.words), words);
        // The report as the run saved it, beside the run's conditions.
        const HttpTestServer::Post post = server.lastPost();
        QCOMPARE(QString::fromStdString(post.path), QUrl(url).path() + "/reports");
        QVERIFY2(post.contentType.starts_with("multipart/form-data; boundary="), post.contentType.c_str());
        QVERIFY(post.body.find(report) != std::string::npos);
        QVERIFY(post.body.find("name=\"conditions\"") != std::string::npos);
        QVERIFY(post.body.find("\"priority\"") != std::string::npos);
    }
    QCOMPARE(QString::fromStdString(answer.page), page);
    // The answer in the log, in full, and below it, with the page as a link.
    QVERIFY2(LogEndsWith(form1_->memo1(), answer.words), Joined(form1_->memo1()).c_str());
    QCOMPARE(form1_->StatusLine.toolTip(), QString::fromStdString(answer.words));
    const QString status = form1_->StatusLine.text();
    QVERIFY2(status.startsWith(words.left(40).toHtmlEscaped()), qPrintable(status));
    if (page.isEmpty())
        QVERIFY(!status.contains("<a "));
    else
        QVERIFY2(status.contains("<a href=\"" + page + "\">Open its page</a>"), qPrintable(status));
    QVERIFY(form1_->StatusLine.openExternalLinks());
    screenshot("submit-" + QString(QTest::currentDataTag()).replace(' ', '-').replace(",", ""));
    // The run's report can go again.
    QVERIFY(form1_->SubmitButton.isEnabled());
}

void TestSubmitWindow::submitAFileFromDisk()
{
    HttpTestServer server;
    QVERIFY(server.started());
    const std::string url = server.url() + "/post/accepted";
    QVERIFY(startWindows(url));
    // Before any run: Submit is there, for a report file.
    QVERIFY(form1_->SubmitButton.isVisible());
    QVERIFY(form1_->SubmitButton.isEnabled());
    TempFolder elsewhere;
    WriteBytes(elsewhere.file("old run.txt"), DiskReport);

    form1_->submitReportFile(elsewhere.file("old run.txt"));
    QVERIFY(form1_->submitting());
    QCOMPARE(form1_->SubmitButton.text(), QStringLiteral("Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->submitting(), 30000);
    QVERIFY(form1_->submitAnswer()->taken);
    // A file is sent as it is, without conditions: they are not known here.
    const HttpTestServer::Post post = server.lastPost();
    QCOMPARE(post.body, DiskReport);
    QCOMPARE(post.contentType, std::string("text/plain"));
    QVERIFY2(LogEndsWith(form1_->memo1(), "The results server accepted the report as report 17: 23.9 fps - Test CPU @ "
                                          "3.60GHz ( 4C / 8T ). The machine ranks 3 of 12 by the median of its reports."),
             Joined(form1_->memo1()).c_str());
    screenshot("submit-file-from-disk");
}

void TestSubmitWindow::afterARestartThisRunGoesWithItsConditions()
{
    HttpTestServer server;
    QVERIFY(server.started());
    const std::string url = server.url() + "/post/accepted";
    RunToTheResult(url);
    const std::string report = ReadBytes(folder_->file(ReportName));
    QVERIFY(!report.empty());
    // The run's conditions are kept beside its report.
    QVERIFY(FileExists(folder_->file(ConditionsPathBeside(ReportName))));

    // Started again: Submit still has this run's report, and sends it with its conditions.
    QVERIFY(startWindows(url));
    QVERIFY(form1_->SubmitButton.isEnabled());
    QVERIFY(form1_->SubmitButton.menu()->actions()[0]->isEnabled());
    SubmitAndWait();
    QVERIFY(form1_->submitAnswer()->taken);
    HttpTestServer::Post post = server.lastPost();
    QVERIFY2(post.contentType.starts_with("multipart/form-data; boundary="), post.contentType.c_str());
    QVERIFY(post.body.find(report) != std::string::npos);
    QVERIFY(post.body.find("name=\"conditions\"") != std::string::npos);
    QVERIFY(post.body.find("\"priority\"") != std::string::npos);

    // The report picked from disk goes with them too.
    form1_->submitReportFile(folder_->file(ReportName));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->submitting(), 30000);
    post = server.lastPost();
    QVERIFY2(post.contentType.starts_with("multipart/form-data; boundary="), post.contentType.c_str());
    QVERIFY(post.body.find("name=\"conditions\"") != std::string::npos);

    // A report that is no longer the one they were kept for goes alone.
    std::string other = report;
    other.insert(0, "x");
    WriteBytes(folder_->file(ReportName), other);
    form1_->submitReportFile(folder_->file(ReportName));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->submitting(), 30000);
    QCOMPARE(server.lastPost().contentType, std::string("text/plain"));
    QCOMPARE(server.lastPost().body, other);
}

void TestSubmitWindow::fileThatIsNoReportIsNotSent()
{
    HttpTestServer server;
    QVERIFY(server.started());
    QVERIFY(startWindows(server.url() + "/post/accepted"));
    TempFolder elsewhere;
    WriteBytes(elsewhere.file("notes.txt"), "just some notes\r\n");

    form1_->submitReportFile(elsewhere.file("notes.txt"));
    QVERIFY(!form1_->submitting());
    const std::string words = "The report \"" + elsewhere.file("notes.txt") +
                              "\" is no report: it has no \"Verification Code: \" line, which a report ends with; "
                              "nothing was sent.";
    QVERIFY2(LogEndsWith(form1_->memo1(), words), Joined(form1_->memo1()).c_str());
    QCOMPARE(form1_->StatusLine.toolTip(), QString::fromStdString(words));
    QCOMPARE(server.lastPost().path, std::string());
    screenshot("submit-no-report");
}

void TestSubmitWindow::sendingCanBeStopped()
{
    HttpTestServer server;
    QVERIFY(server.started());
    // The server reads the report and never answers.
    QVERIFY(startWindows(server.url() + "/post/silent"));
    TempFolder elsewhere;
    WriteBytes(elsewhere.file("report.txt"), DiskReport);
    form1_->submitReportFile(elsewhere.file("report.txt"));
    QVERIFY2(form1_->submitting(), qPrintable(form1_->StatusLine.toolTip()));
    // The window goes on meanwhile: a second of its events while the server keeps silent.
    QTest::qWait(1000);
    QVERIFY(form1_->submitting());
    QCOMPARE(form1_->SubmitButton.text(), QStringLiteral("Stop"));
    QVERIFY(form1_->StatusLine.text().startsWith("Sending the report to "));
    screenshot("submit-sending");

    QTest::mouseClick(&form1_->SubmitButton, Qt::LeftButton, {}, QPoint(10, 12));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->submitting(), 10000);
    QVERIFY(!form1_->submitAnswer()->taken);
    QCOMPARE(form1_->submitAnswer()->words, std::string("The sending of the report was stopped."));
    QCOMPARE(form1_->SubmitButton.text(), QStringLiteral("Submit"));
}

void TestSubmitWindow::noServerNoSubmit()
{
    QVERIFY(startWindows(""));
    QVERIFY(!form1_->SubmitButton.isVisible());
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), RunTimeout);
    // Without a server the closing lines keep the address.
    QVERIFY(HasLine(form1_->memo1(), std::string(SubmissionAddress)));
    QVERIFY(!form1_->SubmitButton.isVisible());
}

QTEST_MAIN(TestSubmitWindow)
#include "TestSubmitWindow.moc"
