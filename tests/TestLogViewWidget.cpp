// The log view's widget: it shows the model's display lines as they are,
// follows changes from the first changed line, keeps the last changed line in
// sight, and lets the user select, copy and scroll.
#include "app/widgets/LogViewWidget.h"
#include "ui/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QtTest/QtTest>

#include <memory>

using namespace tachyra;

namespace {

// What the widget holds must be what the model counts, line for line.
void CompareWithModel(const LogViewWidget& widget, const LogView& model)
{
    // The count is compared first, so the loop below asks the widget only for lines it has. A
    // failing QCOMPARE returns from this helper alone: the test is marked as failed, but the
    // calling function runs on.
    QCOMPARE(widget.lineCount(), model.count());
    for (int i = 0; i < model.count(); ++i)
        QCOMPARE(widget.drawnLine(i), LogViewWidget::DrawnText(model.displayLine(i)));
}

// For i below 10 the text is six characters long, and the drag tests count on that: column 5 is in
// front of the number, column 6 is the end of the line.
std::string Numbered(int i) { return "line " + std::to_string(i); }

// A model and its widget at the window's size, with numbered lines to begin with.
struct ShownLog {
    // The widget is built from the model, so the model has to be declared first. Members are
    // constructed in this order and destroyed in reverse, which takes the widget down while its
    // model still exists.
    LogView model;
    LogViewWidget widget{model};
    explicit ShownLog(int numberedLines = 0)
    {
        // The size is set before the lines are added, so the scroll position they leave behind
        // belongs to this height.
        widget.resize(641, 393);
        for (int i = 0; i < numberedLines; ++i)
            model.add(Numbered(i));
    }
};

// The point in the middle of a row, on the gap in front of `column`.
QPoint Gap(const LogViewWidget& widget, int row, int column)
{
    // Rows count from the first visible line, so the same row means another line after scrolling.
    // The line must exist. Columns count characters of the drawn text, which can be fewer than the
    // model's line holds.
    const QString& drawn = widget.drawnLine(widget.topLine() + row);
    // For row 1, column 3 of an unscrolled log, x is the margin plus the width of "lin", and y is
    // one and a half line heights, well away from the rows above and below.
    return {LogViewWidget::LeftMargin + QFontMetrics(widget.font()).horizontalAdvance(drawn.left(column)),
            row * widget.lineHeight() + widget.lineHeight() / 2};
}

// `held` is the state of the buttons after the event, as Qt defines it: the left button for a
// press or a drag move, none for the release.
void SendMouse(QWidget& widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move is not caused by a button, so Qt expects NoButton here; that the left one is down
    // shows only in `held`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, modifiers);
    // sendEvent delivers before it returns and does not take ownership. The event can therefore
    // live on the stack, and the caller can check the widget's state on its next line.
    QApplication::sendEvent(&widget, &event);
}

// One move straight to the end point is enough, with no steps between. When both points are the
// same this is a plain click with a move of no distance.
void Drag(QWidget& widget, const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    SendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    SendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

// The angle is in eighths of a degree, 120 for a notch of a common wheel, and positive means away
// from the user. The pixel delta is left null, so the angle is the only measure of the turn.
void Wheel(QWidget& widget, int angle)
{
    const QPointF at(100, 100);
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// The text must match whole, with the "&" that marks the shortcut letter. The result is null when
// no action has that text, so callers check it before they use it.
QAction* ActionNamed(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for its namesake. Each test builds its own models and widgets; what they
// share is the application, with its clipboard.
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
    void selectsByDragging_data();
    void selectsByDragging();
    void selectAllAndCopyByKeys();
    void contextMenuCopiesAndSelectsAll();
    void scrollsByWheelAndKeys_data();
    void scrollsByWheelAndKeys();
    void selectionStaysWhileLinesComeBelowIt();
    void paintsTheSelectionHighlighted();
};

void TestLogViewWidget::fullDisplayLineFitsTheView()
{
    // The metrics come from the same font function the widget offers, so the test measures without
    // needing a widget.
    const QFontMetrics metrics(LogViewWidget::LogFont());
    const int fullLine = metrics.horizontalAdvance(QString(LogView::WrapWidth, QLatin1Char('W')));
    // QFontInfo describes the font the system really matched, not the one asked for. Only with a
    // fixed pitch does a row of W's stand for any full line; with a proportional fallback the
    // width measured above would say little.
    QVERIFY(QFontInfo(LogViewWidget::LogFont()).fixedPitch());
    QVERIFY2(fullLine + LogViewWidget::LeftMargin <= LogViewWidget::ViewWidth, qPrintable(QString::number(fullLine)));
    // Not needlessly small either: a full line uses most of the width.
    QVERIFY2(fullLine > LogViewWidget::ViewWidth * 8 / 10, qPrintable(QString::number(fullLine)));
}

// The rows hold input only. The expected lines come from the model itself, so these cases check
// that the widget agrees with it, whatever rule the model wraps by.
void TestLogViewWidget::showsTheModelsDisplayLines_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray longLine = QByteArray("word ").repeated(40); // 200 characters: three display lines
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short lines") << QByteArray("first\r\nsecond\r\nthird");
    QTest::newRow("final CR LF adds no line") << QByteArray("first\r\nsecond\r\n");
    QTest::newRow("wrapped long line") << QByteArray("head\r\n" + longLine + "\r\ntail\r\n");
    // A run with no blank in it offers no word boundary to wrap at.
    QTest::newRow("unbroken run longer than the width") << QByteArray(QByteArray(250, 'x') + "\r\nend");
    QTest::newRow("lone LF and CR stay inside a line") << QByteArray("a\nb\rc\r\nnext");
}

void TestLogViewWidget::showsTheModelsDisplayLines()
{
    QFETCH(QByteArray, text);
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    // The text is set after the widget has been attached, so the lines must reach it through the
    // model's change notice and not through a first reading in the constructor.
    model.setText(text.toStdString());
    CompareWithModel(widget, model);
}

// The rows show three outcomes. CR and LF vanish, tab and NUL become one blank each, and control
// or invisible formatting characters become a visible "?", so a reader can tell that something was
// there.
void TestLogViewWidget::controlCharacters_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("plain") << QByteArray("plain text") << "plain text";
    QTest::newRow("LF in front, as console lines have it") << QByteArray("\n encoded 60 frames") << " encoded 60 frames";
    QTest::newRow("lone CR and LF inside") << QByteArray("a\nb\rc") << "abc";
    QTest::newRow("tab") << QByteArray("a\tb") << "a b";
    // The length is given because the constructor would otherwise stop at the NUL and leave just
    // "x".
    QTest::newRow("NUL") << QByteArray("x\0y", 3) << "x y";
    // A server's information text is shown here: what it holds after
    // decoding neither starts an escape sequence nor turns the line around.
    QTest::newRow("C1 CSI") << QByteArray("a\xc2\x9b"
                                          "2Jb")
                            << "a?2Jb";
    QTest::newRow("right-to-left override") << QByteArray("\xe2\x80\xaelive") << "?live";
    QTest::newRow("right-to-left isolate") << QByteArray("\xe2\x81\xa7live") << "?live";
    QTest::newRow("zero-width space") << QByteArray("ev\xe2\x80\x8bil") << "ev?il";
    // The literal is split because "b" is a hex digit and would be read as part of the escape
    // before it. The character takes two UTF-16 units in a QString, yet a single "?" must stand
    // for it.
    QTest::newRow("tag, outside the basic plane") << QByteArray("a\xf3\xa0\x81\x81"
                                                                "b")
                                                  << "a?b";
    // This is the counterpart to the rows above: a right-to-left letter and an emoji outside the
    // basic plane are kept, so neither property alone may lead to a "?".
    QTest::newRow("letters of other scripts stay") << QByteArray("Caf\xc3\xa9 \xd7\xa9\xf0\x9f\x9a\x80")
                                                   << QString::fromUtf8("Caf\xc3\xa9 \xd7\xa9\xf0\x9f\x9a\x80");
}

void TestLogViewWidget::controlCharacters()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, drawn);
    // DrawnText is static and works on a single line, so no model or widget is needed.
    QCOMPARE(LogViewWidget::DrawnText(line.toStdString()), drawn);
}

void TestLogViewWidget::progressLineRewrittenInPlace()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    for (int i = 0; i < 60; ++i)
        model.add(Numbered(i));
    // The empty line holds the place of the progress line. With 60 lines before it, its index is
    // 60, and the widget must stay at 61 lines through all the updates.
    model.add("");
    const int progress = model.count() - 1;
    // Adding the last line has already scrolled it into sight, so rewriting it gives no reason to
    // scroll. The position noted here must still hold after the loop.
    const int top = widget.topLine();
    for (int frame = 0; frame < 2000; ++frame) {
        // The division is between integers, so the percentage moves on every 20 updates: 39 gives
        // "[1.0%]" and 40 gives "[2.0%]". The text holds no character that drawing would alter, so
        // it can be compared directly.
        const std::string update = "[" + std::to_string(frame / 20) + ".0%] " + std::to_string(frame) +
                                   "/500 frames, 12.34 fps, 29000.00 kb/s, eta 0:00:39";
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
    // The division drops the remainder: a row that is only partly visible at the bottom does not
    // count.
    QCOMPARE(visible, 393 / widget.lineHeight());

    for (int i = 0; i < 100; ++i)
        model.add(Numbered(i));
    QCOMPARE(widget.topLine(), 100 - visible); // the last line sits at the bottom

    model.setLine(10, "changed far above");
    QCOMPARE(widget.topLine(), 10); // scrolled up just enough

    model.setLine(10 + visible - 1, "changed at the bottom row");
    QCOMPARE(widget.topLine(), 10); // already in sight: no scrolling

    model.add("appended");
    QCOMPARE(widget.topLine(), 101 - visible);

    model.insert(5, "inserted high up");       // everything after it moved down one line
    QCOMPARE(widget.topLine(), 102 - visible); // the last line that really changed is the last one
    CompareWithModel(widget, model);
}

void TestLogViewWidget::textReplacedFromTheTopShowsTheTop()
{
    LogView model;
    LogViewWidget widget(model);
    widget.resize(641, 393);
    for (int i = 0; i < 100; ++i)
        model.add(Numbered(i));
    // The view must start out scrolled down, or finding 0 further below would prove nothing.
    QVERIFY(widget.topLine() > 0);

    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "readme " + std::to_string(i) + "\r\n";
    model.setText(text);
    QCOMPARE(widget.topLine(), 0);
    CompareWithModel(widget, model);

    // An empty log has no last line to follow, so the position must come to rest at 0 and not
    // below it.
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
    // The pattern is seven characters long and may overshoot the width, so the result is cut
    // afterwards. It has no blanks, and at exactly WrapWidth characters it fills one display line
    // without wrapping.
    while (full.size() < std::size_t(LogView::WrapWidth))
        full += "HIL|M#W";
    full.resize(LogView::WrapWidth);
    model.setText(full + "\r\nHello World 1234567890\r\n");
    // grab() renders the widget into a pixmap without it having to be shown on a screen.
    const QImage image = widget.grab().toImage();

    // Every pixel lies between white and the log's grey, and the fully
    // covered ones are that grey; a full line ends inside the view.
    int darkest = 255;
    // This stays -1 if nothing is drawn in the first row, and the lower bound checked below then
    // fails.
    int rightmostInk = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != qRgb(255, 255, 255)) {
                // Antialiasing for the sub-pixels of a screen would give glyph edges a coloured
                // fringe, with red and blue apart. Equal values mean plain grey smoothing.
                QCOMPARE(qRed(pixel), qBlue(pixel));
                darkest = std::min(darkest, qGray(pixel));
                // Only the first row holds the full line, so ink in the second row must not count
                // towards its right end.
                if (y < widget.lineHeight())
                    rightmostInk = std::max(rightmostInk, x);
            }
        }
    // Edge pixels are blends with white and so lighter; the darkest pixel is thus the text colour
    // itself. A tolerance of 2 on either side accepts 62 to 66.
    QVERIFY2(std::abs(darkest - 64) <= 2, qPrintable(QString::number(darkest)));
    QVERIFY(rightmostInk > 500);
    QVERIFY(rightmostInk < LogViewWidget::ViewWidth);
    // The bottom right corner lies beyond all text and shows that the background is filled over
    // the whole widget.
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
}

void TestLogViewWidget::modelOutlivesTheWidget()
{
    LogView model;
    {
        // The inner block ends the widget's life before the model's. The add() after it would call
        // into a destroyed object if the widget had left its change handler with the model.
        LogViewWidget widget(model);
        model.add("shown");
    }
    model.add("after the widget has gone");
    QCOMPARE(model.count(), 2);
}

void TestLogViewWidget::selectsByDragging_data()
{
    // QPoint merely serves as a pair here: x is the row and y is the column, the other way round
    // from a position on the screen.
    QTest::addColumn<QPoint>("from"); // (row, column)
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("selected");
    QTest::newRow("inside a line") << QPoint(0, 2) << QPoint(0, 6) << "ne 0";
    QTest::newRow("over three lines") << QPoint(0, 5) << QPoint(2, 4) << "0\nline 1\nline";
    QTest::newRow("dragged upwards") << QPoint(2, 4) << QPoint(0, 5) << "0\nline 1\nline";
    // Column 0 of the next row lies just behind the line break, so the break is selected but
    // nothing of row 2.
    QTest::newRow("to the end of a line and its break") << QPoint(1, 0) << QPoint(2, 0) << "line 1\n";
    QTest::newRow("a click selects nothing") << QPoint(1, 3) << QPoint(1, 3) << "";
}

void TestLogViewWidget::selectsByDragging()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, selected);
    // Five lines fit into the view, so it is not scrolled and a row number is also the line
    // number.
    ShownLog log(5);
    LogViewWidget& widget = log.widget;
    Drag(widget, Gap(widget, from.x(), from.y()), Gap(widget, to.x(), to.y()));
    QCOMPARE(widget.selectedText(), selected);
    // A selection with no extent must count as none, which the click row checks.
    QCOMPARE(widget.hasSelection(), !selected.isEmpty());

    // Shift and a click take the selection on from where it began.
    if (from != to) {
        SendMouse(widget, QEvent::MouseButtonPress, Gap(widget, 4, 6), Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(widget, QEvent::MouseButtonRelease, Gap(widget, 4, 6), Qt::NoButton, Qt::ShiftModifier);
        QVERIFY(widget.selectedText().endsWith(QStringLiteral("line 4")));
    }
}

void TestLogViewWidget::selectAllAndCopyByKeys()
{
    ShownLog log;
    LogView& model = log.model;
    LogViewWidget& widget = log.widget;
    const std::string longLine = QByteArray("word ").repeated(40).toStdString();
    // The last line begins with a lone LF. It belongs to the line in the model but is not drawn,
    // so it must not turn up in the copied text either.
    model.setText("first\r\n" + longLine + "\r\n\nlast");
    // A known text on the clipboard makes it visible if copying without a selection overwrites or
    // empties it.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before")); // nothing selected, nothing copied

    QTest::keyClick(&widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
    // What is copied is what is shown: the display lines as drawn.
    QStringList shown;
    for (int i = 0; i < widget.lineCount(); ++i)
        shown << widget.drawnLine(i);
    QCOMPARE(widget.lineCount(), model.count());
    // The lines are joined by LF with none after the last. A long line therefore comes out with
    // breaks where the display wraps it, not as the single line it was in the source text.
    QCOMPARE(QApplication::clipboard()->text(), shown.join(QLatin1Char('\n')));
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("first\nword word")));
    QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("\nlast")));
}

void TestLogViewWidget::contextMenuCopiesAndSelectsAll()
{
    ShownLog log;
    LogView& model = log.model;
    LogViewWidget& widget = log.widget;
    model.setText("one\r\ntwo\r\n");

    // The caller owns the menu. It is never opened; triggering its actions directly has the same
    // effect as choosing them.
    std::unique_ptr<QMenu> menu(widget.createContextMenu());
    QAction* copy = ActionNamed(*menu, QStringLiteral("&Copy"));
    QAction* selectAll = ActionNamed(*menu, QStringLiteral("Select &All"));
    QVERIFY(copy && selectAll);
    QVERIFY(!copy->isEnabled()); // nothing is selected yet
    QVERIFY(selectAll->isEnabled());
    selectAll->trigger();
    // The CR LF that ends the text adds no display line, so there is no break after "two".
    QCOMPARE(widget.selectedText(), QStringLiteral("one\ntwo"));

    // A second menu is built because the first was made before anything was selected. The action
    // is looked up anew, as the old pointer goes with the old menu.
    menu.reset(widget.createContextMenu());
    copy = ActionNamed(*menu, QStringLiteral("&Copy"));
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
}

void TestLogViewWidget::scrollsByWheelAndKeys_data()
{
    // What is done, from the top or from the bottom, and how far the first
    // visible line moves: in lines, in pages and in wheel steps.
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<int>("key"); // 0: the wheel
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("wheel"); // angle, 120 a notch; up is positive
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("wheelSteps");
    // The table's column is an int and the fetch must name the same type, so the flags are
    // converted here once.
    const int none = Qt::NoModifier;
    const int control = Qt::ControlModifier;
    QTest::newRow("wheel up a notch") << false << 0 << none << 120 << 0 << 0 << -1;
    QTest::newRow("wheel down a notch") << true << 0 << none << -120 << 0 << 0 << 1;
    QTest::newRow("wheel up past the top stops there") << true << 0 << none << 360 << 0 << 0 << 0;
    // A quarter of a notch at the usual three lines a notch is 0.75 of a line, which is not enough
    // to scroll.
    QTest::newRow("a turn smaller than a line moves nothing yet") << false << 0 << none << 30 << 0 << 0 << 0;
    QTest::newRow("up arrow") << false << int(Qt::Key_Up) << none << 0 << -1 << 0 << 0;
    QTest::newRow("down arrow") << true << int(Qt::Key_Down) << none << 0 << 1 << 0 << 0;
    QTest::newRow("down arrow at the bottom") << false << int(Qt::Key_Down) << none << 0 << 0 << 0 << 0;
    QTest::newRow("page up") << false << int(Qt::Key_PageUp) << none << 0 << 0 << -1 << 0;
    QTest::newRow("page down") << true << int(Qt::Key_PageDown) << none << 0 << 0 << 1 << 0;
    // 1000 lines are more than the log has; the clamp in the test turns them into "all the way" to
    // the top, and in the next row to the bottom.
    QTest::newRow("Ctrl+Home") << false << int(Qt::Key_Home) << control << 0 << -1000 << 0 << 0;
    QTest::newRow("Ctrl+End") << true << int(Qt::Key_End) << control << 0 << 1000 << 0 << 0;
}

void TestLogViewWidget::scrollsByWheelAndKeys()
{
    QFETCH(bool, fromTop);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, wheel);
    QFETCH(int, lines);
    QFETCH(int, pages);
    QFETCH(int, wheelSteps);
    ShownLog log(100);
    LogViewWidget& widget = log.widget;
    const int bottom = 100 - widget.visibleLineCount();
    QCOMPARE(widget.topLine(), bottom); // a run's output ends in sight
    if (fromTop) {
        widget.scrollBy(-100);
        QCOMPARE(widget.topLine(), 0);
    }
    const int start = widget.topLine();

    if (key)
        QTest::keyClick(&widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    else
        Wheel(widget, wheel);
    // If 28 rows were visible, bottom would be 72: page up from there expects 72 - 28 = 44, and
    // Ctrl+Home expects 72 - 1000, held at 0. The wheel's step is read from the application
    // because it is a user setting.
    const int expected = std::clamp(
        start + lines + pages * widget.visibleLineCount() + wheelSteps * QApplication::wheelScrollLines(), 0, bottom);
    QCOMPARE(widget.topLine(), expected);
    // The drawn text is checked as well, so that the position and the lines found there agree.
    if (expected != start)
        QCOMPARE(widget.drawnLine(widget.topLine()), QString::fromStdString(Numbered(expected)));
}

void TestLogViewWidget::selectionStaysWhileLinesComeBelowIt()
{
    ShownLog log(5);
    LogView& model = log.model;
    LogViewWidget& widget = log.widget;
    Drag(widget, Gap(widget, 1, 0), Gap(widget, 2, 6));
    QCOMPARE(widget.selectedText(), QStringLiteral("line 1\nline 2"));

    // A run goes on below the selection: appended lines and a progress line in place.
    model.add("[1.0%] 1/100 frames, 3.21 fps, 12000.00 kb/s, eta 0:00:28");
    model.setLine(model.count() - 1, "[2.0%] 2/100 frames, 3.21 fps, 12000.00 kb/s, eta 0:00:27");
    QCOMPARE(widget.selectedText(), QStringLiteral("line 1\nline 2"));

    // The selected lines themselves change: the selection goes.
    model.setLine(2, "changed");
    QVERIFY(!widget.hasSelection());
    // A fresh selection is needed, since the change above has removed the first one.
    Drag(widget, Gap(widget, 0, 0), Gap(widget, 1, 2));
    model.setText("new text\r\n");
    QVERIFY(!widget.hasSelection());
}

void TestLogViewWidget::paintsTheSelectionHighlighted()
{
    ShownLog log;
    LogView& model = log.model;
    LogViewWidget& widget = log.widget;
    model.setText("selected here\r\nnot this one\r\n");
    Drag(widget, Gap(widget, 0, 0), Gap(widget, 0, 8));
    const QImage image = widget.grab().toImage();
    const QColor highlight = widget.palette().color(QPalette::Highlight);

    // Counts the pixels of one row from fromX up to but not including toX that have exactly the
    // highlight colour. Pixels covered or tinted by a glyph do not match, so even a fully selected
    // stretch counts less than its area.
    auto highlighted = [&](int row, int fromX, int toX) {
        int count = 0;
        for (int y = row * widget.lineHeight(); y < (row + 1) * widget.lineHeight(); ++y)
            for (int x = fromX; x < toX; ++x)
                count += image.pixelColor(x, y) == highlight;
        return count;
    };
    const int selectedEnd = Gap(widget, 0, 8).x();
    // Half the area leaves room for the glyphs of "selected". The strip starts at 0, so it takes
    // in the left margin too.
    QVERIFY(highlighted(0, 0, selectedEnd) > selectedEnd * widget.lineHeight() / 2);
    // The column at the boundary itself is left out, as it may fall on either side.
    QCOMPARE(highlighted(0, selectedEnd + 1, image.width()), 0);
    QCOMPARE(highlighted(1, 0, image.width()), 0);
}

// This main creates a QApplication, which widgets, fonts and the clipboard need.
QTEST_MAIN(TestLogViewWidget)
#include "TestLogViewWidget.moc"
