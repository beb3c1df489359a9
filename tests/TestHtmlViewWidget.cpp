// The HTML view: what it is handed in place of the chart documents, and that
// it draws the charts as a browser does (bars their full width and no wider,
// the style block in force, no blank line between a caption and its bar).
#include "app/widgets/HtmlViewWidget.h"
#include "results/Comparison.h"
#include "ui/Controls.h"

#include <QImage>
#include <QScrollBar>
#include <QtTest/QtTest>

#include <optional>

using namespace tachyra;

namespace {

// These must match the colours in the markup, #FF529E, #53BBFF and #F0F0F0, since the tests find
// bars by exact pixel colour.
const QRgb OwnBar = qRgb(0xff, 0x52, 0x9e);
const QRgb TableBar = qRgb(0x53, 0xbb, 0xff);
const QRgb Rest = qRgb(0xf0, 0xf0, 0xf0);

// A complete document with one caption and one bar `width` pixels wide, put together from the same
// line builders as the results code.
std::vector<std::string> OwnChart(int width)
{
    std::vector<std::string> lines = ChartHeadLines();
    for (auto& line : ChartRowBlock("<span class=\"style9\">Test Machine @ 3.6GHz ( 8C / 8T )</span><br />", "12.3",
                                    width, "#FF529E"))
        lines.push_back(line);
    lines.push_back("</body>");
    lines.push_back("</html>");
    return lines;
}

// One caption and bar for each width. `widths` must not be empty, or the pop_back below would take
// a line of the head.
std::vector<std::string> TableChart(const std::vector<int>& widths)
{
    std::vector<std::string> lines = ChartHeadLines();
    for (int width : widths)
        for (auto& line :
             ChartRowBlock("<span class=\"style9\">Machine<span class=\"style14\"> remark</span></span><br />", "20.5",
                           width, "#53BBFF"))
            lines.push_back(line);
    lines.pop_back(); // the table chart drops the last "<br />"
    lines.push_back("</body>");
    lines.push_back("</html>");
    return lines;
}

// The window the views sit in. Its small font is set after the views exist,
// as the program's main window does.
struct Window : QWidget {
    Window() { resize(700, 400); }
    // Qt passes a parent's font on to its children, so this puts the charts to the test: their
    // text must keep the browser's default size and not shrink to 8 points.
    void useWindowFont()
    {
        QFont small(QStringLiteral("DejaVu Sans"));
        small.setPointSize(8);
        setFont(small);
    }
};

// The bounding box of the pixels found, with all edges inclusive: left 0 and right 608 make a
// width of 609. The start values are inverted so that the first pixel sets every edge, and right
// stays -1 when there is none.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool found() const { return right >= 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Searches rows fromY to toY inclusive; a negative toY means down to the last row. The result is
// one box around all matches, so several bars of one colour come back as a single extent.
Extent PixelsOf(const QImage& image, QRgb colour, int fromY = 0, int toY = -1)
{
    Extent e;
    if (toY < 0)
        toY = image.height() - 1;
    for (int y = fromY; y <= toY; ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

// Puts the lines into the view and returns what it paints. The view's parent must be a Window, as
// the cast is unchecked. refreshNow is needed because a changed model otherwise shows only after
// the event loop has turned.
QImage Draw(HtmlViewWidget& view, HtmlLines& model, std::vector<std::string> lines, QSize size)
{
    static_cast<Window*>(view.parentWidget())->useWindowFont();
    view.resize(size);
    model.assign(std::move(lines));
    view.refreshNow();
    return view.grab().toImage();
}

} // namespace

class TestHtmlViewWidget : public QObject {
    Q_OBJECT

private slots:
    void adaptedDocument_data();
    void adaptedDocument();
    void modelLinesStayAsTheyAre();
    void fullOwnBarFillsTheWidthAndNoMore();
    void captionSitsRightAboveItsBarInTheStyleColour();
    void barTextIsCentredInTheBar();
    void zeroWidthBarLeavesOnlyTheGreyRest();
    void tableChartBarsFitAndStandApart();
    void changesAreShownAfterTheEventLoopTurns();
};

// Each row gives document lines, a text the adapted document must hold and one it must not. The
// expected texts show the lines joined with LF.
void TestHtmlViewWidget::adaptedDocument_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("mustHold");
    QTest::addColumn<QString>("mustNotHold");

    // The markers go but their lines stay behind empty, hence the doubled line breaks in the
    // expected text.
    QTest::newRow("style text without comment markers")
        << QStringList{"<style type=\"text/css\">", "<!--", ".style9 {color: #505050; }", "-->", "</style>"}
        << "<style type=\"text/css\">\n\n.style9 {color: #505050; }\n\n</style>"
        << "<!--";
    QTest::newRow("comment outside the style stays") << QStringList{"<!-- note -->", "<p>x</p>"} << "<!-- note -->"
                                                     << "";
    // In the drawn view this break would add an empty line between the caption and its bar.
    QTest::newRow("line break in front of a table dropped")
        << QStringList{"<span>caption</span><br />", "<table width=\"610\">"}
        << "<span>caption</span>\n<table width=\"610\">"
        << "<br />";
    QTest::newRow("line break after a table stays")
        << QStringList{"</table>", "<br />", "</body>"} << "</table>\n<br />\n</body>"
        << "";
    QTest::newRow("empty zero-width rest cell dropped")
        << QStringList{"<td width=\"10\" bgcolor=\"#FF529E\">&nbsp;</td>",
                       "<td width=\"0\" bgcolor=\"#F0F0F0\">&nbsp;</td>", "</tr>"}
        << "<td width=\"10\" bgcolor=\"#FF529E\">&nbsp;</td>\n\n</tr>"
        << "width=\"0\"";
    QTest::newRow("empty zero-width bar cell dropped")
        << QStringList{"<td width=\"0\" align=\"right\" bgcolor=\"#FF529E\"></td>", "<td width=\"10\">&nbsp;</td>"}
        << "\n<td width=\"10\">&nbsp;</td>"
        << "width=\"0\"";
    // The text in the cell is what saves it; zero width alone is no reason to drop a cell.
    QTest::newRow("zero-width cell with text stays")
        << QStringList{"<td width=\"0\" class=\"style9\">0</td>"} << "<td width=\"0\" class=\"style9\">0</td>"
        << "";
    // The value has to be matched whole: 600 also ends in 0.
    QTest::newRow("other widths stay") << QStringList{"<td width=\"600\" bgcolor=\"#F0F0F0\">&nbsp;</td>"}
                                       << "<td width=\"600\" bgcolor=\"#F0F0F0\">&nbsp;</td>"
                                       << "";
}

void TestHtmlViewWidget::adaptedDocument()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, mustHold);
    QFETCH(QString, mustNotHold);
    std::vector<std::string> document;
    for (const QString& line : lines)
        document.push_back(line.toStdString());
    const QString adapted = HtmlViewWidget::AdaptedDocument(document);
    QVERIFY2(adapted.contains(mustHold), qPrintable(adapted));
    // Every string contains the empty string, so rows without a forbidden text have to be left out
    // here.
    if (!mustNotHold.isEmpty())
        QVERIFY2(!adapted.contains(mustNotHold), qPrintable(adapted));
}

void TestHtmlViewWidget::modelLinesStayAsTheyAre()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    // A zero-width bar is one of the cases the view rewrites for drawing. The rewriting must work
    // on a copy, with the model still holding the lines it was given.
    const std::vector<std::string> lines = OwnChart(0);
    model.assign(lines);
    view.refreshNow();
    QVERIFY(model.lines() == lines);
}

void TestHtmlViewWidget::fullOwnBarFillsTheWidthAndNoMore()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    const QImage image = Draw(view, model, OwnChart(610), QSize(609, 49));
    const Extent bar = PixelsOf(image, OwnBar);
    QVERIFY(bar.found());
    QCOMPARE(bar.left, 0);
    QCOMPARE(bar.right, 608); // 610 wide, cut by the 609-pixel view
    // Looks only at the bar's own rows: at full width no grey may be left beside it.
    QVERIFY(!PixelsOf(image, Rest, bar.top, bar.bottom).found());
    // A browser's row for a 16-pixel serif &nbsp;: about 18 pixels high.
    QVERIFY2(bar.height() >= 16 && bar.height() <= 22, qPrintable(QString::number(bar.height())));
    QVERIFY(bar.bottom < 49);
}

void TestHtmlViewWidget::captionSitsRightAboveItsBarInTheStyleColour()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    const QImage image = Draw(view, model, OwnChart(300), QSize(609, 49));
    const Extent bar = PixelsOf(image, OwnBar);
    QVERIFY(bar.found());
    // The space above the bar is about one caption line; a second line would push the bar below
    // row 22.
    QVERIFY2(bar.top >= 8 && bar.top <= 22, qPrintable(QString::number(bar.top)));

    // The caption's ink: the darkest pixel is style9's #505050, not black.
    int darkest = 255;
    // Rows are visited from top to bottom, so the last assignment leaves the lowest row with ink;
    // -1 means there was no caption at all.
    int lowestInk = -1;
    for (int y = 0; y < bar.top; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int grey = qGray(image.pixel(x, y)); grey < 200) {
                darkest = std::min(darkest, grey);
                lowestInk = y;
            }
    QVERIFY(lowestInk >= 0);
    // 0x50 is 80, so 72 to 88 passes. Text drawn in plain black, with the style block ignored,
    // would give a value near 0.
    QVERIFY2(std::abs(darkest - 0x50) <= 8, qPrintable(QString::number(darkest)));
    // No empty line between the caption and the bar.
    QVERIFY2(bar.top - lowestInk <= 8, qPrintable(QString("%1 %2").arg(lowestInk).arg(bar.top)));
}

void TestHtmlViewWidget::barTextIsCentredInTheBar()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    const QImage image = Draw(view, model, OwnChart(610), QSize(609, 49));
    const Extent bar = PixelsOf(image, OwnBar);
    // The white text "12.3" right-aligned in the 600-pixel cell.
    const Extent text = PixelsOf(image, qRgb(255, 255, 255), bar.top, bar.bottom);
    QVERIFY(text.found());
    // The cell covers columns 0 to 599, and text that begins beyond column 540 is at its right
    // end, not its left or middle.
    QVERIFY(text.right < 600 && text.left > 540);
    // Rows of bar colour above and below the digits. With a bar in rows 20 to 39 and text in rows
    // 25 to 33, that is 5 and 6, a difference of 1.
    const int above = text.top - bar.top;
    const int below = bar.bottom - text.bottom;
    QVERIFY2(std::abs(above - below) <= 3, qPrintable(QString("%1 %2").arg(above).arg(below)));
}

void TestHtmlViewWidget::zeroWidthBarLeavesOnlyTheGreyRest()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    const QImage image = Draw(view, model, OwnChart(0), QSize(609, 49));
    // Not a single column of the bar colour may remain, which is why the empty zero-width cell is
    // dropped before drawing.
    QVERIFY(!PixelsOf(image, OwnBar).found());
    const Extent rest = PixelsOf(image, Rest);
    QVERIFY(rest.found());
    QCOMPARE(rest.left, 0);
    QCOMPARE(rest.right, 608);
}

void TestHtmlViewWidget::tableChartBarsFitAndStandApart()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, true, &window);
    window.show();
    // One full bar, one half and one short. The view is 633 pixels wide, so the full bar is not
    // cut off here as it is in the 609-pixel views.
    const QImage image = Draw(view, model, TableChart({610, 305, 29}), QSize(633, 247));
    // A maximum of 0 means there is nothing to scroll sideways to, so the chart fits.
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    const Extent bars = PixelsOf(image, TableBar);
    QVERIFY(bars.found());
    QCOMPARE(bars.left, 0);
    QCOMPARE(bars.right, 609); // the full bar, 610 pixels, and not one more
    // The shorter bars are filled up with grey, which must end at the same column as the full bar.
    const Extent rest = PixelsOf(image, Rest);
    QVERIFY(rest.right <= 609);
    // Between two bars a browser leaves the line of the <br /> and the next
    // caption's line: about two lines of the 16-pixel default font.
    std::vector<std::pair<int, int>> barRows; // first and last row of each bar
    bool inBar = false;
    // Walks down column 5, which lies inside even the 29-pixel bar, and notes where the bar colour
    // starts and stops.
    for (int y = 0; y < image.height(); ++y) {
        const bool blue = (image.pixel(5, y) & 0xffffff) == (TableBar & 0xffffff);
        if (blue && !inBar)
            barRows.push_back({y, y});
        if (blue)
            barRows.back().second = y;
        inBar = blue;
    }
    QCOMPARE(barRows.size(), std::size_t(3));
    for (std::size_t i = 1; i < barRows.size(); ++i) {
        // Counts the rows strictly between two bars: one ending at row 33 and the next starting at
        // row 70 leave 70 - 33 - 1 = 36.
        const int gap = barRows[i].first - barRows[i - 1].second - 1;
        QVERIFY2(gap >= 28 && gap <= 44, qPrintable(QString::number(gap)));
    }
}

// No refreshNow here: the view has to notice the model's changes by itself, but only once control
// is back in the event loop.
void TestHtmlViewWidget::changesAreShownAfterTheEventLoopTurns()
{
    HtmlLines model;
    Window window;
    HtmlViewWidget view(model, false, &window);
    model.assign(OwnChart(610));
    // Directly after assign the view must still be empty, which shows that the update is put off.
    QVERIFY(view.toPlainText().isEmpty());
    // QTRY_VERIFY keeps the event loop running until the condition holds or its time is up, giving
    // the delayed update its chance.
    QTRY_VERIFY(view.toPlainText().contains("Test Machine"));
    model.clear();
    QTRY_VERIFY(view.toPlainText().isEmpty());
}

// Widgets need a full application object, so the variant without a GUI would not do here.
QTEST_MAIN(TestHtmlViewWidget)
#include "TestHtmlViewWidget.moc"
