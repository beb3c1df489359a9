#pragma once
// A comparison chart drawn with GDI, as the Qt window's HTML view shows the
// same chart: per bar a caption line (the machine's label in dark grey bold,
// its remark in light grey) and the bar, 610 design pixels at full length,
// its frame rate in white inside the bar or, for a short bar, in the grey
// rest beside it. Without bars it shows its notice centred at the top. The
// table chart scrolls (wheel, its scroll bar, the arrow and page keys).
#include "desktop/ComparePage.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tachyra {

// A bar (desktop/ComparePage.h): its width in design pixels of the 610 a full
// bar has; an own bar on the table chart carries the mark "this machine".
using ChartBarView = ChartBar;

struct ChartDrawing {
    std::vector<ChartBarView> bars;  // from the top
    std::vector<std::string> notice; // without bars: lines shown centred (the first in bold grey)
    int focusRow = -1;               // the bar brought into sight and marked; -1 leaves the view at the top
};

class ChartControl {
public:
    // Each bar's caption line, bar and the gap below it, in design pixels.
    static constexpr int CaptionHeight = 13;
    static constexpr int BarHeight = 19;
    static constexpr int RowGap = 16;
    static constexpr int FullBar = 610;

    ChartControl(HWND parent, int id, bool scrolls, bool ownChart);
    ~ChartControl();
    ChartControl(const ChartControl&) = delete;
    ChartControl& operator=(const ChartControl&) = delete;

    HWND window() const { return window_; }
    void place(const RECT& where, UINT dpi);
    void show(ChartDrawing drawing);
    const ChartDrawing& drawing() const { return drawing_; }
    // Where bar `row`'s caption begins, in pixels from the top of the whole chart.
    int rowTop(int row) const;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint();
    void updateScrollBar();
    void scrollTo(int top);
    int contentHeight() const;
    void makeFonts();

    HWND window_ = nullptr;
    bool scrolls_;
    bool ownChart_;
    UINT dpi_ = 96;
    ChartDrawing drawing_;
    int top_ = 0; // pixels scrolled
    HFONT captionFont_ = nullptr;
    HFONT noticeFont_ = nullptr;
    HFONT adviceFont_ = nullptr;
    int wheelRest_ = 0;
};

} // namespace tachyra
