// The Results page and the window's layout, offscreen, against the HTTP test
// server: which server the download used and where that came from, the
// download's state and cause of failure, the table on disk with its date,
// this machine's row in sight in a long table, the search box, and the
// controls' places. With TACHYRA_SCREENSHOTS=FOLDER each state is also saved
// there as a picture of the window (run it under xvfb-run with
// QT_QPA_PLATFORM=xcb to see it as a user does).
#include "app/Unit1.h"
#include "common/ProgramValues.h"
#include "platform/files/FileSystem.h"
#include "results/ResultFiles.h"
#include "results/ServerChoice.h"
#include "results/TableDate.h"
#include "support/HttpTestServer.h"
#include "support/ProgramWindows.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextFrame>
#include <QtTest/QtTest>

#include <chrono>
#include <filesystem>

using namespace tachyra;
using namespace tachyra::test;
namespace fs = std::filesystem;

namespace {

constexpr int DownloadTimeout = 20000;

// A table of `rows` machines (3,000 at most), fastest first and with the
// server's zeros in front of the rates, with this machine's label at row
// `ownRow` (-1: not in it). Row i has the rate 300 - i / 10.
std::string Table(int rows, int ownRow)
{
    std::string table;
    for (int i = 0; i < rows; ++i) {
        char rate[16];
        std::snprintf(rate, sizeof rate, "%05.1f", 300.0 - i * 0.1);
        const std::string label = i == ownRow ? SystemLabel
                                              : "Machine " + std::to_string(10000 + i) + " CPU @ 3.00GHz ( 8C / 16T )";
        table += std::string(rate) + " fps - " + label + " 1 report, x264 0.164, 2026-01-0" +
                 std::to_string(1 + i % 9) + "\r\n";
    }
    return table;
}

} // namespace

class TestComparePage : public ProgramWindowsTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverOfEachSourceFetchesTheTable_data();
    void serverOfEachSourceFetchesTheTable();
    void downloadingSaysSo();
    void failureShowsItsCause_data();
    void failureShowsItsCause();
    void staleTableShownWithItsDate();
    void garbledTableOnDiskSaysSo_data();
    void garbledTableOnDiskSaysSo();
    void longTableOpensAtThisMachine();
    void searchFindsAMachineByName();
    void controlsKeepTheirPlaces();
    void afterARunTheResultShowsLarge();

private:
    bool startWith(const ServerChoice& server);
    void clickCompare();
    // Saves the window as FOLDER/NAME.png when TACHYRA_SCREENSHOTS names a folder.
    void screenshot(const QString& name);

    TempFolder noSettings_;
};

void TestComparePage::initTestCase()
{
    UnsetProxyVariables();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(noSettings_.path()));
    qunsetenv("TACHYRA_SERVER");
}

void TestComparePage::init() { openProgramFolder(); }

void TestComparePage::cleanup()
{
    closeProgramFolder();
    qunsetenv("FAKE_X264_FPS");
}

bool TestComparePage::startWith(const ServerChoice& server)
{
    if (!startWindows(""))
        return false;
    // A second start with the options wanted; startWindows' own has no download.
    form1_->close();
    form1_.reset();
    form2_.reset();
    ui_ = std::make_unique<QtUiThread>();
    SetUi(ui_.get());
    Form1Options options;
    options.server = server;
    options.probeInputs = FakeProbe();
    options.is64BitOs = [] { return true; };
    form1_ = std::make_unique<TForm1>(options);
    form2_ = std::make_unique<TForm2>();
    form1_->setSplash(form2_.get());
    return QTest::qWaitFor([this] { return form1_->isVisible(); }, 10000);
}

void TestComparePage::clickCompare()
{
    if (form1_->Button2.text() != QStringLiteral("Compare"))
        QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QCOMPARE(form1_->PageControl1.currentIndex(), 1);
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Info"));
    // The views take their documents on the next turn of the event loop.
    QTest::qWait(50);
}

void TestComparePage::screenshot(const QString& name)
{
    const QByteArray folder = qgetenv("TACHYRA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(100);
    QVERIFY(form1_->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png"));
}

void TestComparePage::serverOfEachSourceFetchesTheTable_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("--server") << "--server";
    QTest::newRow("TACHYRA_SERVER") << "TACHYRA_SERVER";
    QTest::newRow("the settings file") << "the settings file";
}

void TestComparePage::serverOfEachSourceFetchesTheTable()
{
    QFETCH(QString, source);
    TempFolder served;
    WriteBytes(served.file("Results.txt"), Table(3, -1));
    WriteBytes(served.file("Readme.txt"), "News from the server\r\n");
    HttpTestServer server(served.path());
    QVERIFY(server.started());
    // The other sources name a server that is not there: the one chosen must be the one used.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort());
    TempFolder config;
    fs::create_directories(config.file("tachyra"));
    const std::string settings = config.file("tachyra/tachyra.conf");
    WriteBytes(settings, "server = " + (source == "the settings file" ? server.url() : nowhere) + "\n");
    ScopedEnvironment env(
        {"XDG_CONFIG_HOME=" + config.path(), "TACHYRA_SERVER=" + (source == "TACHYRA_SERVER" ? server.url()
                                                                  : source == "--server"     ? nowhere
                                                                                             : std::string())});
    const ServerChoice choice = ChooseServerHere(source == "--server" ? server.url() : std::string());

    QVERIFY(startWith(choice));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread2.running(), DownloadTimeout);
    QVERIFY2(FileExists(folder_->file("x264/Results.update")), qPrintable(form1_->StatusLine.text()));
    QCOMPARE(ReadBytes(folder_->file("x264/Readme.txt")), std::string("News from the server\r\n"));
    const QString from = source == "the settings file" ? "the settings file " + QString::fromStdString(settings) : source;
    QCOMPARE(form1_->StatusLine.text(), "Results server: " + QString::fromStdString(server.url()) + " (from " + from +
                                            ") - results table fetched.");
    QVERIFY(form1_->StatusLine.isVisible());

    clickCompare();
    const QString shortFrom = source == "the settings file" ? source : from;
    QVERIFY2(form1_->TableNotice.text().startsWith("Results table of " + QString::fromStdString(server.url()) +
                                                   " (from " + shortFrom + "), fetched "),
             qPrintable(form1_->TableNotice.text()));
    QVERIFY(form1_->TableNotice.isVisible());
    QTRY_VERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("Machine 10000")));
}

void TestComparePage::downloadingSaysSo()
{
    HttpTestServer server;
    QVERIFY(server.started());
    ServerChoice choice;
    choice.url = server.url() + "/test/never";
    choice.source = ServerSource::Environment;
    QVERIFY(startWith(choice));
    QVERIFY(form1_->JvThread2.running());
    QVERIFY(
        form1_->StatusLine.text().endsWith(QStringLiteral("(from TACHYRA_SERVER) - downloading the results table ...")));
    clickCompare();
    QCOMPARE(form1_->TableNotice.text(),
             "Downloading the results table from " + QString::fromStdString(choice.url) + " (from TACHYRA_SERVER) ...");
    QTRY_VERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("The table is being downloaded")));
    screenshot("compare-while-downloading");
    // Closing stops the download at once.
    const auto start = std::chrono::steady_clock::now();
    form1_->close();
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
}

void TestComparePage::failureShowsItsCause_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("cause");
    QTest::newRow("refused") << QString("http://127.0.0.1:%1").arg(HttpTestServer::ClosedPort())
                             << QString("the connection was refused (is a results server running there?)");
    QTest::newRow("could not resolve") << "http://results.tachyra.invalid"
                                       << "the name results.tachyra.invalid is not known (could not resolve it";
    QTest::newRow("refused content") << "html"
                                     << "the answer is no results table (refused content";
    QTest::newRow("HTTP status") << "404"
                                 << "the server answered HTTP 404";
}

void TestComparePage::failureShowsItsCause()
{
    QFETCH(QString, url);
    QFETCH(QString, cause);
    // A server that answers, but not with a table: a web page where the
    // table should be, or nothing there at all.
    TempFolder served;
    fs::create_directories(served.file("html"));
    WriteBytes(served.file("html/Results.txt"), "<!DOCTYPE html><html><body>Not found</body></html>\r\n");
    HttpTestServer server(served.path());
    QVERIFY(server.started());
    std::string address = url.toStdString();
    if (url == "html")
        address = server.url() + "/html";
    if (url == "404")
        address = server.url() + "/no-such-folder";
    const ServerChoice choice = ChooseServerHere(address);
    QCOMPARE(choice.source, ServerSource::CommandLine);
    QVERIFY(startWith(choice));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread2.running(), DownloadTimeout);
    // The status line below the log says it too (in full in its tool tip).
    QVERIFY2(form1_->StatusLine.toolTip().contains(cause), qPrintable(form1_->StatusLine.toolTip()));

    clickCompare();
    const QString notice = form1_->TableNotice.text();
    QVERIFY2(notice.startsWith("The results table could not be fetched from " + QString::fromStdString(address) +
                               " (from --server): " + cause),
             qPrintable(notice));
    // Nothing on disk: the page says so, and the chart's place how to get a table.
    QVERIFY2(notice.endsWith(QStringLiteral("There is no table on disk.")), qPrintable(notice));
    QVERIFY(form1_->TableNotice.isVisible());
    QTRY_VERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("DataBase not available")));
    QVERIFY(form1_->EmbeddedWB1.toPlainText().contains(
        QStringLiteral("tachyra --server URL, the environment variable TACHYRA_SERVER=URL, or a line \"server = URL\" in ") +
        QString::fromStdString(noSettings_.path()) + "/tachyra/tachyra.conf."));
    QTRY_VERIFY(form1_->EmbeddedWB2.toPlainText().contains(QString::fromStdString(SystemLabel)));
    if (QTest::currentDataTag() == QLatin1String("refused"))
        screenshot("compare-without-table");
}

void TestComparePage::staleTableShownWithItsDate()
{
    WriteBytes(folder_->file("x264/Results.txt"), Table(5, -1));
    fs::last_write_time(folder_->file("x264/Results.txt"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
    const std::optional<std::string> date = FileDate(folder_->file("x264/Results.txt"));
    QVERIFY(date);
    ServerChoice choice;
    choice.url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort());
    choice.source = ServerSource::SettingsFile;
    choice.settingsPath = "/home/someone/.config/tachyra/tachyra.conf";
    QVERIFY(startWith(choice));
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread2.running(), DownloadTimeout);

    clickCompare();
    const QString notice = form1_->TableNotice.text();
    QVERIFY2(notice.endsWith("?). Shown: the table on disk from " + QString::fromStdString(*date) + "."),
             qPrintable(notice));
    QVERIFY(notice.contains(QStringLiteral("(from the settings file): ")));
    QVERIFY(form1_->StatusLine.toolTip().contains(
        QStringLiteral("(from the settings file /home/someone/.config/tachyra/tachyra.conf)")));
    QTRY_VERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("Machine 10004")));
    screenshot("compare-stale-table");
}

void TestComparePage::garbledTableOnDiskSaysSo_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("boxShown");
    // The top row fails first: the chart keeps its first page.
    QTest::newRow("a top row without a frame rate")
        << QByteArray("12.5 fps - A (1P 4C/8T)\r\n\xff\xfe garbage\r\n") << "it is garbled" << true;
    QTest::newRow("an empty line") << QByteArray("12.5 fps - A (1P 4C/8T)\r\n\r\n9.5 fps - B (1P 2C/4T)\r\n")
                                   << "it is garbled" << true;
    QTest::newRow("a row too long to draw") << "12.5 fps - A (1P 4C/8T) " + QByteArray(2000, 'r') + "\r\n"
                                            << "a row of it has more than 512 bytes" << true;
    QTest::newRow("a good table") << QByteArray::fromStdString(Table(3, -1)) << QString() << false;
}

// A table on disk that Compare cannot draw: the notice says so, never that
// the table on disk is shown.
void TestComparePage::garbledTableOnDiskSaysSo()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, why);
    QFETCH(bool, boxShown);
    WriteBytes(folder_->file("x264/Results.txt"), table.toStdString());
    const std::optional<std::string> date = FileDate(folder_->file("x264/Results.txt"));
    QVERIFY(date);
    // With a server that cannot be reached, and with none at all.
    for (const bool withServer : {true, false}) {
        ServerChoice choice;
        if (withServer)
            choice.url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort());
        QVERIFY(startWith(choice));
        QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread2.running(), DownloadTimeout);
        boxes_.clear();

        // A table over the caps leaves the page as it was (the error box says why).
        QCOMPARE(form1_->Button2.text(), QStringLiteral("Compare"));
        QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
        QTest::qWait(50);
        const QString notice = form1_->TableNotice.text();
        QCOMPARE(!boxes_.empty(), boxShown);
        if (why.isEmpty()) {
            QVERIFY2(notice.endsWith("Shown: the table on disk from " + QString::fromStdString(*date) + "."),
                     qPrintable(notice));
            continue;
        }
        QVERIFY2(!notice.contains(QStringLiteral("Shown:")), qPrintable(notice));
        QVERIFY2(notice.contains("the table on disk from " + QString::fromStdString(*date) + " cannot be shown: " + why,
                                 Qt::CaseInsensitive),
                 qPrintable(notice));
    }
}

void TestComparePage::longTableOpensAtThisMachine()
{
    QVERIFY(startWith({}));
    WriteBytes(folder_->file("x264/Result.txt"), "165.3 fps - " + SystemLabel + "\r\n");
    WriteBytes(folder_->file("x264/Results.txt"), Table(3000, 1500));
    clickCompare();
    QCOMPARE(form1_->embeddedWB1().focusTable(), 1500);
    HtmlViewWidget& chart = form1_->EmbeddedWB1;
    // This machine's caption lies within the view, a third of the way down.
    QTRY_VERIFY(chart.verticalScrollBar()->value() > 0);
    const int top = chart.focusTop();
    const int value = chart.verticalScrollBar()->value();
    QVERIFY2(
        top >= value && top < value + chart.viewport()->height(),
        qPrintable(
            QString("caption at %1, view from %2 to %3").arg(top).arg(value).arg(value + chart.viewport()->height())));
    QVERIFY(chart.toPlainText().contains(QStringLiteral("this machine")));
    // The numbers as a reader writes them.
    QVERIFY(chart.toPlainText().contains(QStringLiteral("150.0")));
    QVERIFY(chart.toPlainText().contains(QStringLiteral("30.1")));
    QVERIFY(!chart.toPlainText().contains(QStringLiteral("030.1")));
    screenshot("compare-3000-rows-own-machine");

    // Scrolled to the end, the last row lies whole within the view.
    chart.verticalScrollBar()->setValue(chart.verticalScrollBar()->maximum());
    const QList<QTextFrame*> frames = chart.document()->rootFrame()->childFrames();
    QVERIFY(!frames.isEmpty());
    const QRectF last = chart.document()->documentLayout()->frameBoundingRect(frames.back());
    const int end = chart.verticalScrollBar()->value() + chart.viewport()->height();
    QVERIFY2(last.bottom() <= end,
             qPrintable(QString("last row ends at %1, the view at %2").arg(last.bottom()).arg(end)));
    screenshot("compare-3000-rows-end");
}

void TestComparePage::searchFindsAMachineByName()
{
    QVERIFY(startWith({}));
    WriteBytes(folder_->file("x264/Results.txt"), Table(3000, 10));
    clickCompare();
    HtmlViewWidget& chart = form1_->EmbeddedWB1;
    QCOMPARE(form1_->embeddedWB1().focusTable(), 10);

    QTest::keyClicks(&form1_->MachineSearch, "machine 12345");
    QCOMPARE(form1_->embeddedWB1().focusTable(), 2345);
    QTRY_VERIFY(chart.verticalScrollBar()->value() > 0);
    const int value = chart.verticalScrollBar()->value();
    QVERIFY(chart.focusTop() >= value && chart.focusTop() < value + chart.viewport()->height());
    screenshot("compare-search");

    // Enter goes on to the next one with that name, and round from the top.
    form1_->MachineSearch.clear();
    QTest::keyClicks(&form1_->MachineSearch, "Machine 1299");
    QCOMPARE(form1_->embeddedWB1().focusTable(), 2990);
    QTest::keyClick(&form1_->MachineSearch, Qt::Key_Return);
    QCOMPARE(form1_->embeddedWB1().focusTable(), 2991);
    // No such machine: the box says so, the view stays.
    QTest::keyClicks(&form1_->MachineSearch, "x");
    QCOMPARE(form1_->embeddedWB1().focusTable(), 2991);
    QVERIFY(form1_->MachineSearch.styleSheet().contains(QStringLiteral("background")));
}

void TestComparePage::controlsKeepTheirPlaces()
{
    QVERIFY(startWith({}));
    TForm1& form = *form1_;
    QCOMPARE(form.size(), QSize(665, 562));
    QCOMPARE(form.Image1.geometry(), QRect(0, 0, 758, 86));
    QCOMPARE(form.Image2.geometry(), QRect(0, 504, 665, 57));
    QCOMPARE(form.Button1.geometry(), QRect(574, 520, 75, 25));
    QCOMPARE(form.Button2.geometry(), QRect(480, 520, 75, 25));
    QCOMPARE(form.PageControl1.geometry(), QRect(0, 88, 665, 409));
    QCOMPARE(form.Memo1.geometry(), QRect(8, 0, 641, 393));
    QCOMPARE(form.EmbeddedWB2.geometry(), QRect(24, 16, 609, 49));
    QCOMPARE(form.Image3.geometry(), QRect(24, 312, 610, 68));

    // The table chart ends where the discussion panel begins: no row under it.
    QVERIFY(!form.EmbeddedWB1.geometry().intersects(form.Image3.geometry()));
    QCOMPARE(form.EmbeddedWB1.geometry().bottom() + 1, form.Image3.geometry().top());
    // The new controls lie on their pages, within them, over nothing else.
    for (QWidget* page : {&form.TabSheet1, &form.TabSheet2}) {
        const QList<QWidget*> children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* a : children) {
            QVERIFY2(QRect(0, 0, 665, 409).contains(a->geometry()), qPrintable(a->objectName()));
            for (QWidget* b : children)
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " over " + b->objectName()));
        }
    }
    QCOMPARE(form.StatusLine.parentWidget(), &form.TabSheet1);
    QCOMPARE(form.TableNotice.parentWidget(), &form.TabSheet2);
    // The result and the search share the bottom banner, left of the buttons.
    for (QWidget* banner : {static_cast<QWidget*>(&form.ResultLine), static_cast<QWidget*>(&form.MachineSearch)}) {
        QCOMPARE(banner->parentWidget(), &form);
        QVERIFY(form.Image2.geometry().contains(banner->geometry()));
        QVERIFY(!banner->geometry().intersects(form.Button1.geometry()));
        QVERIFY(!banner->geometry().intersects(form.Button2.geometry()));
    }
    QVERIFY(!form.MachineSearch.isVisible());
    screenshot("start");
}

void TestComparePage::afterARunTheResultShowsLarge()
{
    QVERIFY(startWith({}));
    WriteBytes(folder_->file("x264/Results.txt"), Table(40, 20));
    qputenv("FAKE_X264_FPS", "165.27");
    QVERIFY(!form1_->ResultLine.isVisible());
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), 60000);
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());
    QVERIFY(form1_->ResultLine.isVisible());
    QVERIFY(form1_->ResultLine.text().contains(QStringLiteral(">165.3 fps<")));
    screenshot("after-run");
    // The results page has the search there instead; Info brings the result back.
    clickCompare();
    QVERIFY(!form1_->ResultLine.isVisible());
    QVERIFY(form1_->MachineSearch.isVisible());
    screenshot("after-run-compare");
    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QVERIFY(form1_->ResultLine.isVisible());
    QVERIFY(!form1_->MachineSearch.isVisible());
    // The next Start takes the last result away until it has its own.
    qputenv("FAKE_X264_HANG", "1");
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QVERIFY(!form1_->ResultLine.isVisible());
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), 60000);
    qunsetenv("FAKE_X264_HANG");
}

QTEST_MAIN(TestComparePage)
#include "TestComparePage.moc"
