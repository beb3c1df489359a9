/*
 * Draws a bar chart, or a notice when there are no bars, in a child window that can scroll
 * vertically. show() stores the drawing and picks the scroll position; paint() later draws from
 * that stored state into an off-screen bitmap. Procedure leads window messages to handle(), where
 * scroll bar, wheel and keys all end in scrollTo(), which keeps top_ within the content. Positions
 * depend on dpi_, so place() has to give the current value before sizes are right.
 */
#include "win32app/ChartControl.h"

#include "win32app/Dpi.h"
#include "win32app/WinText.h"

#include <windowsx.h>

#include <algorithm>

namespace tachyra {

namespace {

constexpr const wchar_t* ClassName = L"TachyraChart";
const COLORREF OwnColour = RGB(0xFF, 0x52, 0x9E);
const COLORREF TableColour = RGB(0x53, 0xBB, 0xFF);
const COLORREF RestColour = RGB(0xF0, 0xF0, 0xF0);
const COLORREF CaptionColour = RGB(0x50, 0x50, 0x50);
const COLORREF RemarkColour = RGB(0xCC, 0xCC, 0xCC);
const COLORREF NoticeColour = RGB(0x99, 0x99, 0x99);
const COLORREF FocusColour = RGB(0xFF, 0xF1, 0xB8);

// Registers the window class on the first call. The flag has no lock, so charts are to be made on
// one thread.
void RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    // Messages sent while the window is being created get default handling; the constructor puts
    // in the real procedure once the object is attached.
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    // A bar of width 0, or one that leaves no rest, draws nothing.
    if (right <= left)
        return;
    const RECT rect{left, top, right, bottom};
    SetBkColor(dc, colour);
    // An opaque text call without text fills the rectangle with the background colour, so no brush
    // has to be made and freed.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Draws `text` at x, returns the x after it.
int Words(HDC dc, int x, int y, const std::wstring& text, COLORREF colour)
{
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    SIZE size{};
    // Measures with the font now selected in dc, so the caller selects it first. The returned x
    // lets label, remark and mark follow one another.
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return x + size.cx;
}

} // namespace

ChartControl::ChartControl(HWND parent, int id, bool scrolls, bool ownChart) : scrolls_(scrolls), ownChart_(ownChart)
{
    RegisterType();
    window_ = CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE | (scrolls ? WS_VSCROLL | WS_TABSTOP : 0), 0, 0,
                              0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
    // The window holds a bare pointer to this object, so the object must stay at its address while
    // messages can arrive. It is stored before the procedure is swapped, so the first message
    // there finds it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChartControl::Procedure));
    makeFonts();
}

ChartControl::~ChartControl()
{
    for (HFONT font : {captionFont_, noticeFont_, adviceFont_})
        if (font)
            DeleteObject(font);
}

// Safe to repeat: the old fonts are freed first. paint() selects the previous font back before it
// ends, so none of them is still in use by a device context here.
void ChartControl::makeFonts()
{
    for (HFONT font : {captionFont_, noticeFont_, adviceFont_})
        if (font)
            DeleteObject(font);
    // The documents' bold 10-pixel Arial.
    captionFont_ = MakePixelFont(L"Arial", 10, dpi_, true);
    noticeFont_ = MakePixelFont(L"Arial", 10, dpi_, true);
    adviceFont_ = MakePixelFont(L"Arial", 11, dpi_, false);
}

void ChartControl::place(const RECT& where, UINT dpi)
{
    dpi_ = dpi;
    makeFonts();
    MoveWindow(window_, where.left, where.top, where.right - where.left, where.bottom - where.top, TRUE);
    // A change of dpi alone may leave the window size as it was, and then no WM_SIZE comes to
    // refresh the range, though the content height has changed.
    updateScrollBar();
    InvalidateRect(window_, nullptr, TRUE);
}

// Scales the whole distance, not one row's height: half a pixel of rounding per row would put row
// 20 off by 10 pixels.
int ChartControl::rowTop(int row) const { return Scaled(row * (CaptionHeight + BarHeight + RowGap), dpi_); }

int ChartControl::contentHeight() const
{
    const int rows = static_cast<int>(drawing_.bars.size());
    if (rows == 0)
        return 0;
    // The table chart ends without the gap of its first row's block.
    return rowTop(rows) - (ownChart_ ? 0 : Scaled(RowGap, dpi_));
}

void ChartControl::show(ChartDrawing drawing)
{
    drawing_ = std::move(drawing);
    // The range must fit the new bars before the position is chosen.
    updateScrollBar();
    RECT client{};
    GetClientRect(window_, &client);
    // Puts the row a third of the way down: with a row top of 500 and a window 300 high it scrolls
    // to 400, if the content is long enough. A row number outside the bars, such as -1, shows the
    // top.
    if (drawing_.focusRow >= 0 && drawing_.focusRow < static_cast<int>(drawing_.bars.size()))
        scrollTo(rowTop(drawing_.focusRow) - client.bottom / 3);
    else
        scrollTo(0);
    // Needed even after scrollTo(), which returns without repainting when the position stays the
    // same although the bars are new.
    InvalidateRect(window_, nullptr, FALSE);
}

void ChartControl::updateScrollBar()
{
    if (!scrolls_)
        return;
    RECT client{};
    GetClientRect(window_, &client);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // nMax is inclusive. For 1000 pixels of content in a window 300 high, the range is 0 to 999
    // with a page of 300, so the thumb stops at 700, the same limit that scrollTo() uses.
    info.nMax = std::max(0, contentHeight() - 1);
    info.nPage = static_cast<UINT>(std::max<LONG>(1, client.bottom));
    info.nPos = top_;
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void ChartControl::scrollTo(int top)
{
    RECT client{};
    GetClientRect(window_, &client);
    // The inner max keeps the upper limit from falling below 0 when the content is shorter than
    // the window, which std::clamp does not allow.
    top = scrolls_ ? std::clamp(top, 0, std::max(0, contentHeight() - static_cast<int>(client.bottom))) : 0;
    if (top == top_)
        return;
    top_ = top;
    updateScrollBar();
    InvalidateRect(window_, nullptr, FALSE);
}

void ChartControl::paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT client{};
    GetClientRect(window_, &client);
    HDC memory = CreateCompatibleDC(dc);
    // Made from the window's dc, because a new memory dc holds a monochrome bitmap and would give
    // another one.
    HBITMAP canvas = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ oldCanvas = SelectObject(memory, canvas);
    FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(memory, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(memory, captionFont_);

    if (drawing_.bars.empty()) {
        int y = 0;
        bool first = true;
        for (const std::string& line : drawing_.notice) {
            SelectObject(memory, first ? noticeFont_ : adviceFont_);
            RECT row{0, y, client.right, client.bottom};
            const std::wstring text = ShownWide(line);
            SetTextColor(memory, first ? NoticeColour : CaptionColour);
            // Returns the height used, wrapped lines included, so the next line starts below the
            // whole paragraph. DT_NOPREFIX keeps an & in the text as it is.
            const int used = DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &row,
                                       DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
            y += used + Scaled(first ? 8 : 2, dpi_);
            first = false;
        }
    }

    const int captionHeight = Scaled(CaptionHeight, dpi_);
    const int barHeight = Scaled(BarHeight, dpi_);
    const int edge = Scaled(10, dpi_);
    for (std::size_t i = 0; i < drawing_.bars.size(); ++i) {
        const ChartBarView& bar = drawing_.bars[i];
        const int top = rowTop(static_cast<int>(i)) - top_;
        // Skips rows that lie wholly above or below the window.
        if (top > client.bottom || top + captionHeight + barHeight < 0)
            continue;
        SelectObject(memory, captionFont_);
        // The caption line, marked when it is the row in sight.
        const std::wstring label = ShownWide(bar.label);
        // The leading space parts the remark from the label. In the table chart an empty remark
        // still leaves that space.
        const std::wstring remark = bar.remark.empty() && ownChart_ ? std::wstring() : L" " + ShownWide(bar.remark);
        SetBkMode(memory, TRANSPARENT);
        // Filled before the words are drawn, as the opaque band would cover them. It spans label
        // and remark, not the mark after them.
        if (static_cast<int>(i) == drawing_.focusRow && !ownChart_) {
            SIZE size{};
            const std::wstring whole = label + remark;
            GetTextExtentPoint32W(memory, whole.c_str(), static_cast<int>(whole.size()), &size);
            Fill(memory, 0, top, size.cx, top + captionHeight, FocusColour);
        }
        int x = Words(memory, 0, top, label, CaptionColour);
        if (!remark.empty())
            x = Words(memory, x, top, remark, RemarkColour);
        if (bar.own && !ownChart_) {
            // The mark: a small triangle pointing at the row, and the words.
            TEXTMETRICW metrics{};
            GetTextMetricsW(memory, &metrics);
            // With an ascent of 12, side is 9 and middle is top + 7, so the triangle reaches from
            // top + 3 to top + 11 with its tip at the left.
            const int side = std::max(4, static_cast<int>(metrics.tmAscent) * 3 / 4);
            const int left = x + Scaled(4, dpi_);
            const int middle = top + metrics.tmAscent - side / 2 - 1;
            const POINT triangle[3] = {{left, middle}, {left + side, middle - side / 2}, {left + side, middle + side / 2}};
            HBRUSH brush = CreateSolidBrush(OwnColour);
            HPEN pen = CreatePen(PS_SOLID, 1, OwnColour);
            HGDIOBJ oldBrush = SelectObject(memory, brush);
            HGDIOBJ oldPen = SelectObject(memory, pen);
            Polygon(memory, triangle, 3);
            // The old pen and brush go back first, since an object still selected in a device
            // context must not be deleted.
            SelectObject(memory, oldPen);
            SelectObject(memory, oldBrush);
            DeleteObject(pen);
            DeleteObject(brush);
            Words(memory, left + side + Scaled(3, dpi_), top, L"this machine", OwnColour);
        }

        // The bar: its colour, its 10-pixel edge and the grey rest of the 610.
        const COLORREF colour = bar.own ? OwnColour : TableColour;
        const int barTop = top + captionHeight;
        const int barBottom = barTop + barHeight;
        // The limit keeps the coloured part within the full bar; the fill of the rest then starts
        // where it ends.
        const int width = Scaled(std::clamp(bar.width, 0, FullBar), dpi_);
        const int full = Scaled(FullBar, dpi_);
        const std::wstring fps = ShownWide(bar.fpsText);
        SIZE fpsSize{};
        GetTextExtentPoint32W(memory, fps.c_str(), static_cast<int>(fps.size()), &fpsSize);
        const int textTop = barTop + (barHeight - fpsSize.cy) / 2;
        // Compares the unscaled width. At a scale of 1 and with text 15 wide, a bar of 30 has its
        // text inside from x = 5, while a bar of 29 has it to the right from x = 39.
        if (bar.width >= 30) {
            Fill(memory, 0, barTop, width, barBottom, colour);
            Fill(memory, width, barTop, full, barBottom, RestColour);
            Words(memory, width - edge - fpsSize.cx, textTop, fps, RGB(0xFF, 0xFF, 0xFF));
        } else {
            Fill(memory, 0, barTop, width, barBottom, colour);
            Fill(memory, width, barTop, full, barBottom, RestColour);
            Words(memory, width + edge, textTop, fps, CaptionColour);
        }
    }
    // The finished picture is copied in one step, so the window does not flicker between
    // background and bars.
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(window_, &ps);
}

LRESULT CALLBACK ChartControl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<ChartControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ChartControl::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int line = Scaled(CaptionHeight + BarHeight + RowGap, dpi_);
    RECT client{};
    GetClientRect(window_, &client);
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    // Claims the erasing as done, because paint() covers the whole client area itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        updateScrollBar();
        // Limits the old position again: at 700 of 1000 pixels, a window that grows from 300 to
        // 500 moves back to 500.
        scrollTo(top_);
        return 0;
    case WM_VSCROLL: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(window_, SB_VERT, &info);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            scrollTo(top_ - line);
            break;
        case SB_LINEDOWN:
            scrollTo(top_ + line);
            break;
        case SB_PAGEUP:
            scrollTo(top_ - client.bottom);
            break;
        case SB_PAGEDOWN:
            scrollTo(top_ + client.bottom);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The message itself carries just 16 bits of the position; nTrackPos has all 32.
            scrollTo(info.nTrackPos);
            break;
        case SB_TOP:
            scrollTo(0);
            break;
        case SB_BOTTOM:
            // Past the end on purpose; scrollTo() brings it back to the last full page.
            scrollTo(contentHeight());
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // Fine wheels send parts of a notch, so the remainder is kept: 50, 50 and 50 make 150,
        // which scrolls one row up at the third message and leaves 30. Turning the other way works
        // alike with negative numbers.
        wheelRest_ += GET_WHEEL_DELTA_WPARAM(wParam);
        scrollTo(top_ - wheelRest_ / WHEEL_DELTA * line);
        wheelRest_ %= WHEEL_DELTA;
        return 0;
    case WM_LBUTTONDOWN:
        // The window needs the focus to receive the keys handled below.
        if (scrolls_)
            SetFocus(window_);
        return 0;
    case WM_GETDLGCODE:
        // Without this answer a dialog's keyboard handling would use the arrow keys to move
        // between controls.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP:
            scrollTo(top_ - line);
            return 0;
        case VK_DOWN:
            scrollTo(top_ + line);
            return 0;
        case VK_PRIOR:
            scrollTo(top_ - client.bottom);
            return 0;
        case VK_NEXT:
            scrollTo(top_ + client.bottom);
            return 0;
        case VK_HOME:
            scrollTo(0);
            return 0;
        case VK_END:
            scrollTo(contentHeight());
            return 0;
        default:
            break;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT: {
        // What it shows, a line for each bar ("label | remark | fps | width",
        // "| own" for this machine's, "| in sight" for the row brought into
        // sight), for the test of the window; the notice without bars.
        std::wstring text;
        for (std::size_t i = 0; i < drawing_.bars.size(); ++i) {
            const ChartBarView& bar = drawing_.bars[i];
            // The width is given as the drawing holds it, neither scaled nor limited, so it does
            // not change with the dpi.
            text += ShownWide(bar.label) + L" | " + ShownWide(bar.remark) + L" | " + ShownWide(bar.fpsText) + L" | " +
                    std::to_wstring(bar.width) + (bar.own ? L" | own" : L"") +
                    (static_cast<int>(i) == drawing_.focusRow ? L" | in sight" : L"") + L"\r\n";
        }
        if (drawing_.bars.empty())
            for (const std::string& notice : drawing_.notice)
                text += ShownWide(notice) + L"\r\n";
        // Both messages build the same text, so the length reported fits the text then fetched as
        // long as the drawing is unchanged.
        return AnswerGetText(text, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace tachyra
