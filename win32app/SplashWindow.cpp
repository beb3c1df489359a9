#include "win32app/SplashWindow.h"

#include "win32app/Dpi.h"
#include "win32app/Resources.h"
#include "win32app/WinText.h"

namespace tachyra {

SplashWindow::SplashWindow() : picture_(IDR_SPLASH)
{
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &SplashWindow::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(IDI_TACHYRA));
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
    // Hidden until it has its size at the DPI of the screen it comes up on.
    window_ = CreateWindowExW(WS_EX_TOPMOST, ClassName, ShownWide(state_.caption).c_str(), WS_POPUP, 0, 0, 1, 1,
                              nullptr, nullptr, type.hInstance, this);
    layout(WindowDpi(window_));
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

SplashWindow::~SplashWindow()
{
    if (window_)
        DestroyWindow(window_);
    if (font_)
        DeleteObject(font_);
}

void SplashWindow::layout(UINT dpi)
{
    dpi_ = dpi;
    if (font_)
        DeleteObject(font_);
    font_ = MakePointFont(L"Tahoma", 8, dpi, true);
    const SIZE size{Scaled(state_.width, dpi), Scaled(state_.height, dpi)};
    const POINT at = CentredOnScreen(size, nullptr);
    SetWindowPos(window_, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SplashWindow::paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    picture_.draw(dc, RECT{0, 0, Scaled(256, dpi_), Scaled(256, dpi_)});
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    for (const SplashText* text : {&state_.waiting, &state_.version}) {
        SetTextColor(dc, text->grey ? RGB(128, 128, 128) : GetSysColor(COLOR_WINDOWTEXT));
        RECT box = ScaledRect(text->left, text->top, text->width, text->height, dpi_);
        const std::wstring words = ShownWide(text->text);
        DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &box,
                  DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
    SelectObject(dc, old);
    EndPaint(window_, &ps);
}

LRESULT CALLBACK SplashWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<SplashWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    }
    auto* self = reinterpret_cast<SplashWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SplashWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The test of the window asks it for the DPI it is laid out for.
    if (message == RegisterWindowMessageW(L"TachyraWindowDpi"))
        return static_cast<LRESULT>(dpi_);
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_DPICHANGED:
        layout(HIWORD(wParam));
        InvalidateRect(window_, nullptr, TRUE);
        return 0;
    case WM_CLOSE:
        // Only the main window ends the program.
        return 0;
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

} // namespace tachyra
