#include "app/widgets/LogViewWidget.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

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

QFont LogViewWidget::LogFont()
{
    static const QFont font = [] {
        const QString fullLine(LogView::WrapWidth, QLatin1Char('M'));
        int size = 16;
        while (size > 6
               && QFontMetrics(MonospaceFont(size)).horizontalAdvance(fullLine) + LeftMargin > ViewWidth)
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
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r')
            continue;
        drawn += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
    }
    return QString::fromLocal8Bit(drawn.data(), static_cast<qsizetype>(drawn.size()));
}

LogViewWidget::LogViewWidget(LogView& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFont(LogFont());
    const QFontMetrics metrics(font());
    // Rows 13 pixels apart (or the font's height, if taller): 30 lines fill the view.
    lineHeight_ = std::max(13, metrics.height());
    ascent_ = metrics.ascent();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    model_.setChangeListener([this](int firstChanged) { modelChanged(firstChanged); });
    modelChanged(0);
}

LogViewWidget::~LogViewWidget()
{
    model_.setChangeListener({});
}

int LogViewWidget::visibleLineCount() const
{
    return std::max(1, height() / lineHeight_);
}

void LogViewWidget::modelChanged(int firstChanged)
{
    const int oldCount = lineCount();
    const int count = model_.count();
    const int first = std::clamp(firstChanged, 0, std::min(oldCount, count));
    lines_.resize(static_cast<std::size_t>(count));

    // Re-read from the first changed line; remember the last that really differs.
    int lastChanged = -1;
    for (int i = first; i < count; ++i) {
        QString drawn = DrawnText(model_.displayLine(i));
        QString& held = lines_[static_cast<std::size_t>(i)];
        if (i >= oldCount || drawn != held) {
            held = std::move(drawn);
            lastChanged = i;
        }
    }

    const int oldTop = top_;
    if (first == 0)
        top_ = 0;  // the text was replaced, cleared or written from the top: the caret is at its start
    else if (lastChanged >= 0)
        scrollToShow(lastChanged);
    clampTop();

    if (top_ != oldTop) {
        update();
        return;
    }
    // Only the rows from the first changed line down need drawing again.
    const int firstRow = std::max(first, top_) - top_;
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
        painter.drawText(LeftMargin, row * lineHeight_ + ascent_, lines_[static_cast<std::size_t>(index)]);
    }
}

} // namespace tachyra
