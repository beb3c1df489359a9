// The server's ranking page in a real browser: headless Chromium loads "/"
// from a test server and the rows it shows are checked, labels with markup
// shown as text; the search filters by name; a screenshot is saved for a
// person to look at (TACHYRA_SCREENSHOT names the file).
#include "support/SealedReports.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <QRegularExpression>

#include <unistd.h>

using namespace tachyra;
using namespace tachyra::test;

namespace {

const char* const Chromium = "/usr/bin/chromium";

// The page's document after its script ran, as Chromium holds it; or, with
// `extra` options, whatever they make the browser do.
QByteArray BrowserDom(const TempFolder& profile, const std::string& url, QStringList extra = {})
{
    QStringList arguments{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--user-data-dir=" + QString::fromStdString(profile.file("profile"))};
    if (geteuid() == 0)
        arguments << "--no-sandbox";
    arguments << (extra.isEmpty() ? QStringList{"--dump-dom"} : extra) << QString::fromStdString(url);
    // The document into a file: the browser's helpers hold on to a pipe.
    const QString document = QString::fromStdString(profile.file("dom.html"));
    QFile::remove(document);
    QProcess browser;
    browser.setStandardInputFile(QProcess::nullDevice());
    browser.setStandardOutputFile(document);
    browser.setStandardErrorFile(QProcess::nullDevice());
    browser.start(Chromium, arguments);
    if (!browser.waitForFinished(60000)) {
        browser.kill();
        browser.waitForFinished();
        return {};
    }
    QFile file(document);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of the label cells of the rows the page shows (not hidden).
QStringList ShownLabels(const QByteArray& dom)
{
    QStringList labels;
    const QRegularExpression row("<tr( hidden=\"\")?><td class=\"rank\">\\d+</td><td class=\"label\"><a [^>]*>(.*?)</a>");
    for (auto it = row.globalMatch(QString::fromUtf8(dom)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).isEmpty())
            labels << match.captured(2);
    }
    return labels;
}

} // namespace

class TestServerWebPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheRankingWithMarkupAsText();
    void searchFiltersByName();
    void screenshot();

private:
    std::unique_ptr<ServerProcess> server_;
    TempFolder profile_;
};

void TestServerWebPage::initTestCase()
{
    if (!QFile::exists(Chromium))
        QSKIP("Chromium is not installed (tools/setup.sh --tests installs it)");
    server_ = std::make_unique<ServerProcess>();
    QVERIFY(server_->started());
    QCOMPARE(Http(server_->port(), "POST", "/reports", SealedReport("Fast Machine @ 5GHz ( 16C / 32T )", "123.45")).status, 201);
    QCOMPARE(Http(server_->port(), "POST", "/reports", SealedReport("<b>Bold</b> <script>document.title='x'</script> & \"q\" @ 3GHz ( 4C / 8T )", "45.60")).status, 201);
    QCOMPARE(Http(server_->port(), "POST", "/reports", SealedReport("Slow Machine @ 1GHz ( 2C / 2T )", "9.81")).status, 201);
    QCOMPARE(Http(server_->port(), "POST", "/reports", SealedReport("Slow Machine @ 1GHz ( 2C / 2T )", "9.99")).status, 201);
}

void TestServerWebPage::showsTheRankingWithMarkupAsText()
{
    const QByteArray dom = BrowserDom(profile_, server_->url() + "/");
    QVERIFY2(!dom.isEmpty(), "Chromium gave no document");
    QCOMPARE(ShownLabels(dom), (QStringList{"Fast Machine @ 5GHz ( 16C / 32T )",
                                            "&lt;b&gt;Bold&lt;/b&gt; &lt;script&gt;document.title='x'&lt;/script&gt; &amp; \"q\" @ 3GHz ( 4C / 8T )",
                                            "Slow Machine @ 1GHz ( 2C / 2T )"}));
    // The markup stayed text: no element came of it, the script did not run.
    QVERIFY(!dom.contains("<b>Bold"));
    QVERIFY(dom.contains("<title>Tachyra results</title>"));
    // Frame rates, report counts, bars and links.
    QVERIFY(dom.contains("<td class=\"fps\">123.5</td>"));
    QVERIFY(dom.contains("<td class=\"fps\">9.9</td><td class=\"bar\"><div style=\"width:8.0%\"></div></td><td class=\"count\">2</td>"));
    QVERIFY(dom.contains("<a href=\"/reports/1\""));
    // The script showed the search box.
    QVERIFY(dom.contains("<input id=\"search\" type=\"search\" placeholder=\"Search by name\" aria-label=\"Search by name\">"));
}

void TestServerWebPage::searchFiltersByName()
{
    QCOMPARE(ShownLabels(BrowserDom(profile_, server_->url() + "/#q=machine")),
             (QStringList{"Fast Machine @ 5GHz ( 16C / 32T )", "Slow Machine @ 1GHz ( 2C / 2T )"}));
    QCOMPARE(ShownLabels(BrowserDom(profile_, server_->url() + "/#q=SLOW%202c")), QStringList{"Slow Machine @ 1GHz ( 2C / 2T )"});
    const QByteArray none = BrowserDom(profile_, server_->url() + "/#q=nothing-like-it");
    QVERIFY(ShownLabels(none).isEmpty());
    QVERIFY(none.contains("<p id=\"none\">No machine matches.</p>"));
}

void TestServerWebPage::screenshot()
{
    const QByteArray wanted = qgetenv("TACHYRA_SCREENSHOT");
    const QString file = wanted.isEmpty() ? QString::fromStdString(profile_.file("ranking.png")) : QString::fromUtf8(wanted);
    BrowserDom(profile_, server_->url() + "/", {"--window-size=1000,500", "--screenshot=" + file});
    QVERIFY(QFileInfo(file).size() > 1000);
}

QTEST_GUILESS_MAIN(TestServerWebPage)
#include "TestServerWebPage.moc"
