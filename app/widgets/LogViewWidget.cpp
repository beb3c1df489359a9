/*
 * Keeps the model's display lines as drawn text and paints, scrolls and selects from that copy.
 * Changes enter through modelChanged, which re-reads lines, drops a selection they touch, moves
 * top_ and asks for a repaint where one is needed; the mouse, wheel and key handlers move top_ or
 * the selection and then repaint. The highlight and the hit test both measure text through
 * columnX, so a click selects what is seen under it. Whatever moves top_ ends in clampTop, which
 * needs lines_ and the widget's height to be current by then.
 */
#include "app/widgets/LogViewWidget.h"

#include "app/widgets/ShownText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace tachyra {

namespace {

const QColor TextColour(64, 64, 64);

QFont MonospaceFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// The search steps down from 16 pixels until a line of WrapWidth letters M plus the left margin
// fits, and ends at 6 even if that is still too wide. The result is kept from the first call on,
// which must come after the application object exists, because it measures fonts.
QFont LogViewWidget::LogFont()
{
    static const QFont font = [] {
        const QString fullLine(LogView::WrapWidth, QLatin1Char('M'));
        int size = 16;
        while (size > 6 && QFontMetrics(MonospaceFont(size)).horizontalAdvance(fullLine) + LeftMargin > ViewWidth)
            --size;
        return MonospaceFont(size);
    }();
    return font;
}

QString LogViewWidget::DrawnText(const std::string& displayLine)
{
    std::string drawn;
    drawn.reserve(displayLine.size());
    for (const char c : displayLine) {
        // Where char is signed, a byte above 0x7f is negative; compared as it is, it would fall
        // below 0x20 and become a blank.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r')
            continue;
        // Blanked before ShownText sees it, which would make it "?": "\nab\tc" comes out as "ab
        // c".
        drawn += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
    }
    // Decoded, the text may still hold C1 controls, direction marks or
    // invisible characters (a server's information text, for one).
    return ShownText(drawn, LineBreaks::Replaced);
}

LogViewWidget::LogViewWidget(LogView& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFont(LogFont());
    const QFontMetrics metrics(font());
    // Rows 13 pixels apart (or the font's height, if taller): 30 lines fill the view.
    lineHeight_ = std::max(13, metrics.height());
    ascent_ = metrics.ascent();
    // Qt does not erase the background before painting now, so paintEvent has to fill the whole
    // rectangle it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicked or tabbed to, it takes the keys that select, copy and scroll.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // The listener holds this widget's address until the destructor removes it, so the model must
    // outlive the widget. The call after it reads the lines the model already has.
    model_.setChangeListener([this](int firstChanged) { modelChanged(firstChanged); });
    modelChanged(0);
}

LogViewWidget::~LogViewWidget() { model_.setChangeListener({}); }

// At least 1, so that the page keys still move a view lower than one row.
int LogViewWidget::visibleLineCount() const { return std::max(1, height() / lineHeight_); }

void LogViewWidget::modelChanged(int firstChanged)
{
    const int oldCount = lineCount();
    const int count = model_.count();
    // Limited to lines that both the old and the new text have: with 50 held, 20 now and a first
    // change at 35 it is 20, so the loop reads nothing and only clampTop may move the view.
    const int first = std::clamp(firstChanged, 0, std::min(oldCount, count));
    lines_.resize(static_cast<std::size_t>(count));

    // Re-read from the first changed line; remember the last that really differs.
    int lastChanged = -1;
    for (int i = first; i < count; ++i) {
        QString drawn = DrawnText(model_.displayLine(i));
        QString& held = lines_[static_cast<std::size_t>(i)];
        // A line past the old count is a change even when empty: its fresh entry is empty too, so
        // the comparison alone would miss it and the view would not scroll to it.
        if (i >= oldCount || drawn != held) {
            held = std::move(drawn);
            lastChanged = i;
        }
    }

    selection_.linesChanged(first);
    const int oldTop = top_;
    if (first == 0)
        top_ = 0; // the text was replaced, cleared or written from the top: the caret is at its start
    else if (lastChanged >= 0)
        scrollToShow(lastChanged);
    clampTop();

    if (top_ != oldTop) {
        update();
        return;
    }
    // Only the rows from the first changed line down need drawing again.
    const int firstRow = std::max(first, top_) - top_;
    // With first 12, top_ 10 and rows of 13 pixels, the repaint starts at row 2, y 26. A change
    // above the view starts at row 0.
    if (firstRow * lineHeight_ < height())
        update(0, firstRow * lineHeight_, width(), height() - firstRow * lineHeight_);
}

void LogViewWidget::scrollToShow(int line)
{
    const int visible = visibleLineCount();
    if (line < top_)
        top_ = line;
    else if (line >= top_ + visible)
        top_ = line - visible + 1;
}

void LogViewWidget::clampTop()
{
    // Never scrolled past the point where the last line sits at the bottom.
    top_ = std::clamp(top_, 0, std::max(0, lineCount() - visibleLineCount()));
}

// A taller view can leave top_ too large: with 100 lines and 30 visible it may be 70, with 40
// visible at most 60.
void LogViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clampTop();
}

void LogViewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    painter.setPen(TextColour);
    const int firstRow = std::max(0, event->rect().top() / lineHeight_);
    const int lastRow = event->rect().bottom() / lineHeight_;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int index = top_ + row;
        if (index >= lineCount())
            break;
        const QString& line = lines_[static_cast<std::size_t>(index)];
        const int baseline = row * lineHeight_ + ascent_;
        painter.drawText(LeftMargin, baseline, line);

        int from = 0;
        int to = 0;
        bool goesOn = false;
        if (!selection_.columnsOn(index, static_cast<int>(line.size()), from, to, goesOn))
            continue;
        // The selected part in the highlight colours; a selected line end as one blank's width.
        const int left = columnX(index, from);
        int right = columnX(index, to);
        if (goesOn)
            right += QFontMetrics(font()).horizontalAdvance(QLatin1Char(' '));
        const QRect marked(left, row * lineHeight_, right - left, lineHeight_);
        // The whole line is drawn again under a clip, not just the selected characters, so that
        // the glyphs stay exactly where the first pass put them.
        painter.save();
        painter.setClipRect(marked);
        painter.fillRect(marked, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(LeftMargin, baseline, line);
        painter.restore();
    }
}

// Measures the text in front of the column instead of multiplying by a fixed width, so characters
// from a wider fallback font are placed correctly too.
int LogViewWidget::columnX(int line, int column) const
{
    const QString& drawn = lines_.at(static_cast<std::size_t>(line));
    return LeftMargin + QFontMetrics(font()).horizontalAdvance(drawn.left(column));
}

LogPosition LogViewWidget::positionAt(const QPoint& point) const
{
    if (lines_.empty())
        return {};
    // Integer division rounds towards zero, so y -5 would give row 0; -1 reaches the line above
    // the view.
    const int row = point.y() < 0 ? -1 : point.y() / lineHeight_;
    const int line = std::clamp(top_ + row, 0, lineCount() - 1);
    const QString& drawn = lines_[static_cast<std::size_t>(line)];
    // The gap nearest to the point: past a character's middle is after it.
    int column = 0;
    // With characters 8 pixels wide, column 0 is at x 2 and column 1 at 10, so the middle is 6: x
    // 5 gives column 0, x 6 column 1. Past the text, the column is its length.
    while (column < drawn.size()) {
        const int middle = (columnX(line, column) + columnX(line, column + 1)) / 2;
        if (point.x() < middle)
            break;
        ++column;
    }
    return {line, column};
}

void LogViewWidget::selectAll()
{
    selection_.selectAll(lines_);
    update();
}

void LogViewWidget::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

QMenu* LogViewWidget::createContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(tr("&Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu->addSeparator();
    QAction* selectAllAction = menu->addAction(tr("Select &All"), this, [this] { selectAll(); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!lines_.empty());
    return menu;
}

void LogViewWidget::scrollBy(int lines)
{
    const int oldTop = top_;
    top_ += lines;
    clampTop();
    if (top_ != oldTop)
        update();
}

void LogViewWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const LogPosition at = positionAt(event->position().toPoint());
    // Shift keeps the anchor; if none was set, it is the start of the text.
    if (event->modifiers() & Qt::ShiftModifier)
        selection_.extendTo(at);
    else
        selection_.start(at);
    selecting_ = true;
    update();
}

void LogViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Dragged past the top or the bottom edge, the view follows one line at a time.
    const QPoint point = event->position().toPoint();
    // Scroll first: positionAt counts rows from top_, so the selection then reaches the line that
    // has just come into view.
    if (point.y() < 0)
        scrollBy(-1);
    else if (point.y() >= height())
        scrollBy(1);
    selection_.extendTo(positionAt(point));
    update();
}

void LogViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        selecting_ = false;
    QWidget::mouseReleaseEvent(event);
}

void LogViewWidget::wheelEvent(QWheelEvent* event)
{
    // One notch (120) scrolls the system's number of lines; finer wheels add up to it.
    wheelRest_ += event->angleDelta().y() * QApplication::wheelScrollLines();
    // Three turns of 15 at 3 lines a notch add up to 135: one line, and 15 is kept. Division
    // towards zero keeps the sign of the rest when turning the other way.
    const int lines = wheelRest_ / 120;
    wheelRest_ -= lines * 120;
    scrollBy(-lines);
    event->accept();
}

void LogViewWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Up) {
        scrollBy(-1);
    } else if (event->key() == Qt::Key_Down) {
        scrollBy(1);
    } else if (event->key() == Qt::Key_PageUp) {
        scrollBy(-visibleLineCount());
    } else if (event->key() == Qt::Key_PageDown) {
        scrollBy(visibleLineCount());
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        // Further than the view can go; clampTop stops it at the first line, and likewise at the
        // end below.
        scrollBy(-lineCount());
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollBy(lineCount());
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogViewWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    // popup returns at once, so the menu has to delete itself on closing, or each one would stay
    // as a child until the widget goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace tachyra
