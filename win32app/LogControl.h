#pragma once
// The log view Memo1 as a window: shows a LogView model's display lines
// exactly as the model counts them (it never wraps a second time), read-only,
// without border or scroll bars, in the log's monospace font. It follows the
// model through its change listener: only the lines from the first changed
// one are read again, and it scrolls so that the last line is in sight, as a
// text box scrolls to its caret. The wheel, the arrow and page keys and
// Ctrl+Home/End scroll it; Ctrl+C (and Ctrl+A, Ctrl+C) copies the whole text.
// WM_GETTEXT gives the model's whole text.
#include "ui/LogView.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tachyra {

class LogControl {
public:
    static constexpr int ViewWidth = 641; // design pixels
    static constexpr int LeftMargin = 2;

    LogControl(LogView& model, HWND parent, int id);
    ~LogControl();
    LogControl(const LogControl&) = delete;
    LogControl& operator=(const LogControl&) = delete;

    HWND window() const { return window_; }
    // Lays it out at `dpi`: its place on its page and its font.
    void place(const RECT& where, UINT dpi);
    int topLine() const { return top_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }

    // A display line as it is drawn: a lone LF or CR inside a line is drawn
    // as nothing, other control characters as a blank.
    static std::wstring DrawnText(const std::string& displayLine);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void modelChanged(int firstChanged);
    void paint();
    int visibleLines() const;
    void scrollTo(int top);
    void copyAll() const;

    LogView& model_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<std::wstring> lines_;
    int top_ = 0;
    int lineHeight_ = 13;
    int left_ = LeftMargin;
    int wheelRest_ = 0;
};

} // namespace tachyra
