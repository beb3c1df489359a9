/*
 * Keeps a drawable copy of the model's lines and paints the ones in sight through an off-screen
 * bitmap. The model reports its first changed line to modelChanged, which reads again from there,
 * moves the view and invalidates what changed. Wheel, keys, resizing and model changes move the
 * view through scrollTo, which keeps top_ in range. The model is held by reference and must
 * outlive the control, and place has to run before there is a font.
 */
#include "win32app/LogControl.h"

#include "win32app/Dpi.h"
#include "win32app/WinText.h"

#include <windowsx.h>

#include <algorithm>

namespace tachyra {

namespace {

constexpr const wchar_t* ClassName = L"TachyraLogView";
const COLORREF TextColour = RGB(64, 64, 64);

void RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    // A window begins with the default procedure because its object is not attached yet; the
    // constructor puts Procedure in once the pointer is stored.
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    type.hbrBackground = nullptr;
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
}

// The log's font at `dpi`: Consolas 10 pt in the East European character set,
// or the largest size below it at which a full display line still fits the
// view (another monospace face where Consolas is missing may be wider).
HFONT LogFont(UINT dpi, int& lineHeight)
{
    const int room = Scaled(LogControl::ViewWidth - LogControl::LeftMargin, dpi);
    const std::wstring fullLine(LogView::WrapWidth, L'M');
    HDC screen = GetDC(nullptr);
    HFONT chosen = nullptr;
    // Tries 10 pt down to 6 pt in half-point steps, counted in tenths, hence 720 for 72. At 96
    // DPI, 100 gives a height of 13 pixels and 60 gives 8. The last size is taken even if the line
    // is still too wide, so the loop ends with a font.
    for (int tenths = 100; tenths >= 60; tenths -= 5) {
        LOGFONTW font{};
        font.lfHeight = -MulDiv(tenths, static_cast<int>(dpi), 720);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = EASTEUROPE_CHARSET;
        font.lfOutPrecision = OUT_TT_PRECIS;
        font.lfQuality = CLEARTYPE_QUALITY;
        font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
        HFONT made = CreateFontIndirectW(&font);
        HGDIOBJ old = SelectObject(screen, made);
        SIZE size{};
        GetTextExtentPoint32W(screen, fullLine.c_str(), static_cast<int>(fullLine.size()), &size);
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen, &metrics);
        // A font still selected into a DC cannot be deleted, so the old one goes back before
        // DeleteObject.
        SelectObject(screen, old);
        if (size.cx <= room || tenths == 60) {
            chosen = made;
            // Rows 13 design pixels apart (or the font's height, if taller): 30 lines fill the view.
            lineHeight = std::max(Scaled(13, dpi), static_cast<int>(metrics.tmHeight));
            break;
        }
        DeleteObject(made);
    }
    ReleaseDC(nullptr, screen);
    return chosen;
}

} // namespace

std::wstring LogControl::DrawnText(const std::string& displayLine)
{
    std::string drawn;
    drawn.reserve(displayLine.size());
    for (const char c : displayLine) {
        // Compared as unsigned: where char is signed, a byte from 0x80 up would be negative, count
        // as below 0x20 and turn into a blank.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r')
            continue;
        drawn += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
    }
    return ShownWide(drawn);
}

LogControl::LogControl(LogView& model, HWND parent, int id) : model_(model)
{
    RegisterType();
    window_ = CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // The object pointer goes in before the procedure that reads it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogControl::Procedure));
    model_.setChangeListener([this](int firstChanged) { modelChanged(firstChanged); });
    // The listener reports only later changes, so the lines the model already holds are read here.
    modelChanged(0);
}

LogControl::~LogControl()
{
    // The listener captured this object, so the model must let go of it before the object ends.
    model_.setChangeListener({});
    if (font_)
        DeleteObject(font_);
}

void LogControl::place(const RECT& where, UINT dpi)
{
    if (font_)
        DeleteObject(font_);
    font_ = LogFont(dpi, lineHeight_);
    left_ = Scaled(LeftMargin, dpi);
    MoveWindow(window_, where.left, where.top, where.right - where.left, where.bottom - where.top, TRUE);
    // A new line height changes how many lines fit, so top_ is brought back into range. The
    // repaint below is needed even when top_ stays, as the font is new.
    scrollTo(top_);
    InvalidateRect(window_, nullptr, TRUE);
}

int LogControl::visibleLines() const
{
    RECT client{};
    GetClientRect(window_, &client);
    // Counts whole lines: 393 pixels at 13 a line give 30. The inner 1 prevents a division by
    // zero; the outer one keeps paging moving in a control without height.
    return std::max(1, static_cast<int>(client.bottom / std::max(1, lineHeight_)));
}

void LogControl::scrollTo(int top)
{
    // The furthest top line still fills the view: 100 lines with 30 in sight give 70. A log
    // shorter than the view gives 0.
    const int last = std::max(0, lineCount() - visibleLines());
    top = std::clamp(top, 0, last);
    if (top != top_) {
        top_ = top;
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void LogControl::modelChanged(int firstChanged)
{
    const int count = model_.count();
    const int first = std::clamp(firstChanged, 0, count);
    // Drops lines the model no longer has and makes room for new ones; those before the first
    // changed line keep their text.
    lines_.resize(static_cast<std::size_t>(count));
    for (int i = first; i < count; ++i)
        lines_[static_cast<std::size_t>(i)] = DrawnText(model_.displayLine(i));
    // The last changed line comes into sight, as a text box's caret would bring it.
    const int last = count - 1;
    if (last >= 0 && (last < top_ || last >= top_ + visibleLines()))
        scrollTo(last - visibleLines() + 1);
    else
        scrollTo(top_);
    if (first < top_)
        InvalidateRect(window_, nullptr, FALSE);
    else {
        RECT changed{};
        GetClientRect(window_, &changed);
        changed.top = (first - top_) * lineHeight_;
        InvalidateRect(window_, &changed, FALSE);
    }
}

void LogControl::paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT client{};
    GetClientRect(window_, &client);
    // Drawn off the screen first, so that a busy log does not flicker.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP canvas = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ oldCanvas = SelectObject(memory, canvas);
    FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(memory, font_);
    SetTextColor(memory, TextColour);
    SetBkMode(memory, TRANSPARENT);
    // One more than the whole lines that fit, so that a line cut off by the lower edge is drawn
    // too.
    const int shown = visibleLines() + 1;
    for (int i = 0; i < shown && top_ + i < lineCount(); ++i) {
        const std::wstring& text = lines_[static_cast<std::size_t>(top_ + i)];
        TextOutW(memory, left_, i * lineHeight_, text.c_str(), static_cast<int>(text.size()));
    }
    if (GetFocus() == window_) {
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(memory, &focus);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(window_, &ps);
}

void LogControl::copyAll() const
{
    const std::wstring text = ShownWide(model_.text(), true);
    if (!OpenClipboard(window_))
        return;
    EmptyClipboard();
    // The clipboard needs movable memory and a terminating zero. Once SetClipboardData succeeds
    // the system owns the block, so it is freed here only on failure.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        auto* target = static_cast<wchar_t*>(GlobalLock(memory));
        std::copy(text.begin(), text.end(), target);
        target[text.size()] = L'\0';
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}

LRESULT CALLBACK LogControl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<LogControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT LogControl::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        scrollTo(top_);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window_);
        return 0;
    case WM_GETDLGCODE:
        // The arrow keys scroll it; Tab and Escape go on to the window.
        return DLGC_WANTARROWS;
    case WM_MOUSEWHEEL: {
        // Fine wheels send parts of a notch, which add up here: a first 60 scrolls nothing and
        // stays as the rest, a second makes 120, one notch.
        wheelRest_ += GET_WHEEL_DELTA_WPARAM(wParam);
        UINT perNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
        const int lines = wheelRest_ / WHEEL_DELTA * static_cast<int>(perNotch);
        wheelRest_ %= WHEEL_DELTA;
        scrollTo(top_ - lines);
        return 0;
    }
    case WM_KEYDOWN: {
        const bool control = GetKeyState(VK_CONTROL) < 0;
        switch (wParam) {
        case VK_UP:
            scrollTo(top_ - 1);
            return 0;
        case VK_DOWN:
            scrollTo(top_ + 1);
            return 0;
        case VK_PRIOR:
            scrollTo(top_ - visibleLines());
            return 0;
        case VK_NEXT:
            scrollTo(top_ + visibleLines());
            return 0;
        case VK_HOME:
            if (control)
                scrollTo(0);
            return 0;
        case VK_END:
            // Past the furthest top line on purpose; scrollTo cuts it back.
            if (control)
                scrollTo(lineCount());
            return 0;
        case 'C':
            if (control)
                copyAll();
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT:
        // The window's own text is not kept up to date, so the answer is made from the model.
        return AnswerGetText(ShownWide(model_.text(), true), message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace tachyra
