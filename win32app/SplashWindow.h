#pragma once
// The splash window (TForm2): borderless, white, the picture over all of it
// and its two texts, centred on the screen and shown at once. It has no
// handlers; the main window hides it when the probe has ended.
#include "desktop/Splash.h"
#include "win32app/Pictures.h"

#include <windows.h>

namespace tachyra {

class SplashWindow {
public:
    static constexpr const wchar_t* ClassName = L"TachyraSplash";

    SplashWindow();
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    HWND window() const { return window_; }
    void hide() { ShowWindow(window_, SW_HIDE); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void layout(UINT dpi);
    void paint();

    SplashState state_ = Splash();
    Picture picture_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
};

} // namespace tachyra
