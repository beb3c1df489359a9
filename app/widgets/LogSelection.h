#pragma once
// The selection of the log view's widget: from where the mouse went down (or
// the start, for Select All) to where it is now, in display lines and the
// columns of their drawn text. The lines themselves stay with the widget.
#include <QString>

#include <compare>
#include <vector>

namespace tachyra {

struct LogPosition {
    int line = 0;
    int column = 0; // 0 is in front of the first character
    auto operator<=>(const LogPosition&) const = default;
};

class LogSelection {
public:
    void start(LogPosition at) { anchor_ = caret_ = at; }
    void extendTo(LogPosition at) { caret_ = at; }
    void selectAll(const std::vector<QString>& lines);
    void clear() { anchor_ = caret_ = LogPosition{}; }
    bool empty() const { return anchor_ == caret_; }

    // The selected part of display line `line` (whose drawn text is `length`
    // characters long): columns [from, to), and whether the selection goes on
    // past the end of the line. False when nothing of the line is selected.
    bool columnsOn(int line, int length, int& from, int& to, bool& goesOn) const;
    // The selected characters, display lines ended by "\n".
    QString text(const std::vector<QString>& lines) const;
    // The lines from `firstChanged` on are new: a selection that reaches them goes.
    void linesChanged(int firstChanged);

private:
    LogPosition first() const { return std::min(anchor_, caret_); }
    LogPosition last() const { return std::max(anchor_, caret_); }

    LogPosition anchor_;
    LogPosition caret_;
};

} // namespace tachyra
