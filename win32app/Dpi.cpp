/*
 * Turns design pixels and points into sizes for one DPI: it finds a window's DPI, makes fonts for
 * it and works out a window's outer size and centred position. MakePointFont and MakePixelFont
 * compute a pixel height and share MakeFont. Nothing is kept between calls, so whoever asks for a
 * font owns it and has to delete it.
 */
#include "win32app/Dpi.h"

#include <algorithm>

namespace tachyra {

UINT WindowDpi(HWND window)
{
    if (window)
        if (const UINT dpi = GetDpiForWindow(window); dpi != 0)
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

namespace {

HFONT MakeFont(const wchar_t* face, int height, bool bold, BYTE charset, FontPitch pitch)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = charset;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfPitchAndFamily =
        static_cast<BYTE>(pitch == FontPitch::Monospaced ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS));
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

} // namespace

HFONT MakePointFont(const wchar_t* face, int points, UINT dpi, bool bold, BYTE charset, FontPitch pitch)
{
    // A point is 1/72 inch: 8 points at 96 DPI give 10.67, rounded to 11. The minus sign makes GDI
    // take this as the character height, without the internal leading.
    return MakeFont(face, -MulDiv(points, static_cast<int>(dpi), 72), bold, charset, pitch);
}

HFONT MakePixelFont(const wchar_t* face, int pixels, UINT dpi, bool bold)
{
    return MakeFont(face, -Scaled(pixels, dpi), bold, DEFAULT_CHARSET, FontPitch::Proportional);
}

SIZE OuterSizeForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi)
{
    RECT rect{0, 0, width, height};
    if (!AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CentredOnScreen(SIZE outer, HWND beside)
{
    HMONITOR monitor = beside ? MonitorFromWindow(beside, MONITOR_DEFAULTTOPRIMARY)
                              : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(monitor, &info))
        screen = info.rcMonitor;
    const LONG width = screen.right - screen.left;
    const LONG height = screen.bottom - screen.top;
    // A window wider or higher than the screen would give a negative offset; the 0 keeps its top
    // left corner on the screen.
    return POINT{screen.left + std::max<LONG>(0, (width - outer.cx) / 2),
                 screen.top + std::max<LONG>(0, (height - outer.cy) / 2)};
}

} // namespace tachyra
