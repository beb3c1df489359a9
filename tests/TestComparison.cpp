// The comparison charts: both documents line for line, bar widths against the
// scale, escaping, the partial documents an error leaves, and Compare/Info
// over real files in a folder of its own.
#include "common/Error.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "results/Comparison.h"
#include "results/ResultFiles.h"
#include "results/TableDate.h"
#include "support/ExactFigures.h"
#include "support/TempFolder.h"
#include "ui/Controls.h"
#include "ui/RowList.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// Texts are 8-bit; Latin-1 keeps every byte, NUL included.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines)
        out << Q(line);
    return out;
}

QStringList Lines(const HtmlLines& view) { return Lines(view.lines()); }

RowList Rows(const QList<QByteArray>& rows)
{
    RowList list;
    for (const QByteArray& row : rows)
        list.add(row.toStdString());
    return list;
}

template <class F>
QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const Error& error) {
        return Q(error.what());
    }
    return QString();
}

int NumberAfter(const QString& line, const QString& key)
{
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return INT_MIN;
    const qsizetype from = at + key.size();
    return line.mid(from, line.indexOf('"', from) - from).toInt();
}

// The bar widths of a document, top first, read back from its cells: a grey
// edge means the bar is the bar cell alone, a coloured one adds its 10 pixels.
QList<int> BarWidths(const QStringList& doc)
{
    QList<int> widths;
    for (qsizetype i = 0; i + 2 < doc.size(); ++i) {
        if (doc[i] != QLatin1String("<tr>"))
            continue;
        const int bar = NumberAfter(doc[i + 1], QStringLiteral("<td width=\""));
        const bool greyEdge = doc[i + 2].contains(QLatin1String("#F0F0F0"));
        widths << (greyEdge ? bar : bar + 10);
    }
    return widths;
}

const std::string TestLabel = "Test CPU @ 3.00 GHz (1P 4C/8T)";

const QStringList HeadLines = {
    R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">)",
    R"(<html xmlns="http://www.w3.org/1999/xhtml">)",
    "<head>",
    R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />)",
    R"(<style type="text/css">)",
    "<!--",
    ".style9 {font-family: Arial, Helvetica, sans-serif; font-size: 10px; font-weight: bold; color: #505050; }",
    ".style14 {color: #CCCCCC}",
    ".style16 {font-family: Arial, Helvetica, sans-serif; font-size: 10px; font-weight: bold; color: #FFFFFF; }",
    "body {",
    "margin-top: 0px;",
    "margin-left: 0px;",
    "margin-right: 0px;",
    "margin-bottom: 16px;",
    "}",
    "-->",
    "</style>",
    "</head>",
    "<body>",
};

const QString TableOpen = R"(<table width="610" border="0" cellspacing="0" cellpadding="0">)";

// The own machine's result and table as Compare finds them on disk, with the
// window's controls.
struct ComparisonWindow {
    ButtonModel button2{"Compare"};
    PageModel pageControl1;
    RowList listBox1;
    HtmlLines embeddedWB1;
    HtmlLines embeddedWB2;
    bool downloading = false;
    ComparisonControls controls{button2,     pageControl1, listBox1,
                                embeddedWB1, embeddedWB2,  [this] { return downloading; }};

    ComparisonWindow() { embeddedWB1.assign(InitialChartPage()); }
    void click() { Button2Click(controls); }
};

std::string ResultFile() { return std::string(ResultPath); }
std::string TableFile() { return std::string(ResultsPath); }
std::string UpdateFile() { return std::string(ResultsUpdatePath); }

} // namespace

class TestComparison : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void escapeHtml_data();
    void escapeHtml();
    void headLines();
    void rowBlock_data();
    void rowBlock();
    void barWidth_data();
    void barWidth();
    void everyWidthOfATable();
    void initialChartPage();

    void smallTableDocuments_data();
    void smallTableDocuments();
    void widthsAgainstScale_data();
    void widthsAgainstScale();
    void oneRowTable();
    void captionTexts_data();
    void captionTexts();
    void rowThatIsNoNumber_data();
    void rowThatIsNoNumber();
    void topRowFails_data();
    void topRowFails();
    void viewsRedrawOnce();

    void compareDrawsBothCharts();
    void ownResult_data();
    void ownResult();
    void resultFileErrors_data();
    void resultFileErrors();
    void promotion_data();
    void promotion();
    void tableOnDiskWithinTheCaps_data();
    void tableOnDiskWithinTheCaps();
    void noResultsTable();
    void emptyResultsTable();
    void chartNumbersWithoutLeadingZeros_data();
    void chartNumbersWithoutLeadingZeros();
    void paddedTableDrawsItsRatesPlainly();
    void ownMachineMarkedAndInFocus();
    void findMachineRow_data();
    void findMachineRow();
    void promotionKeepsTheDateOfTheDownload();
    void infoReturnsToLog();
    void compareInfoCompareRedraws();

private:
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<CurrentDirectory> here_;
};

void TestComparison::init()
{
    SystemLabel = TestLabel;
    OwnFps = 0;
    folder_ = std::make_unique<TempFolder>();
    std::filesystem::create_directory(folder_->file("x264"));
    here_ = std::make_unique<CurrentDirectory>(folder_->path());
}

void TestComparison::cleanup()
{
    here_.reset();
    folder_.reset();
    SystemLabel.clear();
    OwnFps = 0;
}

void TestComparison::escapeHtml_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("markup characters") << QByteArray("a<b>&c") << QByteArray("a&lt;b&gt;&amp;c");
    QTest::newRow("a reference is escaped again") << QByteArray("&amp;") << QByteArray("&amp;amp;");
    QTest::newRow("quotes stay") << QByteArray("\"x\" 'y'") << QByteArray("\"x\" 'y'");
    QTest::newRow("bytes above 127 stay") << QByteArray("\xe9\xae\xff") << QByteArray("\xe9\xae\xff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestComparison::escapeHtml()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(QByteArray::fromStdString(EscapeHtml(text.toStdString())), escaped);
}

void TestComparison::headLines() { QCOMPARE(Lines(ChartHeadLines()), HeadLines); }

void TestComparison::rowBlock_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("full own bar")
        << 610 << "#FF529E"
        << QStringList{R"(<td width="600" align="right" bgcolor="#FF529E"><span class="style16">F</span></td>)",
                       R"(<td width="10" bgcolor="#FF529E">&nbsp;</td>)",
                       R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)"};
    QTest::newRow("30: text inside")
        << 30 << "#FF529E"
        << QStringList{R"(<td width="20" align="right" bgcolor="#FF529E"><span class="style16">F</span></td>)",
                       R"(<td width="10" bgcolor="#FF529E">&nbsp;</td>)",
                       R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)"};
    QTest::newRow("29: text in the rest") << 29 << "#FF529E"
                                          << QStringList{R"(<td width="29" align="right" bgcolor="#FF529E"></td>)",
                                                         R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                                         R"(<td width="571" bgcolor="#F0F0F0" class="style9">F</td>)"};
    QTest::newRow("0") << 0 << "#FF529E"
                       << QStringList{R"(<td width="0" align="right" bgcolor="#FF529E"></td>)",
                                      R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                      R"(<td width="600" bgcolor="#F0F0F0" class="style9">F</td>)"};
    QTest::newRow("table bar, 30")
        << 30 << "#53BBFF"
        << QStringList{R"(<td width="20" align="right" bgcolor="#53BBFF"><span class="style16">F</span></td>)",
                       R"(<td width="10" bgcolor="#53BBFF">&nbsp;</td>)",
                       R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)"};
    QTest::newRow("table bar, 29") << 29 << "#53BBFF"
                                   << QStringList{R"(<td width="29" align="right" bgcolor="#53BBFF"></td>)",
                                                  R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                                  R"(<td width="571" bgcolor="#F0F0F0" class="style9">F</td>)"};
    QTest::newRow("wider than the chart")
        << 655 << "#53BBFF"
        << QStringList{R"(<td width="645" align="right" bgcolor="#53BBFF"><span class="style16">F</span></td>)",
                       R"(<td width="10" bgcolor="#53BBFF">&nbsp;</td>)",
                       R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)"};
    QTest::newRow("negative") << -5 << "#53BBFF"
                              << QStringList{R"(<td width="-5" align="right" bgcolor="#53BBFF"></td>)",
                                             R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                             R"(<td width="605" bgcolor="#F0F0F0" class="style9">F</td>)"};
}

void TestComparison::rowBlock()
{
    QFETCH(int, width);
    QFETCH(QString, colour);
    QFETCH(QStringList, cells);

    const QStringList expected =
        QStringList{"CAPTION", TableOpen, "<tr>"} + cells + QStringList{"</tr>", "</table>", "<br />"};
    QCOMPARE(Lines(ChartRowBlock("CAPTION", "F", width, colour.toStdString())), expected);
}

void TestComparison::barWidth_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("width");

    QTest::newRow("152.5 goes down to even") << 1.0 << 4.0 << 152;
    QTest::newRow("457.5 goes up to even") << 3.0 << 4.0 << 458;
    QTest::newRow("value equal to scale") << 4.0 << 4.0 << 610;
    QTest::newRow("half") << 2.0 << 4.0 << 305;
    QTest::newRow("zero value") << 0.0 << 4.0 << 0;
    QTest::newRow("above the scale") << 8.0 << 4.0 << 1220;
    QTest::newRow("negative value") << -1.0 << 4.0 << -152;
    QTest::newRow("scale 0") << 5.0 << 0.0 << 0;
    QTest::newRow("scale 0, value 0") << 0.0 << 0.0 << 0;
    QTest::newRow("beyond the integer range") << 1e300 << 1e-300 << INT_MAX;
    QTest::newRow("beyond the integer range, negative") << -1e300 << 1e-300 << INT_MIN;
}

void TestComparison::barWidth()
{
    QFETCH(double, value);
    QFETCH(double, scale);
    QFETCH(int, width);
    QCOMPARE(BarWidth(value, scale), width);
}

void TestComparison::initialChartPage()
{
    const QStringList page = Lines(InitialChartPage());
    QCOMPARE(page.value(0), HeadLines[0]);
    QCOMPARE(page.value(1), HeadLines[1]);
    QCOMPARE(page.last(), QStringLiteral("</html>"));
    const QString text = page.join('\n');
    QVERIFY(text.contains(QLatin1String(">DataBase not available<")));
    QVERIFY(text.contains(QLatin1String("font-size: 10px; font-weight: bold; color: #999999;")));
    QVERIFY(text.contains(QLatin1String("font-family: Arial, Helvetica, sans-serif;")));
    QVERIFY(text.contains(QLatin1String("align=\"center\"")));
    for (const char* side : {"top", "left", "right", "bottom"})
        QVERIFY2(text.contains(QStringLiteral("margin-%1: 0px;").arg(QLatin1String(side))), side);
}

void TestComparison::smallTableDocuments_data()
{
    QTest::addColumn<double>("own");
    QTest::addColumn<QStringList>("ownCells");

    QTest::newRow("own bar wide")
        << 1.0
        << QStringList{R"(<td width="142" align="right" bgcolor="#FF529E"><span class="style16">1</span></td>)",
                       R"(<td width="10" bgcolor="#FF529E">&nbsp;</td>)",
                       R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)"};
    QTest::newRow("own bar narrow") << 0.1
                                    << QStringList{R"(<td width="15" align="right" bgcolor="#FF529E"></td>)",
                                                   R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                                   R"(<td width="585" bgcolor="#F0F0F0" class="style9">0.1</td>)"};
}

void TestComparison::smallTableDocuments()
{
    QFETCH(double, own);
    QFETCH(QStringList, ownCells);

    const RowList table = Rows({"1 fps - Alpha CPU @ 1.00 GHz (1P 2C/2T) slow, old",
                                "4 fps - Gamma CPU @ 4.00 GHz (2P 8C/16T) top machine",
                                "0.1 fps - Tiny CPU (1P 1C/1T) x", "3 fps - Beta CPU @ 3.00 GHz (1P 4C/8T) "});
    HtmlLines wb1, wb2;
    ShowComparison(own, table, wb1, wb2);

    const QStringList ownDoc =
        HeadLines +
        QStringList{R"(<span class="style9">Test CPU @ 3.00 GHz (1P 4C/8T)</span><br />)", TableOpen, "<tr>"} +
        ownCells + QStringList{"</tr>", "</table>", "<br />", "</body>", "</html>"};
    QCOMPARE(Lines(wb2), ownDoc);

    const QStringList tableDoc =
        HeadLines +
        QStringList{
            R"(<span class="style9">Gamma CPU @ 4.00 GHz (2P 8C/16T)<span class="style14"> top machine</span></span><br />)",
            TableOpen,
            "<tr>",
            R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">4</span></td>)",
            R"(<td width="10" bgcolor="#53BBFF">&nbsp;</td>)",
            R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)",
            "</tr>",
            "</table>",
            "<br />",
            R"(<span class="style9">Beta CPU @ 3.00 GHz (1P 4C/8T)<span class="style14"> </span></span><br />)",
            TableOpen,
            "<tr>",
            R"(<td width="448" align="right" bgcolor="#53BBFF"><span class="style16">3</span></td>)",
            R"(<td width="10" bgcolor="#53BBFF">&nbsp;</td>)",
            R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)",
            "</tr>",
            "</table>",
            "<br />",
            R"(<span class="style9">Alpha CPU @ 1.00 GHz (1P 2C/2T)<span class="style14"> slow, old</span></span><br />)",
            TableOpen,
            "<tr>",
            R"(<td width="142" align="right" bgcolor="#53BBFF"><span class="style16">1</span></td>)",
            R"(<td width="10" bgcolor="#53BBFF">&nbsp;</td>)",
            R"(<td width="0" bgcolor="#F0F0F0">&nbsp;</td>)",
            "</tr>",
            "</table>",
            "<br />",
            R"(<span class="style9">Tiny CPU (1P 1C/1T)<span class="style14"> x</span></span><br />)",
            TableOpen,
            "<tr>",
            R"(<td width="15" align="right" bgcolor="#53BBFF"></td>)",
            R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
            R"(<td width="585" bgcolor="#F0F0F0" class="style9">0.1</td>)",
            "</tr>",
            "</table>",
            "</body>",
            "</html>",
        };
    QCOMPARE(Lines(wb1), tableDoc);
}

void TestComparison::widthsAgainstScale_data()
{
    QTest::addColumn<double>("own");
    QTest::addColumn<QList<QByteArray>>("fpsTexts");
    QTest::addColumn<int>("ownWidth");
    QTest::addColumn<QList<int>>("tableWidths");

    QTest::newRow("scale 4") << 1.0 << QList<QByteArray>{"1", "3", "4"} << 152 << QList<int>{610, 458, 152};
    QTest::newRow("top row equal to own") << 4.0 << QList<QByteArray>{"4", "2"} << 610 << QList<int>{610, 305};
    QTest::newRow("own faster than every row") << 8.0 << QList<QByteArray>{"4", "2"} << 610 << QList<int>{305, 152};
    QTest::newRow("no own result") << 0.0 << QList<QByteArray>{"5"} << 0 << QList<int>{610};
    QTest::newRow("scale 0") << 0.0 << QList<QByteArray>{"0", "0"} << 0 << QList<int>{0, 0};
    // Rows sort as text: 9.5 is the top row and 10.2 overruns the chart.
    QTest::newRow("text order, not value order") << 0.0 << QList<QByteArray>{"10.2", "9.5"} << 0 << QList<int>{610, 655};
    // 0.3 / 122 * 610 comes out 1.5 exactly from the extended 0.3 (even: 2),
    // but below 1.5 from the double 0.3.
    QTest::newRow("values kept extended") << 0.3 << QList<QByteArray>{"122", "0.3"} << 2 << QList<int>{610, 2};
}

void TestComparison::widthsAgainstScale()
{
    QFETCH(double, own);
    QFETCH(QList<QByteArray>, fpsTexts);
    QFETCH(int, ownWidth);
    QFETCH(QList<int>, tableWidths);

    QList<QByteArray> rows;
    for (const QByteArray& fps : fpsTexts)
        rows << fps + " fps - CPU (1P 1C/1T) r";
    HtmlLines wb1, wb2;
    ShowComparison(own, Rows(rows), wb1, wb2);
    QCOMPARE(BarWidths(Lines(wb2)), QList<int>{ownWidth});
    QCOMPARE(BarWidths(Lines(wb1)), tableWidths);
}

void TestComparison::oneRowTable()
{
    HtmlLines wb1, wb2;
    ShowComparison(2, Rows({"2 fps - CPU (1P 1C/1T) r"}), wb1, wb2);

    const QStringList table = Lines(wb1);
    QCOMPARE(table.size(), 19 + 8 + 2);
    QCOMPARE(table.mid(table.size() - 3), (QStringList{"</table>", "</body>", "</html>"}));
    const QStringList own = Lines(wb2);
    QCOMPARE(own.size(), 19 + 9 + 2);
    QCOMPARE(own.mid(own.size() - 3), (QStringList{"<br />", "</body>", "</html>"}));
}

void TestComparison::captionTexts_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QByteArray>("ownCaption");
    QTest::addColumn<QByteArray>("tableCaption");
    QTest::addColumn<QByteArray>("tableBarCell");

    QTest::newRow("empty remark")
        << QByteArray("A (1P 1C/1T)") << QByteArray("2 fps - B (1P 1C/1T)")
        << QByteArray(R"(<span class="style9">A (1P 1C/1T)</span><br />)")
        << QByteArray(R"(<span class="style9">B (1P 1C/1T)<span class="style14"> </span></span><br />)")
        << QByteArray(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">2</span></td>)");
    QTest::newRow("markup characters")
        << QByteArray("<b>A & B</b> (1P 1C/1T)") << QByteArray("2 fps - <i>C&D (1P 1C/1T) x<y>&z")
        << QByteArray(R"(<span class="style9">&lt;b&gt;A &amp; B&lt;/b&gt; (1P 1C/1T)</span><br />)")
        << QByteArray(
               R"(<span class="style9">&lt;i&gt;C&amp;D (1P 1C/1T)<span class="style14"> x&lt;y&gt;&amp;z</span></span><br />)")
        << QByteArray(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">2</span></td>)");
    // A NUL ends the number, so a frame-rate text can carry markup behind it.
    QTest::newRow("markup in the frame-rate text")
        << QByteArray("A (1P 1C/1T)") << QByteArray("2\0<b> fps - B (1P 1C/1T)", 24)
        << QByteArray(R"(<span class="style9">A (1P 1C/1T)</span><br />)")
        << QByteArray(R"(<span class="style9">B (1P 1C/1T)<span class="style14"> </span></span><br />)")
        << QByteArray(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">2?&lt;b&gt;</span></td>)");
    // A row of the server's: no control, direction mark or invisible
    // character of it reaches the view, wherever in the row it stands.
    QTest::newRow("controls and direction marks in a row")
        << QByteArray("A (1P 1C/1T)")
        << QByteArray("2\0\xe2\x80\xae fps - \xe2\x80\xaelive\xc2\x9b (1P 1C/1T) ev\xe2\x80\x8bil \x1b[2J\xe2\x81\xa7x",
                      49)
        << QByteArray(R"(<span class="style9">A (1P 1C/1T)</span><br />)")
        << QByteArray(R"(<span class="style9">?live? (1P 1C/1T)<span class="style14"> ev?il ?[2J?x</span></span><br />)")
        << QByteArray(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">2??</span></td>)");
    QTest::newRow("bytes above 127 kept")
        << QByteArray("Proz\xe9ssor\xae (1P 1C/1T)")
        << QByteArray("2 fps - \xdc"
                      "ber (1P 1C/1T) gr\xfc\xdf")
        << QByteArray("<span class=\"style9\">Proz\xe9ssor\xae (1P 1C/1T)</span><br />")
        << QByteArray("<span class=\"style9\">\xdc"
                      "ber (1P 1C/1T)<span class=\"style14\"> gr\xfc\xdf</span></span><br />")
        << QByteArray(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">2</span></td>)");
}

void TestComparison::captionTexts()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, ownCaption);
    QFETCH(QByteArray, tableCaption);
    QFETCH(QByteArray, tableBarCell);

    SystemLabel = label.toStdString();
    HtmlLines wb1, wb2;
    ShowComparison(2, Rows({row}), wb1, wb2);
    QCOMPARE(QByteArray::fromStdString(wb2.lines().at(19)), ownCaption);
    QCOMPARE(QByteArray::fromStdString(wb1.lines().at(19)), tableCaption);
    QCOMPARE(QByteArray::fromStdString(wb1.lines().at(22)), tableBarCell);
}

void TestComparison::rowThatIsNoNumber_data()
{
    QTest::addColumn<QList<QByteArray>>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("blocksDrawn");

    QTest::newRow("not a number in the middle")
        << QList<QByteArray>{"1 fps - A (1P 1C/1T)", "2,5 fps - B (1P 1C/1T)", "4 fps - C (1P 1C/1T)"}
        << "'2,5' is not a valid floating point value" << 1;
    QTest::newRow("letters after the digits")
        << QList<QByteArray>{"1 fps - A (1P 1C/1T)", "3abc fps - B (1P 1C/1T)", "4 fps - C (1P 1C/1T)"}
        << "'3abc' is not a valid floating point value" << 1;
    QTest::newRow("row without fps") << QList<QByteArray>{"1 fps - A (1P 1C/1T)", "3 - B (1P 1C/1T)",
                                                          "4 fps - C (1P 1C/1T)"}
                                     << "'' is not a valid floating point value" << 1;
    // The empty line sorts first, so every other row is drawn before it stops.
    QTest::newRow("empty line") << QList<QByteArray>{"1 fps - A (1P 1C/1T)", "", "4 fps - C (1P 1C/1T)"}
                                << "'' is not a valid floating point value" << 2;
}

void TestComparison::rowThatIsNoNumber()
{
    QFETCH(QList<QByteArray>, rows);
    QFETCH(QString, message);
    QFETCH(int, blocksDrawn);

    HtmlLines wb1, wb2;
    const RowList table = Rows(rows);
    QCOMPARE(ErrorOf([&] { ShowComparison(1, table, wb1, wb2); }), message);

    const QStringList own = Lines(wb2);
    QCOMPARE(own.size(), 30);
    QCOMPARE(own.last(), QStringLiteral("</html>"));

    const QStringList partial = Lines(wb1);
    QCOMPARE(partial.size(), 19 + 9 * blocksDrawn);
    QCOMPARE(partial.mid(0, 19), HeadLines);
    QCOMPARE(partial.last(), QStringLiteral("<br />"));
    QCOMPARE(BarWidths(partial).size(), blocksDrawn);
}

void TestComparison::topRowFails_data()
{
    QTest::addColumn<QList<QByteArray>>("rows");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty table") << QList<QByteArray>{} << "List index out of bounds (-1)";
    QTest::newRow("top row is no number") << QList<QByteArray>{"1 fps - A (1P 1C/1T)", "x fps - B (1P 1C/1T)"}
                                          << "'x' is not a valid floating point value";
}

void TestComparison::topRowFails()
{
    QFETCH(QList<QByteArray>, rows);
    QFETCH(QString, message);

    HtmlLines wb1, wb2;
    wb1.assign(InitialChartPage());
    int changes = 0;
    wb1.onChange([&] { ++changes; });
    wb2.onChange([&] { ++changes; });
    const RowList table = Rows(rows);

    QCOMPARE(ErrorOf([&] { ShowComparison(1, table, wb1, wb2); }), message);
    QCOMPARE(Lines(wb1), Lines(InitialChartPage()));
    QVERIFY(wb2.lines().empty());
    QCOMPARE(changes, 0);
}

void TestComparison::viewsRedrawOnce()
{
    HtmlLines wb1, wb2;
    int changes1 = 0, changes2 = 0;
    wb1.onChange([&] { ++changes1; });
    wb2.onChange([&] { ++changes2; });

    ShowComparison(1, Rows({"1 fps - A (1P 1C/1T)", "2 fps - B (1P 1C/1T)"}), wb1, wb2);
    QCOMPARE(changes1, 1);
    QCOMPARE(changes2, 1);

    // Also when the drawing stops halfway: the partial documents show.
    QVERIFY(!ErrorOf([&] { ShowComparison(1, Rows({"1 fps - A", "1x fps - B", "2 fps - C"}), wb1, wb2); }).isEmpty());
    QCOMPARE(changes1, 2);
    QCOMPARE(changes2, 2);
    // No update is left open: a later change reports at once.
    wb1.add("x");
    QCOMPARE(changes1, 3);
}

void TestComparison::compareDrawsBothCharts()
{
    WriteBytes(ResultFile(), "12.5 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), "20 fps - Fast CPU (1P 8C/16T) big\r\n10 fps - Slow CPU (1P 2C/4T) small\r\n");
    ComparisonWindow window;

    window.click();

    QCOMPARE(window.pageControl1.index(), 1);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Info"));
    QCOMPARE(OwnFps, 12.5);
    QCOMPARE(Lines(window.listBox1.rows()),
             (QStringList{"10 fps - Slow CPU (1P 2C/4T) small", "20 fps - Fast CPU (1P 8C/16T) big"}));

    const QStringList own = Lines(window.embeddedWB2);
    QCOMPARE(own.value(19), QStringLiteral(R"(<span class="style9">Test CPU @ 3.00 GHz (1P 4C/8T)</span><br />)"));
    QCOMPARE(own.value(22),
             QStringLiteral(R"(<td width="371" align="right" bgcolor="#FF529E"><span class="style16">12.5</span></td>)"));
    QCOMPARE(BarWidths(own), QList<int>{381});
    const QStringList table = Lines(window.embeddedWB1);
    QCOMPARE(table.value(19),
             QStringLiteral(R"(<span class="style9">Fast CPU (1P 8C/16T)<span class="style14"> big</span></span><br />)"));
    QCOMPARE(BarWidths(table), (QList<int>{610, 305}));
}

void TestComparison::ownResult_data()
{
    QTest::addColumn<QByteArray>("resultFile"); // null: no file
    QTest::addColumn<double>("ownFps");

    const QByteArray label = QByteArray::fromStdString(TestLabel);
    QTest::newRow("this machine") << "12.5 fps - " + label + "\r\n" << 12.5;
    QTest::newRow("another machine") << QByteArray("12.5 fps - Other CPU (1P 1C/1T)\r\n") << 0.0;
    QTest::newRow("letter case differs") << "12.5 fps - " + label.toLower() + "\r\n" << 0.0;
    QTest::newRow("trailing blank") << "12.5 fps - " + label + " \r\n" << 0.0;
    QTest::newRow("no result file") << QByteArray() << 0.0;
}

void TestComparison::ownResult()
{
    QFETCH(QByteArray, resultFile);
    QFETCH(double, ownFps);

    if (!resultFile.isNull())
        WriteBytes(ResultFile(), resultFile.toStdString());
    WriteBytes(TableFile(), "20 fps - Fast CPU (1P 8C/16T) big\r\n");
    OwnFps = 99;
    ComparisonWindow window;

    window.click();

    QCOMPARE(OwnFps, ownFps);
    const QStringList own = Lines(window.embeddedWB2);
    QCOMPARE(own.value(19), QStringLiteral(R"(<span class="style9">Test CPU @ 3.00 GHz (1P 4C/8T)</span><br />)"));
    if (ownFps == 0) {
        QCOMPARE(own.mid(22, 3), (QStringList{R"(<td width="0" align="right" bgcolor="#FF529E"></td>)",
                                              R"(<td width="10" bgcolor="#F0F0F0">&nbsp;</td>)",
                                              R"(<td width="600" bgcolor="#F0F0F0" class="style9">0</td>)"}));
    }
}

void TestComparison::resultFileErrors_data()
{
    QTest::addColumn<QByteArray>("resultFile");
    QTest::addColumn<QString>("message");

    const QByteArray label = QByteArray::fromStdString(TestLabel);
    QTest::newRow("this machine, no number") << "abc fps - " + label + "\r\n"
                                             << "'abc' is not a valid floating point value";
    // The number is parsed before the labels are compared.
    QTest::newRow("another machine, no number")
        << QByteArray("abc fps - Other CPU (1P 1C/1T)\r\n") << "'abc' is not a valid floating point value";
    QTest::newRow("empty file") << QByteArray("") << "List index out of bounds (0)";
}

void TestComparison::resultFileErrors()
{
    QFETCH(QByteArray, resultFile);
    QFETCH(QString, message);

    WriteBytes(ResultFile(), resultFile.toStdString());
    WriteBytes(TableFile(), "20 fps - Old CPU (1P 1C/1T) old\r\n");
    WriteBytes(UpdateFile(), "30 fps - New CPU (1P 1C/1T) new\r\n");
    OwnFps = 7;
    ComparisonWindow window;

    QCOMPARE(ErrorOf([&] { window.click(); }), message);

    QCOMPARE(OwnFps, 7.0);
    QCOMPARE(window.pageControl1.index(), 0);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Compare"));
    QVERIFY(std::filesystem::exists(UpdateFile()));
    QCOMPARE(QString::fromStdString(ReadBytes(TableFile())), QStringLiteral("20 fps - Old CPU (1P 1C/1T) old\r\n"));
    QCOMPARE(Lines(window.embeddedWB1), Lines(InitialChartPage()));
    QVERIFY(window.embeddedWB2.lines().empty());
}

void TestComparison::promotion_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("updateLeft");
    QTest::addColumn<QString>("tableAfter");

    QTest::newRow("download ended: promoted") << false << false << "30 fps - New CPU (1P 1C/1T) new\r\n";
    QTest::newRow("download running: left alone") << true << true << "20 fps - Old CPU (1P 1C/1T) old\r\n";
}

void TestComparison::promotion()
{
    QFETCH(bool, downloading);
    QFETCH(bool, updateLeft);
    QFETCH(QString, tableAfter);

    WriteBytes(ResultFile(), "10 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), "20 fps - Old CPU (1P 1C/1T) old\r\n");
    WriteBytes(UpdateFile(), "30 fps - New CPU (1P 1C/1T) new\r\n");
    ComparisonWindow window;
    window.downloading = downloading;

    window.click();

    QCOMPARE(std::filesystem::exists(UpdateFile()), updateLeft);
    QCOMPARE(QString::fromStdString(ReadBytes(TableFile())), tableAfter);
    // The chart shows the table the file now holds.
    QCOMPARE(Lines(window.listBox1.rows()), QStringList{tableAfter.chopped(2)});
    QVERIFY(Lines(window.embeddedWB1).value(19).contains(tableAfter.mid(9, 7)));
}

// The caps of a downloaded table hold for one on disk: over them Compare
// draws nothing and says why.
void TestComparison::tableOnDiskWithinTheCaps_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("message"); // "" when it is drawn
    const QByteArray row = "20 fps - Old CPU (1P 1C/1T) ";
    QTest::newRow("the longest row") << row + QByteArray(512 - row.size(), 'x') + "\r\n"
                                     << "";
    QTest::newRow("a row too long") << row + QByteArray(513 - row.size(), 'x') + "\r\n"
                                    << "is not shown: a row of it has more than 512 bytes";
    QTest::newRow("a row of a megabyte") << row + QByteArray(1000 * 1000, 'x') + "\r\n"
                                         << "is not shown: a row of it has more than 512 bytes";
    QTest::newRow("the most rows") << (row + "\r\n").repeated(3000) << "";
    QTest::newRow("a row too many") << (row + "\r\n").repeated(3001) << "is not shown: it has more than 3000 rows";
    QTest::newRow("more bytes than a table has")
        << (row + QByteArray(480, 'x') + "\r\n").repeated(2100) << "It is larger than 1048576 bytes";
}

void TestComparison::tableOnDiskWithinTheCaps()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, message);
    WriteBytes(ResultFile(), "10 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), table.toStdString());
    ComparisonWindow window;

    const QString error = ErrorOf([&] { window.click(); });
    if (message.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(window.pageControl1.index(), 1);
        return;
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(window.pageControl1.index(), 0);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Compare"));
    QCOMPARE(Lines(window.embeddedWB1), Lines(InitialChartPage()));
}

void TestComparison::chartNumbersWithoutLeadingZeros_data()
{
    QTest::addColumn<QString>("fpsText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the server's padding") << "084.2"
                                          << "84.2";
    QTest::newRow("two zeros") << "009.5"
                               << "9.5";
    QTest::newRow("below one") << "000.5"
                               << "0.5";
    QTest::newRow("no padding needed") << "100.0"
                                       << "100.0";
    QTest::newRow("an older table's rate") << "40.3"
                                           << "40.3";
    QTest::newRow("a whole number") << "13"
                                    << "13";
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("padded zero") << "000.0"
                                 << "0.0";
    QTest::newRow("a blank in front stays") << " 07.5"
                                            << " 7.5";
    QTest::newRow("zero before the point") << "0.25"
                                           << "0.25";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("not a number") << "0abc"
                                  << "0abc";
}

void TestComparison::chartNumbersWithoutLeadingZeros()
{
    QFETCH(QString, fpsText);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ChartFpsText(fpsText.toStdString())), shown);
}

void TestComparison::paddedTableDrawsItsRatesPlainly()
{
    // The server's table: every rate with three digits in front of the point.
    const RowList table = Rows({"100.0 fps - Fast CPU (1P 8C/16T) 3 reports", "084.2 fps - Mid CPU (1P 4C/8T) 1 report",
                                "009.5 fps - Slow CPU (1P 2C/2T) 2 reports"});
    HtmlLines wb1, wb2;
    ShowComparison(0, table, wb1, wb2);
    const QStringList lines = Lines(wb1);
    QCOMPARE(lines.value(19 + 3),
             QString(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">100.0</span></td>)"));
    // 84.2 / 100 of 610 is 514 pixels; the value is the row's, only its text changes.
    QCOMPARE(lines.value(19 + 9 + 3),
             QString(R"(<td width="504" align="right" bgcolor="#53BBFF"><span class="style16">84.2</span></td>)"));
    QCOMPARE(lines.value(19 + 18 + 3),
             QString(R"(<td width="48" align="right" bgcolor="#53BBFF"><span class="style16">9.5</span></td>)"));
    QVERIFY(!lines.join('\n').contains(QLatin1String(">0")));
}

void TestComparison::ownMachineMarkedAndInFocus()
{
    const RowList table =
        Rows({"30 fps - Fast CPU (1P 8C/16T) x", QByteArray::fromStdString("20 fps - " + TestLabel + " 2 reports"),
              "10 fps - Slow CPU (1P 2C/2T) y"});
    HtmlLines wb1, wb2;
    wb1.setFocusTable(5);
    ShowComparison(20, table, wb1, wb2);
    const QStringList lines = Lines(wb1);
    // The second bar from the top: this machine's, in its own colour and marked.
    QCOMPARE(wb1.focusTable(), 1);
    QCOMPARE(lines.value(19 + 9), QString::fromStdString("<span class=\"style9\">" + TestLabel +
                                                         "<span class=\"style14\"> 2 reports</span> <span style=\"color: "
                                                         "#FF529E\">&#9664; this machine</span></span><br />"));
    QCOMPARE(lines.value(19 + 9 + 3),
             QString(R"(<td width="397" align="right" bgcolor="#FF529E"><span class="style16">20</span></td>)"));
    // The other rows stay as they were.
    QCOMPARE(lines.value(19 + 3),
             QString(R"(<td width="600" align="right" bgcolor="#53BBFF"><span class="style16">30</span></td>)"));
    QCOMPARE(lines.filter(QLatin1String("this machine")).size(), 1);

    // Without this machine in the table the view stays at the top.
    ShowComparison(20, Rows({"30 fps - Fast CPU (1P 8C/16T) x"}), wb1, wb2);
    QCOMPARE(wb1.focusTable(), -1);
    QVERIFY(!Lines(wb1).join('\n').contains(QLatin1String("this machine")));
}

void TestComparison::findMachineRow_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("row");
    // Chart rows from the top: 0 Zeta, 1 Beta Xeon, 2 Alpha Xeon.
    QTest::newRow("whole name") << "Alpha Xeon (1P 2C/2T)" << -1 << 2;
    QTest::newRow("part of it, letter case aside") << "xeon" << -1 << 1;
    QTest::newRow("the next one") << "xeon" << 1 << 2;
    QTest::newRow("round again from the top") << "xeon" << 2 << 1;
    QTest::newRow("only the label, not the remark") << "remark" << -1 << -1;
    QTest::newRow("not the frame rate") << "30" << -1 << -1;
    QTest::newRow("no machine of that name") << "Opteron" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TestComparison::findMachineRow()
{
    QFETCH(QString, query);
    QFETCH(int, after);
    QFETCH(int, row);
    const RowList table = Rows({"10 fps - Alpha Xeon (1P 2C/2T) remark", "20 fps - Beta Xeon (1P 4C/8T) remark",
                                "30 fps - Zeta CPU (1P 8C/16T) remark"});
    QCOMPARE(tachyra::FindMachineRow(table, query.toStdString(), after), row);
}

void TestComparison::promotionKeepsTheDateOfTheDownload()
{
    WriteBytes(UpdateFile(), "30 fps - New CPU (1P 1C/1T) new\r\n");
    const auto fetched = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
    std::filesystem::last_write_time(UpdateFile(), fetched);
    const std::optional<std::string> date = FileDate(UpdateFile());
    QVERIFY(date);
    QCOMPARE(date->size(), std::size_t(16)); // YYYY-MM-DD HH:MM

    PromoteResultsTable();

    QVERIFY(!std::filesystem::exists(UpdateFile()));
    QCOMPARE(FileDate(TableFile()), date);
    QVERIFY(!FileDate(UpdateFile()));
}

void TestComparison::noResultsTable()
{
    WriteBytes(ResultFile(), "12.5 fps - " + TestLabel + "\r\n");
    ComparisonWindow window;

    window.click();

    // The page opens all the same, with this machine's bar alone (the page's
    // notice says why there is no table); the table chart keeps its first page.
    QCOMPARE(OwnFps, 12.5);
    QCOMPARE(window.pageControl1.index(), 1);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Info"));
    QCOMPARE(Lines(window.embeddedWB1), Lines(InitialChartPage()));
    QCOMPARE(window.embeddedWB1.focusTable(), -1);
    QStringList own = Lines(ChartHeadLines());
    own << Lines(ChartRowBlock("<span class=\"style9\">" + TestLabel + "</span><br />", "12.5", 610, "#FF529E"))
        << "</body>"
        << "</html>";
    QCOMPARE(Lines(window.embeddedWB2), own);
    QVERIFY(window.listBox1.rows().empty());
}

void TestComparison::emptyResultsTable()
{
    WriteBytes(ResultFile(), "12.5 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), "");
    ComparisonWindow window;

    QCOMPARE(ErrorOf([&] { window.click(); }), QStringLiteral("List index out of bounds (-1)"));

    QCOMPARE(window.pageControl1.index(), 1);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Info"));
    QCOMPARE(Lines(window.embeddedWB1), Lines(InitialChartPage()));
    QVERIFY(window.embeddedWB2.lines().empty());
}

void TestComparison::infoReturnsToLog()
{
    // No files at all: Info reads nothing.
    std::filesystem::remove(folder_->file("x264"));
    ComparisonWindow window;
    window.button2.setCaption("Info");
    window.pageControl1.setIndex(1);
    window.embeddedWB2.assign(std::vector<std::string>{"own chart"});

    window.click();

    QCOMPARE(window.pageControl1.index(), 0);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Compare"));
    QCOMPARE(Lines(window.embeddedWB1), Lines(InitialChartPage()));
    QCOMPARE(Lines(window.embeddedWB2), QStringList{"own chart"});
}

void TestComparison::compareInfoCompareRedraws()
{
    WriteBytes(ResultFile(), "10 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), "20 fps - A (1P 1C/1T) a\r\n");
    ComparisonWindow window;

    window.click();
    QCOMPARE(BarWidths(Lines(window.embeddedWB2)), QList<int>{305});
    QCOMPARE(BarWidths(Lines(window.embeddedWB1)), QList<int>{610});
    const QStringList firstTable = Lines(window.embeddedWB1);

    WriteBytes(ResultFile(), "40 fps - " + TestLabel + "\r\n");
    WriteBytes(TableFile(), "20 fps - A (1P 1C/1T) a\r\n10 fps - B (1P 1C/1T) b\r\n");

    window.click();
    QCOMPARE(window.pageControl1.index(), 0);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Compare"));
    QCOMPARE(Lines(window.embeddedWB1), firstTable);

    window.click();
    QCOMPARE(window.pageControl1.index(), 1);
    QCOMPARE(QString::fromStdString(window.button2.caption()), QStringLiteral("Info"));
    QCOMPARE(OwnFps, 40.0);
    QCOMPARE(BarWidths(Lines(window.embeddedWB2)), QList<int>{610});
    QCOMPARE(BarWidths(Lines(window.embeddedWB1)), (QList<int>{305, 152}));
}

void TestComparison::everyWidthOfATable()
{
    // Every frame rate a result line holds (one decimal, 0 to 1000 fps)
    // against top values across that range: the bar's width.
    test::FigureDigest digest;
    char text[32];
    std::vector<Extended> values;
    for (int i = 0; i <= 10000; ++i) {
        std::snprintf(text, sizeof text, "%d.%d", i / 10, i % 10);
        values.push_back(ParseNumberExtended(text));
    }
    for (int top = 1; top <= 10000; top += 37) {
        const double scale = values[static_cast<std::size_t>(top)].ToDouble();
        for (const Extended& value : values) {
            const int width = BarWidth(value, scale);
#ifdef TACHYRA_TEST_HAVE_X87
            const long double exact = test::ToNative(value) / static_cast<long double>(scale) * 610.0L;
            const long double whole = std::floor(exact);
            const long double rounded = exact - whole > 0.5L          ? whole + 1
                                        : exact - whole < 0.5L        ? whole
                                        : std::fmod(whole, 2.0L) == 0 ? whole
                                                                      : whole + 1;
            if (width != static_cast<int>(rounded))
                QFAIL(qPrintable(QString::number(value.ToDouble()) + " of " + QString::number(scale)));
#endif
            digest.add(width);
        }
    }
    QCOMPARE(QString::fromStdString(digest.hex()),
             QString("4992c1be8d12117b9c8a24902f5718a94023855b15306c451d94d19dd9045911"));
}

QTEST_APPLESS_MAIN(TestComparison)
#include "TestComparison.moc"
