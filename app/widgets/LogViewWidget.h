#pragma once
// Shows a LogView model's display lines exactly as the model counts them (the
// widget never wraps a second time), read-only, without border or scroll
// bars. It follows the model through its change listener: only the lines from
// the first changed one are read again, and the view scrolls so that the last
// changed line is visible, as a text box scrolls to its caret. As a read-only
// text box does, it lets the user select (mouse, Ctrl+A), copy (Ctrl+C, its
// context menu) and scroll (wheel, arrow and page keys, Ctrl+Home/End).
#include "app/widgets/LogSelection.h"
#include "ui/LogView.h"

#include <QFont>
#include <QString>
#include <QWidget>

class QMenu;

#include <vector>

namespace tachyra {

class LogViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogViewWidget(LogView& model, QWidget* parent = nullptr);
    ~LogViewWidget() override;

    // The monospace font of the log: the largest pixel size at which a full
    // display line (LogView::WrapWidth characters) fits ViewWidth pixels.
    static QFont LogFont();
    static constexpr int ViewWidth = 641;
    static constexpr int LeftMargin = 2;

    // A display line as it is drawn. A lone LF or CR inside a line (console
    // output puts an LF in front of many lines) is drawn as nothing, so those
    // lines start at the left edge; other control characters become a blank.
    static QString DrawnText(const std::string& displayLine);

    int topLine() const { return top_; }
    int lineHeight() const { return lineHeight_; }
    int visibleLineCount() const; // whole lines that fit the height
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QString& drawnLine(int index) const { return lines_.at(static_cast<std::size_t>(index)); }

    bool hasSelection() const { return !selection_.empty(); }
    QString selectedText() const { return selection_.text(lines_); }
    void selectAll();
    void copy() const; // the selection to the clipboard; nothing without one
    // The context menu: Copy (when something is selected) and Select All. The caller owns it.
    QMenu* createContextMenu();
    // Scrolls by whole lines (up when negative), as far as there are lines.
    void scrollBy(int lines);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void modelChanged(int firstChanged);
    void scrollToShow(int line);
    void clampTop();
    LogPosition positionAt(const QPoint& point) const; // the nearest gap between characters
    int columnX(int line, int column) const;

    LogView& model_;
    std::vector<QString> lines_; // the model's display lines as drawn
    int top_ = 0;                // first display line shown
    int lineHeight_ = 13;
    int ascent_ = 10;
    LogSelection selection_;
    bool selecting_ = false; // the left button went down here and is held
    int wheelRest_ = 0;      // wheel turns too small for a line yet
};

} // namespace tachyra
