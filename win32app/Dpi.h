#pragma once
// Sizes in the windows' design units (pixels at 96 DPI) scaled to a window's
// DPI, and the fonts of the windows at that DPI. The program is aware of each
// monitor's DPI (its manifest): a window moved to another monitor is laid out
// again at that monitor's DPI.
#include <windows.h>

namespace tachyra {

inline constexpr UINT DesignDpi = 96;

// The window's DPI (the system's where the window has none of its own).
UINT WindowDpi(HWND window);
// `value` design pixels at `dpi`.
inline int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(DesignDpi)); }
inline RECT ScaledRect(int left, int top, int width, int height, UINT dpi)
{
    return RECT{Scaled(left, dpi), Scaled(top, dpi), Scaled(left + width, dpi), Scaled(top + height, dpi)};
}

enum class FontPitch { Proportional, Monospaced };

// A font of `points` at `dpi`; the face first asked for, the system's match otherwise.
HFONT MakePointFont(const wchar_t* face, int points, UINT dpi, bool bold, BYTE charset = DEFAULT_CHARSET,
                    FontPitch pitch = FontPitch::Proportional);
// A font whose character height is `pixels` design pixels (CSS's font-size) at `dpi`.
HFONT MakePixelFont(const wchar_t* face, int pixels, UINT dpi, bool bold);

// The window's outer size for a client area of `width` x `height` at `dpi`.
SIZE OuterSizeForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi);
// Centred on the screen that holds `beside` (the primary one when null):
// (screen - window) / 2 on each axis, never left of or above the screen.
POINT CentredOnScreen(SIZE outer, HWND beside);

} // namespace tachyra
