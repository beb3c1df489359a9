// The results site in a real browser: headless Chromium loads the ranking, a
// machine page, a report page, the compare view and a missing page from a
// test server. Labels with markup show as text, the search and the sorts are
// answered by the server without script, the histogram is drawn; screenshots
// are saved for a person to look at (TACHYRA_SCREENSHOTS names a folder).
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
const std::string Markup = "<b>Bold</b> <script>document.title='x'</script> & \"q\" @ 3GHz ( 4C / 8T )";

// The page's document after it loaded, as Chromium holds it; or, with
// `extra` options, whatever they make the browser do.
QByteArray BrowserDom(const TempFolder& profile, const std::string& url, QStringList extra = {})
{
    QStringList arguments{"--headless",
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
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

// The texts of the ranking's label cells, in order.
QStringList ShownLabels(const QByteArray& dom)
{
    QStringList labels;
    // The label as text: the spans that keep its clock and counts whole go.
    const QRegularExpression cell("<td class=\"label\"><a [^>]*>(.*?)</a>");
    const QRegularExpression tag("<[^>]*>");
    for (auto it = cell.globalMatch(QString::fromUtf8(dom)); it.hasNext();)
        labels << it.next().captured(1).remove(tag);
    return labels;
}

} // namespace

class TestServerWebPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheRankingWithMarkupAsText();
    void searchAndSortAreAnsweredByTheServer();
    void machinePageDrawsItsHistogram();
    void reportPageShowsItsConditions();
    void compareViewAndMissingPage();
    void screenshots();

private:
    std::string page(const std::string& path) const { return server_->url() + path; }
    std::unique_ptr<ServerProcess> server_;
    TempFolder profile_;
    int reportId_ = 0;
};

void TestServerWebPage::initTestCase()
{
    if (!QFile::exists(Chromium))
        QSKIP("Chromium is not installed (tools/setup.sh --tests installs it)");
    // Each report from a sender of its own, behind the proxy: one sender's
    // reports of a day count once towards a median.
    server_ = std::make_unique<ServerProcess>(QStringList{"--rate-limit", "0", "--trusted-proxy", "127.0.0.1"});
    QVERIFY(server_->started());
    int sender = 0;
    const auto from = [&] { return QByteArray("198.51.100.") + QByteArray::number(++sender); };
    const auto post = [&](const std::string& label, const std::string& fps) {
        return Http(server_->port(), "POST", "/reports", SealedReport(label, fps), {{"X-Forwarded-For", from()}}).status;
    };
    QCOMPARE(post("Fast Machine @ 5GHz ( 16C / 32T )", "123.45"), 201);
    QCOMPARE(post(Markup, "45.60"), 201);
    for (const char* fps : {"9.80", "9.90", "10.00", "10.10", "10.20"})
        QCOMPARE(post("Slow Machine @ 1GHz ( 2C / 2T )", fps), 201);
    // Two with their conditions, marked: they stay out of the median (10.0
    // of the unmarked five, where all seven would give 10.1).
    const auto postMarked = [&](const std::string& fps, const QByteArray& conditions) {
        const QByteArray boundary = "b0undary";
        const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\n" +
                                SealedReport("Slow Machine @ 1GHz ( 2C / 2T )", fps) + "\r\n--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"conditions\"\r\n\r\n" + conditions +
                                "\r\n--" + boundary + "--\r\n";
        return Http(server_->port(), "POST", "/reports", body,
                    {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"X-Forwarded-For", from()}});
    };
    const HttpReply marked = postMarked(
        "12.00",
        R"({"priority":"normal","stealPercent":0.2,"otherProcessesPercent":3.5,"kernel":"6.1.0 <i>x</i>","governor":"performance"})");
    QCOMPARE(marked.status, 201);
    QCOMPARE(postMarked("12.40", R"({"priority":"real-time","stealPercent":1.5})").status, 201);
    reportId_ = JsonOf(marked).value("id").toInt();
}

void TestServerWebPage::showsTheRankingWithMarkupAsText()
{
    const QByteArray dom = BrowserDom(profile_, page("/?view=machines"));
    QVERIFY2(!dom.isEmpty(), "Chromium gave no document");
    QCOMPARE(ShownLabels(dom),
             (QStringList{
                 "Fast Machine @ 5GHz ( 16C / 32T )",
                 "&lt;b&gt;Bold&lt;/b&gt; &lt;script&gt;document.title='x'&lt;/script&gt; &amp; \"q\" @ 3GHz ( 4C / 8T )",
                 "Slow Machine @ 1GHz ( 2C / 2T )"}));
    // The markup stayed text: no element came of it, no script ran.
    QVERIFY(!dom.contains("<b>Bold"));
    QVERIFY(dom.contains("<title>Machines - Tachyra results</title>"));
    QVERIFY(dom.contains("<meta property=\"og:title\" content=\"Machines - Tachyra results\">"));
    QVERIFY(dom.contains(">Median fps"));
    // The slow machine's median leaves out its marked runs.
    QVERIFY(dom.contains("<td class=\"fps\">10.0</td>"));
    QVERIFY(dom.contains("<td class=\"number\">7</td>")); // its reports, the marked one too
}

void TestServerWebPage::searchAndSortAreAnsweredByTheServer()
{
    QCOMPARE(ShownLabels(BrowserDom(profile_, page("/?view=machines&q=machine"))),
             (QStringList{"Fast Machine @ 5GHz ( 16C / 32T )", "Slow Machine @ 1GHz ( 2C / 2T )"}));
    QCOMPARE(ShownLabels(BrowserDom(profile_, page("/?view=machines&q=SLOW+2c"))),
             QStringList{"Slow Machine @ 1GHz ( 2C / 2T )"});
    // Markup in the search is shown as text in the box and the summary.
    const QByteArray markup = BrowserDom(profile_, page("/?view=machines&q=%3Cb%3Ebold"));
    QCOMPARE(ShownLabels(markup).size(), 1);
    QVERIFY(markup.contains("value=\"<b>bold\"") || markup.contains("value=\"&lt;b&gt;bold\""));
    QVERIFY(markup.contains("\"&lt;b&gt;bold\""));
    const QByteArray none = BrowserDom(profile_, page("/?view=machines&q=%C3%BCber"));
    QVERIFY(ShownLabels(none).isEmpty());
    QVERIFY(none.contains("No machine matches."));
    QVERIFY(none.contains("value=\"\xc3\xbc"
                          "ber\""));
    QCOMPARE(ShownLabels(BrowserDom(profile_, page("/?view=machines&sort=reports"))).first(),
             "Slow Machine @ 1GHz ( 2C / 2T )");
    QCOMPARE(ShownLabels(BrowserDom(profile_, page("/?view=machines&sort=median&order=asc"))).first(),
             "Slow Machine @ 1GHz ( 2C / 2T )");
}

void TestServerWebPage::machinePageDrawsItsHistogram()
{
    const QByteArray dom =
        BrowserDom(profile_, page("/machines/Slow%20Machine%20%40%201GHz%20%28%202C%20%2F%202T%20%29"));
    QVERIFY(dom.contains("<h1>Slow Machine @ 1GHz ( 2C / 2T )</h1>"));
    QVERIFY(dom.contains("<svg class=\"histogram\""));
    QVERIFY(dom.contains("<dt>Median</dt><dd><b>10.0 fps</b> (of the 5 unmarked reports"));
    QVERIFY(dom.contains("<dt>Highest</dt><dd>12.4 fps</dd>"));
    QVERIFY(dom.contains("<span class=\"mark\">steal above 1 %</span>"));
    QVERIFY(dom.contains("<span class=\"mark\">not real-time priority</span>"));
    QVERIFY(dom.contains("<span class=\"mark\">other processes above 2 %</span>"));
    const QByteArray markup =
        BrowserDom(profile_, page("/machines/" + QUrl::toPercentEncoding(QString::fromStdString(Markup)).toStdString()));
    QVERIFY(!markup.contains("<b>Bold"));
    QVERIFY(markup.contains("<title>&lt;b&gt;Bold&lt;/b&gt; &lt;script&gt;"));
}

void TestServerWebPage::reportPageShowsItsConditions()
{
    const QByteArray dom = BrowserDom(profile_, page("/reports/" + std::to_string(reportId_)));
    QVERIFY(dom.contains("12 fps - Slow Machine @ 1GHz ( 2C / 2T )"));
    QVERIFY(dom.contains("verified on receipt"));
    QVERIFY(dom.contains("<td>Kernel</td><td>6.1.0 &lt;i&gt;x&lt;/i&gt;</td>"));
    QVERIFY(dom.contains("Faster than 83 % of this machine's 6 other reports; faster than the median of 0 % of the 2 "
                         "other machines."));
    QVERIFY(dom.contains("<span class=\"mark\">above 2 %</span>"));
    QVERIFY(dom.contains("download=\"tachyra-report-"));
    const QByteArray plain = BrowserDom(profile_, page("/reports/1"));
    QVERIFY(plain.contains("Conditions not known"));
}

void TestServerWebPage::compareViewAndMissingPage()
{
    const QByteArray dom = BrowserDom(
        profile_, page("/compare?m=Fast+Machine+%40+5GHz+%28+16C+%2F+32T+%29&m=Slow+Machine+%40+1GHz+%28+2C+%2F+2T+%29"));
    QVERIFY(dom.contains("Machines side by side"));
    QVERIFY(dom.contains("-91.9 %"));
    const QByteArray missing = BrowserDom(profile_, page("/no/such/page"));
    QVERIFY(missing.contains("<h1>Not found</h1>"));
}

void TestServerWebPage::screenshots()
{
    const QByteArray wanted = qgetenv("TACHYRA_SCREENSHOTS");
    const QString folder = wanted.isEmpty() ? QString::fromStdString(profile_.file("")) : QString::fromUtf8(wanted);
    QDir().mkpath(folder);
    const std::vector<std::pair<QString, std::string>> shots = {
        {"ranking.png", "/"},
        {"machine.png", "/machines/Slow%20Machine%20%40%201GHz%20%28%202C%20%2F%202T%20%29"},
        {"report.png", "/reports/" + std::to_string(reportId_)},
        {"compare.png", "/compare?m=Fast+Machine+%40+5GHz+%28+16C+%2F+32T+%29&m=Slow+Machine+%40+1GHz+%28+2C+%2F+2T+%29"},
        {"missing.png", "/no/such/page"}};
    for (const auto& [name, path] : shots) {
        const QString file = folder + "/" + name;
        BrowserDom(profile_, page(path), {"--window-size=1100,900", "--screenshot=" + file});
        QVERIFY2(QFileInfo(file).size() > 1000, qPrintable(file));
    }
}

QTEST_GUILESS_MAIN(TestServerWebPage)
#include "TestServerWebPage.moc"
