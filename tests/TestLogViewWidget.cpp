// The log view's widget: it shows the model's display lines as they are,
// follows changes from the first changed line, and keeps the last changed
// line in sight.
#include "app/widgets/LogViewWidget.h"
#include "ui/LogView.h"

#include <QFontMetrics>
#include <QImage>
#include <QtTest/QtTest>

#include <memory>

using namespace tachyra;

namespace {

// What the widget holds must be what the model counts, line for line.
void CompareWithModel(const LogViewWidget& widget, const LogView& model)
{
    QCOMPARE(widget.lineCount(), model.count());
    for (int i = 0; i < model.count(); ++i)
        QCOMPARE(widget.drawnLine(i), LogViewWidget::DrawnText(model.displayLine(i)));
}

std::string Numbered(int i) { return "line " + std::to_string(i); }

} // namespace

class TestLogViewWidget : public QObject {
    Q_OBJECT

private slots:
    void fullDisplayLineFitsTheView();
    void showsTheModelsDisplayLines_data();
    void showsTheModelsDisplayLines();
    void controlCharacters_data();
    void controlCharacters();
    void progressLineRewrittenInPlace();
    void keepsTheLastChangedLineInSight();
    void textReplacedFromTheTopShowsTheTop();
    void paintsGreyTextOnWhite();
    void modelOutlivesTheWidget();
};

void TestLogViewWidget::fullDisplayLineFitsTheView()
{
    const QFontMetrics metrics(LogViewWidget::LogFont());
    const int fullLine = metrics.horizontalAdvance(QString(LogView::WrapWidth, QLatin1Char('W')));
    QVERIFY(QFontInfo(LogViewWidget::LogFont()).fixedPitch());
    QVERIFY2(fullLine + LogViewWidget::LeftMargin <= LogViewWidget::ViewWidth, qPrintable(QString::number(fullLine)));
    // Not needlessly small either: a full line uses most of the width.
    QVERIFY2(fullLine > LogViewWidget::ViewWidth * 8 / 10, qPrintable(QString::number(fullLine)));
}

void TestLogViewWidget::showsTheModelsDisplayLines_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray longLine = QByteArray("word ").repeated(40);  // 200 characters: three display lines
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short lines") << QByteArray("first\r\nsecond\r\nthird");
    QTest::newRow("final CR LF adds no line") << QByteArray("first\r\nsecond\r\n");
    QTest::newRow("wrapped long line") << QByteArray("head\r\n" + longLine + "\r\ntail\r\n");
    QTest::newRow("unbroken run longer than the width") << QByteArray(QByteArray(250, 'x') + "\r\nend");
    QTest::newRow("lone LF and CR stay inside a line") << QByteArray("a\nb\rc\r\nnext");
}

void TestLogViewWidget::showsTheModelsDisplayLines()
{
    QFETCH(QByteArray, text);
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    model.setText(text.toStdString());
    CompareWithModel(widget, model);
}

void TestLogViewWidget::controlCharacters_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("plain") << QByteArray("plain text") << "plain text";
    QTest::newRow("LF in front, as console lines have it") << QByteArray("\n encoded 60 frames") << " encoded 60 frames";
    QTest::newRow("lone CR and LF inside") << QByteArray("a\nb\rc") << "abc";
    QTest::newRow("tab") << QByteArray("a\tb") << "a b";
    QTest::newRow("NUL") << QByteArray("x\0y", 3) << "x y";
}

void TestLogViewWidget::controlCharacters()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, drawn);
    QCOMPARE(LogViewWidget::DrawnText(line.toStdString()), drawn);
}

void TestLogViewWidget::progressLineRewrittenInPlace()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    for (int i = 0; i < 60; ++i)
        model.add(Numbered(i));
    model.add("");
    const int progress = model.count() - 1;
    const int top = widget.topLine();
    for (int frame = 0; frame < 2000; ++frame) {
        const std::string update = "[" + std::to_string(frame / 20) + ".0%] " + std::to_string(frame)
                                   + "/500 frames, 12.34 fps, 29000.00 kb/s, eta 0:00:39";
        model.setLine(progress, update);
        QCOMPARE(widget.lineCount(), progress + 1);
        QCOMPARE(widget.drawnLine(progress), QString::fromStdString(update));
    }
    QCOMPARE(widget.topLine(), top);
    CompareWithModel(widget, model);
}

void TestLogViewWidget::keepsTheLastChangedLineInSight()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    const int visible = widget.visibleLineCount();
    QCOMPARE(visible, 393 / widget.lineHeight());

    for (int i = 0; i < 100; ++i)
        model.add(Numbered(i));
    QCOMPARE(widget.topLine(), 100 - visible);  // the last line sits at the bottom

    model.setLine(10, "changed far above");
    QCOMPARE(widget.topLine(), 10);             // scrolled up just enough

    model.setLine(10 + visible - 1, "changed at the bottom row");
    QCOMPARE(widget.topLine(), 10);             // already in sight: no scrolling

    model.add("appended");
    QCOMPARE(widget.topLine(), 101 - visible);

    model.insert(5, "inserted high up");         // everything after it moved down one line
    QCOMPARE(widget.topLine(), 102 - visible);  // the last line that really changed is the last one
    CompareWithModel(widget, model);
}

void TestLogViewWidget::textReplacedFromTheTopShowsTheTop()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    for (int i = 0; i < 100; ++i)
        model.add(Numbered(i));
    QVERIFY(widget.topLine() > 0);

    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "readme " + std::to_string(i) + "\r\n";
    model.setText(text);
    QCOMPARE(widget.topLine(), 0);
    CompareWithModel(widget, model);

    model.clear();
    QCOMPARE(widget.topLine(), 0);
    QCOMPARE(widget.lineCount(), 0);
}

void TestLogViewWidget::paintsGreyTextOnWhite()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    std::string full;
    while (full.size() < std::size_t(LogView::WrapWidth))
        full += "HIL|M#W";
    full.resize(LogView::WrapWidth);
    model.setText(full + "\r\nHello World 1234567890\r\n");
    const QImage image = widget.grab().toImage();

    // Every pixel lies between white and the log's grey, and the fully
    // covered ones are that grey; a full line ends inside the view.
    int darkest = 255;
    int rightmostInk = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != qRgb(255, 255, 255)) {
                QCOMPARE(qRed(pixel), qBlue(pixel));
                darkest = std::min(darkest, qGray(pixel));
                if (y < widget.lineHeight())
                    rightmostInk = std::max(rightmostInk, x);
            }
        }
    QVERIFY2(std::abs(darkest - 64) <= 2, qPrintable(QString::number(darkest)));
    QVERIFY(rightmostInk > 500);
    QVERIFY(rightmostInk < LogViewWidget::ViewWidth);
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
}

void TestLogViewWidget::modelOutlivesTheWidget()
{
    LogView model;
    {
        LogViewWidget widget(model);
        model.add("shown");
    }
    model.add("after the widget has gone");
    QCOMPARE(model.count(), 2);
}

QTEST_MAIN(TestLogViewWidget)
#include "TestLogViewWidget.moc"
