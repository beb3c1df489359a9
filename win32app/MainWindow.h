#pragma once
// The main window (TForm1) on the Win32 API: its controls at their design
// places, scaled to the window's DPI, bound to the window's logic
// (desktop/MainWindowLogic.h), which it shows through MainWindowView.
//
// Controls, in their tab order: Start/Abort (focused when the window comes
// up), Compare/Info, Submit (a split button: its arrow offers this run's
// report or a report file), the search box of the results page, the log (on
// the log page) or the table chart (on the results page), the link of the
// line below the log. Space and Enter press the focused button; Down, Alt+Down
// or F4 open Submit's menu; Escape empties the search box. The two pages are child windows of which one shows.
#include "desktop/MainWindowLogic.h"
#include "win32app/ChartControl.h"
#include "win32app/LogControl.h"
#include "win32app/Pictures.h"
#include "win32app/SplashWindow.h"

#include <commctrl.h>
#include <windows.h>

#include <memory>
#include <string>

namespace tachyra {

class MainWindow : public MainWindowView {
public:
    static constexpr const wchar_t* ClassName = L"TachyraMainWindow";
    static constexpr int ClientWidth = 665; // design pixels
    static constexpr int ClientHeight = 562;

    explicit MainWindow(MainWindowLogic& logic);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND window() const { return window_; }
    // The splash window that the probe's end hides.
    void setSplash(SplashWindow* splash) { splash_ = splash; }
    // The dialog keys of the window (Tab, Space, Enter, Escape, the arrows);
    // true when `message` has been handled. For every message loop.
    bool handleDialogKeys(MSG& message);

    // MainWindowView
    void revealMainWindow() override;
    void buttonsChanged() override;
    void pageChanged() override;
    void resultChanged() override;
    void bannerChanged() override;
    void statusLineChanged() override;
    void tableNoticeChanged() override;
    void submitControlsChanged() override;
    void comparePageChanged() override;
    void offerSubmitChoice() override;
    void openWebPage(const std::string& url) override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PartProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handlePart(HWND part, UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void layout(UINT dpi);
    void makeFonts();
    void setSplitGlyph(bool enabled);
    void paint();
    void paintPart(HWND part, HDC dc);
    void command(int id, int code);
    void chooseReportFile();
    void search(bool next);
    LRESULT colourStatic(HDC dc, HWND control);
    HWND child(HWND parent, const wchar_t* type, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0);

    MainWindowLogic& logic_;
    SplashWindow* splash_ = nullptr;
    HWND window_ = nullptr;
    bool destroyed_ = false;
    UINT dpi_ = 96;
    Picture bannerTop_;
    Picture bannerBottom_;
    Picture discuss_;

    HWND button1_ = nullptr;
    HWND button2_ = nullptr;
    HWND submit_ = nullptr;
    HWND search_ = nullptr;
    HWND page1_ = nullptr; // TabSheet1
    HWND page2_ = nullptr; // TabSheet2
    HWND status_ = nullptr;
    HWND result_ = nullptr;
    HWND caption_ = nullptr; // BannerCaption
    HWND image3_ = nullptr;
    HWND notice_ = nullptr;
    HWND toolTips_ = nullptr;
    std::unique_ptr<LogControl> memo1_;
    std::unique_ptr<ChartControl> ownChart_;   // EmbeddedWB2
    std::unique_ptr<ChartControl> tableChart_; // EmbeddedWB1
    bool searchMissed_ = false;
    HWND lastFocus_ = nullptr; // the control with the focus when the window was last active

    HFONT windowFont_ = nullptr;  // Tahoma 8 pt
    HFONT resultFont_ = nullptr;  // the result's frame rate, large
    HFONT linkFont_ = nullptr;    // the status line's link
    HFONT captionFont_ = nullptr; // the banner's caption
    RECT statusLink_{};           // where the status line's link is drawn
    HBRUSH missedBrush_ = nullptr;
    HIMAGELIST splitGlyphs_ = nullptr; // Submit's arrow at the window's DPI
};

} // namespace tachyra
