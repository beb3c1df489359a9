/*
 * Builds the main window and its controls and connects them to MainWindowLogic in both directions.
 * The logic calls the Changed methods as its view; they read its current state and write it into
 * controls, tool tips and areas to repaint. Input arrives in handleDialogKeys, handle and
 * handlePart and ends as calls to the logic. The parts drawn by the window share one class, and
 * paintPart tells them apart by handle. layout places the controls in design pixels at dpi_ and
 * renews the fonts, so it runs again whenever the DPI may have changed.
 */
#include "win32app/MainWindow.h"

#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "win32app/Dpi.h"
#include "win32app/Resources.h"
#include "win32app/WinText.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <vector>

namespace tachyra {

namespace {

constexpr const wchar_t* PartClassName = L"TachyraPart";
// There is no sizing border or maximise box, as the layout has one fixed size. WS_CLIPCHILDREN
// keeps the banners from being painted over the controls.
constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
const COLORREF WarningColour = RGB(0xB0, 0x00, 0x4E);
const COLORREF NoticeColour = RGB(0x50, 0x50, 0x50);
const COLORREF DownloadColour = RGB(0x80, 0x80, 0x80);
const COLORREF AnswerColour = RGB(0x30, 0x30, 0x30);
const COLORREF MissedColour = RGB(0xFF, 0xE4, 0xEC);

std::wstring TextOf(HWND window)
{
    // One character more for the terminating zero. The reported length may be larger than the
    // text, so the string is then cut to the count really copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

const COLORREF LinkColour = RGB(0x00, 0x66, 0xCC);

// The message by which the test of the window asks it for the DPI it is laid out for.
UINT DpiQuery() { return RegisterWindowMessageW(L"TachyraWindowDpi"); }

void VerticalGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom)
{
    // At least 1, as it is the divisor below. For 48 rows from 0xF5 to 0xEA, row 24 gets 245 - 11
    // * 24 / 48 = 240; the last row stops just short of the bottom colour.
    const int height = std::max<LONG>(1, rect.bottom - rect.top);
    for (int y = 0; y < height; ++y) {
        const auto mix = [&](int a, int b) { return a + (b - a) * y / height; };
        const COLORREF colour = RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                                    mix(GetBValue(top), GetBValue(bottom)));
        SetBkColor(dc, colour);
        const RECT line{rect.left, rect.top + y, rect.right, rect.top + y + 1};
        // With ETO_OPAQUE and no text this only fills the row with the background colour, without
        // a brush for each row.
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
    }
}

} // namespace

MainWindow::MainWindow(MainWindowLogic& logic)
    : logic_(logic), bannerTop_(IDR_BANNER_TOP), bannerBottom_(IDR_BANNER_BOTTOM), discuss_(IDR_DISCUSS)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &MainWindow::Procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TACHYRA));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TACHYRA), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);

    // This class has no background brush: paintPart covers a part's whole area itself.
    WNDCLASSEXW part{};
    part.cbSize = sizeof part;
    part.lpfnWndProc = &MainWindow::PartProcedure;
    part.hInstance = instance;
    part.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    part.lpszClassName = PartClassName;
    RegisterClassExW(&part);

    missedBrush_ = CreateSolidBrush(MissedColour);
    // Hidden until the probe has ended; then it gets its size and place.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, ShownWide(MainWindowCaption).c_str(), MainStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    createControls();
    // Needs the controls to exist, and sets dpi_, which the split arrow drawn by
    // submitControlsChanged depends on.
    layout(WindowDpi(window_));
    // Only now can the view be called, as its methods write to the controls. The calls after it
    // bring in the state the logic already has.
    logic_.setView(this);
    buttonsChanged();
    pageChanged();
    resultChanged();
    bannerChanged();
    statusLineChanged();
    tableNoticeChanged();
    submitControlsChanged();
    comparePageChanged();
}

MainWindow::~MainWindow()
{
    // The logic must stop calling the view before the controls go.
    logic_.setView(nullptr);
    memo1_.reset();
    ownChart_.reset();
    tableChart_.reset();
    if (!destroyed_)
        DestroyWindow(window_);
    // The fonts go after the window, since its controls were handed them by WM_SETFONT and do not
    // own them.
    for (HFONT font : {windowFont_, resultFont_, linkFont_, captionFont_})
        if (font)
            DeleteObject(font);
    DeleteObject(missedBrush_);
    if (splitGlyphs_)
        ImageList_Destroy(splitGlyphs_);
}

HWND MainWindow::child(HWND parent, const wchar_t* type, const wchar_t* text, DWORD style, int id, DWORD exStyle)
{
    HWND made = CreateWindowExW(exStyle, type, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // Only the drawn parts get this pointer, which PartProcedure reads. The standard controls keep
    // their user data free; notice_ stores its warning flag there.
    if (std::wstring_view(type) == PartClassName)
        SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return made;
}

void MainWindow::createControls()
{
    // In the tab order: the windows' order among their siblings.
    button1_ = child(window_, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, IDC_BUTTON1);
    button2_ = child(window_, WC_BUTTONW, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, IDC_BUTTON2);
    // Submit and the search box start hidden; bannerChanged and submitControlsChanged show them
    // when the logic says so.
    submit_ = child(window_, WC_BUTTONW, L"Submit", WS_TABSTOP | BS_SPLITBUTTON, IDC_SUBMIT);
    search_ = child(window_, WC_EDITW, L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, IDC_SEARCH);
    SendMessageW(search_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(ShownWide(SearchPlaceholderText).c_str()));
    // The page control: its two pages, of which one shows; no tabs.
    page1_ = child(window_, PartClassName, L"INFO", WS_VISIBLE | WS_CLIPCHILDREN, IDC_PAGE1, WS_EX_CONTROLPARENT);
    // Starts hidden, as pageChanged shows one page at a time. WS_EX_CONTROLPARENT lets Tab go into
    // the controls on a page.
    page2_ = child(window_, PartClassName, L"Results", WS_CLIPCHILDREN, IDC_PAGE2, WS_EX_CONTROLPARENT);
    memo1_ = std::make_unique<LogControl>(logic_.memo1(), page1_, IDC_MEMO1);
    status_ = child(page1_, PartClassName, L"", WS_VISIBLE, IDC_STATUS);
    // The two flags are scrolls and ownChart: the own chart stays fixed, the table chart below it
    // scrolls.
    ownChart_ = std::make_unique<ChartControl>(page2_, IDC_OWNCHART, false, true);
    tableChart_ = std::make_unique<ChartControl>(page2_, IDC_TABLECHART, true, false);
    image3_ = child(page2_, PartClassName, L"", WS_VISIBLE, IDC_IMAGE3);
    notice_ = child(page2_, WC_STATICW, L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, IDC_NOTICE);
    // Over the bottom banner; drawn by the window.
    result_ = child(window_, PartClassName, L"", 0, IDC_RESULT);
    // In the same place: what the banner's caption says after a run without real time.
    caption_ = child(window_, PartClassName, L"", 0, IDC_CAPTION);

    toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    for (HWND tool : {submit_, status_, notice_, result_, image3_}) {
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        // TTF_SUBCLASS lets the tool tip watch the mouse over the control itself, so no mouse
        // messages need passing on. The updates elsewhere find a tool by hwnd and uId together, so
        // they must use these same two values.
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = window_;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    // Setting a width is what allows a tip more than one line; longer text wraps at 600 pixels.
    SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, 600);
}

void MainWindow::makeFonts()
{
    // Controls still hold the deleted handles after this, so the caller has to send WM_SETFONT
    // with the new font, as layout does.
    for (HFONT font : {windowFont_, resultFont_, linkFont_, captionFont_})
        if (font)
            DeleteObject(font);
    windowFont_ = MakePointFont(L"Tahoma", 8, dpi_, false);
    captionFont_ = MakePixelFont(L"Tahoma", 11, dpi_, false);
    LOGFONTW underlined{};
    // A copy of the window font with only the underline added, so that the link and the words
    // beside it have the same size.
    GetObjectW(windowFont_, sizeof underlined, &underlined);
    underlined.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&underlined);
    resultFont_ = MakePointFont(L"Tahoma", 17, dpi_, true);
}

void MainWindow::layout(UINT dpi)
{
    // Set first: makeFonts, put and setSplitGlyph all read dpi_.
    dpi_ = dpi;
    makeFonts();
    const auto put = [this](HWND control, int left, int top, int width, int height) {
        // Both edges are scaled, not the width, so that controls which meet in the design still
        // meet. At 120 DPI the edges 574 and 649 become 718 and 811, 93 apart, where 75 scaled
        // alone would give 94.
        const RECT r = ScaledRect(left, top, width, height, dpi_);
        MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), TRUE);
    };
    put(button1_, 574, 520, 75, 25);
    put(button2_, 480, 520, 75, 25);
    // Left of Compare, as far from it as Compare is from Start.
    put(submit_, 386, 520, 75, 25);
    // The arrow is a bitmap of fixed size, so a new DPI needs a new one, in the colour of the
    // button's present state.
    setSplitGlyph(IsWindowEnabled(submit_) != FALSE);
    put(search_, 52, 520, 416, 25);
    // Both pages take the same place, as only one of them is shown.
    put(page1_, 0, 88, 665, 409);
    put(page2_, 0, 88, 665, 409);
    memo1_->place(ScaledRect(8, 0, 641, 393, dpi_), dpi_);
    put(status_, 8, 394, 641, 14);
    ownChart_->place(ScaledRect(24, 16, 609, 49, dpi_), dpi_);
    // One pixel short of 247, so that it ends where the discussion picture begins.
    tableChart_->place(ScaledRect(24, 66, 633, 246, dpi_), dpi_);
    put(image3_, 24, 312, 610, 68);
    put(notice_, 24, 381, 610, 27);
    put(result_, 52, 507, 326, 48);
    put(caption_, 52, 507, 326, 48);
    InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::setSplitGlyph(bool enabled)
{
    // Submit's arrow, drawn here: the font a split button otherwise draws it
    // in is not everywhere.
    const int side = Scaled(7, dpi_);
    // Each row of the arrow is two pixels narrower than the one above. A side of 7 gives 4 rows,
    // with the corners (0,0), (6,0) and (3,3).
    const int height = (side + 1) / 2;
    HIMAGELIST glyphs = ImageList_Create(side, height, ILC_COLOR24 | ILC_MASK, 1, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, side, height);
    HGDIOBJ old = SelectObject(dc, picture);
    const RECT all{0, 0, side, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const POINT arrow[3] = {{0, 0}, {side - 1, 0}, {(side - 1) / 2, height - 1}};
    // In the text's colour, grey while the button cannot be pressed.
    const COLORREF colour = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, arrow, 3);
    // Pen, brush and bitmap must be out of the DC before they are deleted, and the bitmap also
    // before the image list reads it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    SelectObject(dc, old);
    // White becomes transparent, so the button's face shows around the arrow.
    ImageList_AddMasked(glyphs, picture, RGB(0xFF, 0xFF, 0xFF));
    DeleteObject(picture);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    BUTTON_SPLITINFO split{};
    split.mask = BCSIF_IMAGE | BCSIF_STYLE;
    split.uSplitStyle = BCSS_IMAGE;
    split.himlGlyph = glyphs;
    SendMessageW(submit_, BCM_SETSPLITINFO, 0, reinterpret_cast<LPARAM>(&split));
    // The button does not own the list. The old one goes only after the button has been given the
    // new one, so it never points to a destroyed list.
    if (splitGlyphs_)
        ImageList_Destroy(splitGlyphs_);
    splitGlyphs_ = glyphs;
}

// Sees a message before it is dispatched. True means the key is used up and the message must not
// be translated or dispatched as well.
bool MainWindow::handleDialogKeys(MSG& message)
{
    // Messages for other windows, and those that come while this one is hidden or gone, are left
    // alone.
    if (destroyed_ || !IsWindowVisible(window_) || (message.hwnd != window_ && !IsChild(window_, message.hwnd)))
        return false;
    if (message.message == WM_KEYDOWN) {
        // Enter presses the focused button, as Space does.
        if (message.wParam == VK_RETURN &&
            (message.hwnd == button1_ || message.hwnd == button2_ || message.hwnd == submit_)) {
            // BM_CLICK comes back as BN_CLICKED, so Enter takes the same way through command as
            // the mouse. On a disabled button the key is swallowed.
            if (IsWindowEnabled(message.hwnd))
                SendMessageW(message.hwnd, BM_CLICK, 0, 0);
            return true;
        }
        // Down, or F4, opens Submit's menu as its arrow does.
        if (message.hwnd == submit_ && (message.wParam == VK_DOWN || message.wParam == VK_F4)) {
            if (IsWindowEnabled(submit_))
                offerSubmitChoice();
            return true;
        }
        // The status part is drawn by the window and has no key handling of its own, so its link
        // is opened from here.
        if (message.hwnd == status_ && (message.wParam == VK_RETURN || message.wParam == VK_SPACE)) {
            if (!logic_.statusLine().page.empty())
                openWebPage(logic_.statusLine().page);
            return true;
        }
        if (message.hwnd == search_ && message.wParam == VK_RETURN) {
            // Enter passes true, where typing passes false through EN_CHANGE.
            search(true);
            return true;
        }
        if (message.hwnd == search_ && message.wParam == VK_ESCAPE) {
            // Emptying the box raises EN_CHANGE, so command searches again and the mark for a
            // missed search is worked out anew.
            SetWindowTextW(search_, L"");
            return true;
        }
    }
    // Alt+Down comes as a system key, so the test for WM_KEYDOWN above does not see it.
    if (message.message == WM_SYSKEYDOWN && message.hwnd == submit_ && message.wParam == VK_DOWN) {
        if (IsWindowEnabled(submit_))
            offerSubmitChoice();
        return true;
    }
    // What is left goes to the dialog handling, which moves the focus with Tab and the arrow keys.
    return IsDialogMessageW(window_, &message) != 0;
}

void MainWindow::revealMainWindow()
{
    if (splash_)
        splash_->hide();
    // Hidden while it is laid out and moved, so that the steps in between are not seen.
    ShowWindow(window_, SW_HIDE);
    const UINT dpi = WindowDpi(window_);
    layout(dpi);
    // Centred for its full size, border and title bar included.
    const SIZE outer =
        OuterSizeForClient(Scaled(ClientWidth, dpi), Scaled(ClientHeight, dpi), MainStyle, WS_EX_CONTROLPARENT, dpi);
    // Passing the window itself picks the screen it is on, the one whose DPI was used for its
    // size.
    const POINT at = CentredOnScreen(outer, window_);
    SetWindowPos(window_, nullptr, at.x, at.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    // Paints at once instead of when the message queue is next empty.
    UpdateWindow(window_);
    // Start has the focus: it comes first in the tab order.
    SetFocus(IsWindowEnabled(button1_) ? button1_ : button2_);
}

void MainWindow::buttonsChanged()
{
    const ButtonsState state = logic_.buttons();
    SetWindowTextW(button1_, ShownWide(state.button1.caption).c_str());
    EnableWindow(button1_, state.button1.enabled);
    SetWindowTextW(button2_, ShownWide(state.button2.caption).c_str());
    EnableWindow(button2_, state.button2.enabled);
    // A control that can no longer be used gives the focus to one that can.
    if (HWND focus = GetFocus(); focus && !IsWindowEnabled(focus) && (focus == button1_ || focus == button2_))
        SetFocus(state.button1.enabled ? button1_ : button2_);
}

void MainWindow::pageChanged()
{
    const bool results = logic_.page() == 1;
    // Read before the pages switch, so that the test below is about the control that had the focus
    // before.
    HWND focus = GetFocus();
    ShowWindow(page1_, results ? SW_HIDE : SW_SHOW);
    ShowWindow(page2_, results ? SW_SHOW : SW_HIDE);
    // A control on a hidden page counts as not visible, even though its own visible style is set.
    // Left there, the focus would send keys to something out of sight.
    if (focus && (IsChild(page1_, focus) || IsChild(page2_, focus)) && !IsWindowVisible(focus))
        SetFocus(button2_);
}

void MainWindow::resultChanged()
{
    const ResultState& result = logic_.result();
    // This text is not what gets drawn: paintPart takes the result from the logic again.
    SetWindowTextW(result_, ShownWide(result.line).c_str());
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(result_);
    // The tool info holds only a pointer, so the text needs a named string that lives until the
    // message has been answered.
    const std::wstring tip = ShownWide(result.line);
    info.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    InvalidateRect(result_, nullptr, TRUE);
}

void MainWindow::bannerChanged()
{
    const BannerState banner = logic_.banner();
    // SW_SHOWNA shows a control without activating it, so a change of the banner does not take the
    // focus.
    ShowWindow(result_, banner.resultVisible ? SW_SHOWNA : SW_HIDE);
    ShowWindow(search_, banner.searchVisible ? SW_SHOWNA : SW_HIDE);
    // submitControlsChanged shows or hides Submit too, from another state, so the later call
    // decides and the two states have to agree.
    ShowWindow(submit_, banner.submitVisible ? SW_SHOWNA : SW_HIDE);
    SetWindowTextW(caption_, ShownWide(banner.caption).c_str());
    ShowWindow(caption_, banner.caption.empty() ? SW_HIDE : SW_SHOWNA);
    InvalidateRect(caption_, nullptr, TRUE);
    // Hiding leaves the focus where it was, so it is moved to a button that stays.
    if (HWND focus = GetFocus(); focus && (focus == search_ || focus == submit_) && !IsWindowVisible(focus))
        SetFocus(button2_);
}

void MainWindow::statusLineChanged()
{
    const StatusLineState& status = logic_.statusLine();
    // Its text: the words, and the link after them when there is a page.
    const bool link = !status.page.empty();
    SetWindowTextW(status_, (ShownWide(status.text) + (link ? L"  " + ShownWide(status.linkText) : L"")).c_str());
    // The link can be reached from the keyboard; words alone cannot.
    LONG_PTR style = GetWindowLongPtrW(status_, GWL_STYLE);
    style = link ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    SetWindowLongPtrW(status_, GWL_STYLE, style);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(status_);
    const std::wstring tip = ShownWide(status.toolTip, true);
    info.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // The repaint also works out anew where the link lies, which the mouse handling depends on.
    InvalidateRect(status_, nullptr, TRUE);
}

void MainWindow::tableNoticeChanged()
{
    const TableNoticeState notice = logic_.tableNotice();
    SetWindowTextW(notice_, ShownWide(notice.text).c_str());
    // The flag is kept with the control and read by colourStatic when it is painted, so it is set
    // before the repaint is asked for.
    SetWindowLongPtrW(notice_, GWLP_USERDATA, notice.warning ? 1 : 0);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(notice_);
    const std::wstring tip = ShownWide(notice.text);
    info.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    InvalidateRect(notice_, nullptr, TRUE);
}

void MainWindow::submitControlsChanged()
{
    const SubmitControlsState state = logic_.submitControls();
    SetWindowTextW(submit_, ShownWide(state.caption).c_str());
    // The arrow's colour depends only on whether the button is enabled, so it is drawn again only
    // when that changes. The comparison must come before EnableWindow, which overwrites the old
    // state.
    if ((IsWindowEnabled(submit_) != FALSE) != state.enabled)
        setSplitGlyph(state.enabled);
    EnableWindow(submit_, state.enabled);
    ShowWindow(submit_, state.visible ? SW_SHOWNA : SW_HIDE);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(submit_);
    const std::wstring tip = ShownWide(state.toolTip);
    info.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void MainWindow::comparePageChanged()
{
    const ComparePageState& page = logic_.comparePage();
    ChartDrawing own;
    ChartDrawing table;
    // Both drawings start empty. Where a case leaves the own chart without bars, showing it clears
    // what it had before.
    switch (page.kind) {
    case ComparePageState::Kind::NotDrawn:
        table.notice = {NoTableText};
        break;
    case ComparePageState::Kind::NoTable:
        own.bars = {page.own};
        table.notice = {NoTableText};
        // The advice is the second line of the notice, so the chart draws it without the first
        // line's bold.
        if (!page.advice.empty())
            table.notice.push_back(page.advice);
        break;
    case ComparePageState::Kind::Table:
        own.bars = {page.own};
        table.bars = page.rows;
        table.focusRow = page.focusRow;
        break;
    case ComparePageState::Kind::NotShown:
        // What the notice below says; both charts keep what they showed.
        return;
    }
    ownChart_->show(std::move(own));
    tableChart_->show(std::move(table));
}

void MainWindow::offerSubmitChoice()
{
    // Read each time the menu opens, so that the greyed entries match the present state.
    const SubmitControlsState state = logic_.submitControls();
    HMENU menu = CreatePopupMenu();
    // The first letters of "this" and "file" choose them from the keyboard.
    AppendMenuW(menu, MF_STRING | (state.thisRunEnabled ? 0 : MF_GRAYED), IDM_SUBMIT_THIS_RUN,
                L"Submit &this run's report");
    AppendMenuW(menu, MF_STRING | (state.fileEnabled ? 0 : MF_GRAYED), IDM_SUBMIT_FILE, L"Submit a report &file...");
    RECT button{};
    GetWindowRect(submit_, &button);
    // The button's rectangle is kept free: where there is no room below, the menu opens above the
    // button instead of over it.
    TPMPARAMS avoid{};
    avoid.cbSize = sizeof avoid;
    avoid.rcExclude = button;
    const int chosen = static_cast<int>(TrackPopupMenuEx(
        menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_VERTICAL, button.left, button.bottom, window_, &avoid));
    DestroyMenu(menu);
    // TPM_RETURNCMD makes the menu return the chosen entry instead of sending WM_COMMAND, so it is
    // passed on by hand. 0 means that nothing was chosen.
    if (chosen != 0)
        command(chosen, 0);
}

void MainWindow::openWebPage(const std::string& url)
{
    // The user's default browser; what comes of it is not this window's concern.
    ShellExecuteW(window_, L"open", ShownWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::chooseReportFile()
{
    // Filled with zeros, as the dialog takes what is in the buffer as the file name to begin with.
    // It has room for 1040 characters.
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    const std::wstring folder = ShownWide(ProgramFolder());
    const std::wstring title = ShownWide(SubmitFileDialogTitle);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    // Pairs of a label and a pattern, each ended by a zero. The list needs one more at its end,
    // which the literal itself supplies.
    dialog.lpstrFilter = L"Reports (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrInitialDir = folder.c_str();
    dialog.lpstrTitle = title.c_str();
    // OFN_NOCHANGEDIR keeps browsing from changing the current folder of the whole program.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // False after Cancel as well as after an error; then nothing is submitted.
    if (GetOpenFileNameW(&dialog))
        logic_.submitReportFile(Narrow(path.data()));
}

void MainWindow::search(bool next)
{
    const SearchState state = logic_.findMachine(Narrow(TextOf(search_)), next);
    // Repainted only when the mark changes, not at each letter typed. The new value is stored
    // first because colourStatic reads it during the repaint.
    if (state.missed != searchMissed_) {
        searchMissed_ = state.missed;
        InvalidateRect(search_, nullptr, TRUE);
    }
}

void MainWindow::command(int id, int code)
{
    switch (id) {
    case IDC_BUTTON1:
        // Buttons send other notifications under the same id, so the code has to be checked.
        if (code == BN_CLICKED)
            logic_.Button1Click();
        break;
    case IDC_BUTTON2:
        if (code == BN_CLICKED)
            logic_.Button2Click();
        break;
    case IDC_SUBMIT:
        // Only the main part of the split button arrives here; its arrow comes as BCN_DROPDOWN
        // through WM_NOTIFY.
        if (code == BN_CLICKED)
            logic_.SubmitClick();
        break;
    case IDC_SEARCH:
        if (code == EN_CHANGE)
            search(false);
        break;
    // The menu entries come from offerSubmitChoice with code 0, so there is no code to check.
    case IDM_SUBMIT_THIS_RUN:
        logic_.submitThisRun();
        break;
    case IDM_SUBMIT_FILE:
        chooseReportFile();
        break;
    default:
        break;
    }
}

LRESULT MainWindow::colourStatic(HDC dc, HWND control)
{
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    if (control == search_) {
        // The colour is used behind the letters and the returned brush for the rest of the box, so
        // the two must match. The system does not delete the brush; missedBrush_ is kept until the
        // window's end.
        SetBkColor(dc, searchMissed_ ? MissedColour : RGB(0xFF, 0xFF, 0xFF));
        return reinterpret_cast<LRESULT>(searchMissed_ ? missedBrush_ : GetStockObject(WHITE_BRUSH));
    }
    if (control == notice_)
        SetTextColor(dc, GetWindowLongPtrW(notice_, GWLP_USERDATA) ? WarningColour : NoticeColour);
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

void MainWindow::paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    // The top banner as its picture is, cut off at the client's right edge;
    // the bottom one shows the top-left part of its picture.
    bannerTop_.draw(dc, ScaledRect(0, 0, 758, 86, dpi_));
    bannerBottom_.draw(dc, ScaledRect(0, 504, 665, 57, dpi_), 0, 0, 665, 57);
    EndPaint(window_, &ps);
}

// WM_ERASEBKGND erases nothing for the parts, so each branch starts by covering the background:
// with the picture, a gradient or white.
void MainWindow::paintPart(HWND part, HDC dc)
{
    RECT client{};
    GetClientRect(part, &client);
    if (part == image3_) {
        discuss_.draw(dc, client);
        return;
    }
    if (part == result_) {
        // The banner's own colours under the result, large in the own colour, the label below it.
        VerticalGradient(dc, client, RGB(0xF5, 0xF8, 0xFC), RGB(0xEA, 0xF0, 0xF7));
        const ResultState& result = logic_.result();
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, resultFont_);
        SetTextColor(dc, RGB(0xFF, 0x52, 0x9E));
        RECT fps{Scaled(4, dpi_), 0, client.right, client.bottom};
        const std::wstring fpsText = ShownWide(result.fpsText) + L" fps";
        // DT_CALCRECT only measures: it returns the text's height and changes the rectangle, which
        // is therefore set again before drawing.
        const int fpsHeight = DrawTextW(dc, fpsText.c_str(), static_cast<int>(fpsText.size()), &fps,
                                        DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        SelectObject(dc, windowFont_);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        // Centres the two lines as one block: heights of 28 and 13 in 48 pixels start at (48 - 41)
        // / 2 = 3. If they do not fit, they start at the top edge.
        const int top = std::max(0, static_cast<int>(client.bottom - fpsHeight - metrics.tmHeight) / 2);
        SelectObject(dc, resultFont_);
        fps = RECT{Scaled(4, dpi_), top, client.right, client.bottom};
        DrawTextW(dc, fpsText.c_str(), static_cast<int>(fpsText.size()), &fps,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, windowFont_);
        SetTextColor(dc, RGB(0x50, 0x50, 0x50));
        // The priority, when it was not real time, stays in sight; the label gives way.
        const std::wstring priority = result.priority.empty() ? std::wstring() : L" - " + ShownWide(result.priority);
        RECT priorityBox{0, 0, client.right, client.bottom};
        if (!priority.empty())
            DrawTextW(dc, priority.c_str(), static_cast<int>(priority.size()), &priorityBox,
                      DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        const int priorityWidth = priority.empty() ? 0 : priorityBox.right;
        // The width of the priority is taken off first: with 326 pixels, a margin of 4 and a
        // priority of 60 the label ends at 262 and is cut there with an ellipsis.
        RECT label{Scaled(4, dpi_), top + fpsHeight, client.right - Scaled(4, dpi_) - priorityWidth, client.bottom};
        const std::wstring labelText = ShownWide(result.label);
        DrawTextW(dc, labelText.c_str(), static_cast<int>(labelText.size()), &label,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (!priority.empty()) {
            RECT drawn = label;
            DrawTextW(dc, labelText.c_str(), static_cast<int>(labelText.size()), &drawn,
                      DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_CALCRECT);
            // Behind a short label the priority follows directly; behind one that was cut it
            // starts where the label's box ends.
            RECT after{std::min(drawn.right, label.right), label.top, client.right, client.bottom};
            DrawTextW(dc, priority.c_str(), static_cast<int>(priority.size()), &after,
                      DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, old);
        return;
    }
    if (part == caption_) {
        // In the banner's own colours, over the caption its picture has.
        VerticalGradient(dc, client, RGB(0xF5, 0xF8, 0xFC), RGB(0xEA, 0xF0, 0xF7));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, captionFont_);
        SetTextColor(dc, RGB(0x5A, 0x6B, 0x80));
        // The caption is kept only as the part's window text, which bannerChanged sets.
        const std::wstring text = TextOf(caption_);
        RECT box = client;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old);
        return;
    }
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (part == status_) {
        const StatusLineState& status = logic_.statusLine();
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, linkFont_);
        const std::wstring link = ShownWide(status.linkText);
        // The link is measured before the words are drawn, because its width and a gap of 8 design
        // pixels decide how much room they have.
        RECT linkBox{0, 0, 0, client.bottom};
        if (!status.page.empty())
            DrawTextW(dc, link.c_str(), static_cast<int>(link.size()), &linkBox,
                      DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        const int linkWidth = status.page.empty() ? 0 : linkBox.right + Scaled(8, dpi_);
        SelectObject(dc, windowFont_);
        switch (status.tone) {
        case StatusLineState::Tone::Download:
            SetTextColor(dc, DownloadColour);
            break;
        case StatusLineState::Tone::Answer:
            SetTextColor(dc, AnswerColour);
            break;
        case StatusLineState::Tone::Failure:
            SetTextColor(dc, WarningColour);
            break;
        }
        // The words, cut short with an ellipsis where they would run into the link.
        const std::wstring words = ShownWide(status.text);
        RECT wordsBox{0, 0, client.right - linkWidth, client.bottom};
        DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &wordsBox,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        // Emptied first: without a link no point lies in it, so the hand cursor and the click find
        // nothing.
        statusLink_ = RECT{};
        if (!status.page.empty()) {
            RECT measured{0, 0, client.right, client.bottom};
            DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &measured,
                      DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
            // With 641 pixels and a link of 100 the words may reach 533. Words 200 wide put the
            // link at 208; longer ones are cut, and the link runs from 541 to 641, the right edge.
            const int left = std::min<LONG>(measured.right, wordsBox.right) + Scaled(8, dpi_);
            statusLink_ = RECT{left, 0, left + linkBox.right, client.bottom};
            SelectObject(dc, linkFont_);
            SetTextColor(dc, LinkColour);
            DrawTextW(dc, link.c_str(), static_cast<int>(link.size()), &statusLink_,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (GetFocus() == status_)
                DrawFocusRect(dc, &statusLink_);
        }
        SelectObject(dc, old);
    }
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object arrives with this message as the creation parameter. window_ is set here because
    // handle uses it while CreateWindowExW has not yet returned. Messages that come even earlier
    // go to the default procedure.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::PartProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // child stores the pointer after the part has been made, so a part's creation messages find
    // none and take the default way.
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handlePart(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::handlePart(HWND part, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(part, &ps);
        paintPart(part, dc);
        EndPaint(part, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        if (part == image3_) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // TRUE ends the handling; the default procedure would set the class's arrow again.
            return TRUE;
        }
        if (part == status_) {
            POINT at{};
            GetCursorPos(&at);
            ScreenToClient(part, &at);
            if (PtInRect(&statusLink_, at)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The frame that marks the focused link is drawn by paintPart, so it appears and goes by a
        // repaint.
        InvalidateRect(part, nullptr, TRUE);
        break;
    case WM_LBUTTONUP:
        // The rectangle comes from the last painting, while the page may have changed since, so
        // both are tested.
        if (part == status_ && PtInRect(&statusLink_, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) &&
            !logic_.statusLine().page.empty()) {
            openWebPage(logic_.statusLine().page);
            return 0;
        }
        if (part == image3_) {
            RECT client{};
            GetClientRect(part, &client);
            if (PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
                logic_.Image3Click();
            return 0;
        }
        break;
    // The pages' controls speak to the window.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        // A control sends these to its direct parent, here a page. Without passing them on, the
        // notice on page 2 would not get its colours from colourStatic.
        return handle(message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcW(part, message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A registered message gets its number at run time, so it cannot be a case of the switch.
    if (message == DpiQuery())
        return static_cast<LRESULT>(dpi_);
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom == submit_ && header->code == BCN_DROPDOWN) {
            offerSubmitChoice();
            return 0;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        return colourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DPICHANGED: {
        // Another monitor, another DPI: the same design at its size.
        layout(HIWORD(wParam));
        // The system suggests a place and size for the new DPI on the new monitor.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back when
        // the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // The focus is remembered only if it is on one of this window's controls.
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus))
                lastFocus_ = focus;
        } else {
            // The control may have been hidden or disabled in the meantime; then the first button
            // that can be used gets the focus.
            const bool back = lastFocus_ && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_);
            SetFocus(back ? lastFocus_ : (IsWindowEnabled(button1_) ? button1_ : button2_));
        }
        return 0;
    case WM_CLOSE:
        // Already closing: the first close finishes its waits and ends the program.
        if (logic_.closing())
            return 0;
        // The logic finishes while the window and its controls still exist; destroying the window
        // then leads to WM_DESTROY.
        logic_.FormClose();
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Tells the destructor and handleDialogKeys that the handle is no longer valid.
        destroyed_ = true;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace tachyra
