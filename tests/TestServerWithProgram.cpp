// The desktop program against a real tachyra-server, offscreen: its own
// download at start fetches the server's table, a finished run's report is
// accepted, and Compare draws the submitted result beside the other machines,
// the fastest on top and scaled by it, also when 9.x, 10.x and 100.x mix.
#include "support/ProgramWindows.h"
#include "support/ScopedEnvironment.h"
#include "support/SealedReports.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "common/ProgramValues.h"
#include "platform/files/FileSystem.h"
#include "results/ResultFiles.h"
#include "ui/MessageBox.h"

#include <QtTest/QtTest>

#include <QJsonObject>

#include <memory>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// Where a text first stands among the document's lines; -1 when nowhere.
int LineOf(const HtmlLines& document, const std::string& text)
{
    const std::vector<std::string>& lines = document.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

} // namespace

class TestServerWithProgram : public ProgramWindowsTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void compareDrawsTheSubmittedResult();

private:
    void StartWindowAndWaitForTheDownload(const std::string& url);
};

void TestServerWithProgram::init()
{
    UnsetProxyVariables();
    openProgramFolder();
}

void TestServerWithProgram::cleanup()
{
    closeProgramFolder();
    qunsetenv("FAKE_X264_FPS");
}

void TestServerWithProgram::StartWindowAndWaitForTheDownload(const std::string& url)
{
    QVERIFY(startWindows(url));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread2.running(), 20000);
}

void TestServerWithProgram::compareDrawsTheSubmittedResult()
{
    ServerProcess server;
    QVERIFY(server.started());
    QCOMPARE(Http(server.port(), "POST", "/reports", SealedReport("Other Machine @ 3GHz ( 8C / 16T )", "100.04")).status,
             201);
    QCOMPARE(Http(server.port(), "POST", "/reports", SealedReport("Older Machine @ 2GHz ( 2C / 4T )", "9.51")).status,
             201);

    // A run with the fake encoder; its report goes to the server.
    StartWindowAndWaitForTheDownload(server.url());
    QVERIFY(FileExists(folder_->file("x264/Results.update")) || FileExists(folder_->file("x264/Results.txt")));
    qputenv("FAKE_X264_FPS", "23.87");
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), 60000);
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());
    const QByteArray report = QByteArray::fromStdString(ReadBytes(folder_->file(ReportFileName(SystemLabel))));
    const HttpReply accepted = Http(server.port(), "POST", "/reports", report);
    QCOMPARE(accepted.status, 201);
    const QJsonObject answer = JsonOf(accepted);
    QCOMPARE(answer.value("rank").toInt(), 2);
    QCOMPARE(answer.value("result").toString().toStdString(), "23.9 fps - " + SystemLabel);

    // The next start downloads the table with it; Compare draws it.
    StartWindowAndWaitForTheDownload(server.url());
    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());
    QCOMPARE(form1_->PageControl1.currentIndex(), 1);
    const HtmlLines& table = form1_->embeddedWB1();
    const int top = LineOf(table, "Other Machine @ 3GHz ( 8C / 16T )");
    const int own = LineOf(table, SystemLabel + "<span class=\"style14\"> 1 report, ");
    const int older = LineOf(table, "Older Machine @ 2GHz ( 2C / 4T )");
    QVERIFY(top >= 0 && own > top && older > own);
    // The fastest scales the chart: a full bar for it, 23.9 / 100 of it for this machine.
    QCOMPARE(QString::fromStdString(table.lines()[top + 3]),
             QStringLiteral(
                 "<td width=\"600\" align=\"right\" bgcolor=\"#53BBFF\"><span class=\"style16\">100.0</span></td>"));
    // The server's rates sort as text with zeros in front; the chart shows
    // them without, and this machine's row in its own colour, marked, in sight.
    QCOMPARE(QString::fromStdString(table.lines()[own + 3]),
             QStringLiteral(
                 "<td width=\"136\" align=\"right\" bgcolor=\"#FF529E\"><span class=\"style16\">23.9</span></td>"));
    QVERIFY(table.lines()[own].find("this machine") != std::string::npos);
    QCOMPARE(table.focusTable(), 1);
    QVERIFY(table.lines()[older + 3].find(">9.5</span>") != std::string::npos);
    // This machine's own bar, and both views show what was drawn.
    QVERIFY(LineOf(form1_->embeddedWB2(), "<span class=\"style16\">23.9</span>") >= 0);
    QTRY_VERIFY(form1_->EmbeddedWB2.toPlainText().contains(QString::fromStdString(SystemLabel)));
    QTRY_VERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("Other Machine")));
}

QTEST_MAIN(TestServerWithProgram)
#include "TestServerWithProgram.moc"
