// The desktop program for Windows: the UI thread on the Win32 message loop,
// the message boxes, the splash window and the main window.
#include "bench/ClipCheck.h"
#include "common/Settings.h"
#include "common/VersionText.h"
#include "desktop/MainWindowLogic.h"
#include "platform/files/UserProgramFolder.h"
#include "results/ServerChoice.h"
#include "ui/MessageBox.h"
#include "win32app/MainWindow.h"
#include "win32app/Pictures.h"
#include "win32app/SplashWindow.h"
#include "win32app/Win32UiThread.h"
#include "win32app/WinText.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tachyra;

HWND MessageOwner = nullptr;

void ShowWin32MessageBox(MessageKind kind, const std::string& caption, const std::string& text)
{
    HWND owner = MessageOwner && IsWindowVisible(MessageOwner) ? MessageOwner : nullptr;
    MessageBoxW(owner, ShownWide(text, true).c_str(), ShownWide(caption).c_str(),
                MB_OK | (kind == MessageKind::Error ? MB_ICONERROR : MB_ICONWARNING) | (owner ? 0 : MB_TASKMODAL));
}

// What the command line asks for. The desktop program takes --server URL
// (also --server=URL), --help and --version; anything else is refused.
struct Win32Options {
    std::string server;
    bool help = false;
    bool version = false;
    std::string error;
};

Win32Options ParseArguments()
{
    Win32Options options;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--server") {
            if (i + 1 >= arguments.size()) {
                options.error = "--server needs a URL";
                break;
            }
            options.server = arguments[++i];
        } else if (argument.rfind("--server=", 0) == 0) {
            options.server = argument.substr(9);
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
        } else if (argument == "--version" || argument == "-V") {
            options.version = true;
        } else {
            options.error = "unknown argument \"" + argument + "\"";
            break;
        }
    }
    return options;
}

const char* const Usage = "tachyra [--server URL] [--help | --version]\n\n"
                          "The desktop benchmark: Start runs the x264 encoder over x264\\SVT_1080p50.mkv and shows "
                          "its output live; Compare shows the result beside other machines'.\n\n"
                          "--server URL: the results server (http:// or https://) that the results table comes from "
                          "and reports go to; without it TACHYRA_SERVER, else the line \"server = URL\" of "
                          "%APPDATA%\\tachyra\\tachyra.conf, else the one this program was built for.";

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    // The manifest makes the program aware of each monitor's DPI; where it
    // was not read, say so here, before the first window.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_LINK_CLASS | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const Win32Options options = ParseArguments();
    const std::string title(ApplicationTitle);
    if (!options.error.empty()) {
        ShowWin32MessageBox(MessageKind::Error, title,
                            "The command line is not understood: " + options.error +
                                ".\n\ntachyra --help shows the options; Tachyra has not started.");
        return 2;
    }
    if (options.help) {
        MessageBoxW(nullptr, ShownWide(Usage, true).c_str(), ShownWide(title).c_str(), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    const ServerChoice server = ChooseServerHere(options.server);
    if (options.version) {
        MessageBoxW(nullptr, ShownWide(VersionText("tachyra") + ServerVersionText(server), true).c_str(),
                    ShownWide(title).c_str(), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // The work list sorts by the user's locale.
    std::setlocale(LC_COLLATE, "");

    PictureLibrary pictures;
    Win32UiThread ui;
    SetUi(&ui);
    SetMessageBoxHandler(ShowWin32MessageBox);

    // Installed where this user cannot write (under Program Files, started
    // without the administrator's rights), the program runs in a folder of
    // the user's own, laid out as the program folder is.
    const PrepareResult prepared = UseUserProgramFolderWhenInstalled([](int, int) { return true; }, ClipProblem);
    if (!prepared.notice.empty())
        ShowWarningBox(prepared.notice, title);
    if (prepared.outcome != PrepareOutcome::Ready) {
        ShowWin32MessageBox(MessageKind::Error, title, "Tachyra cannot start: " + prepared.error + ".");
        SetUi(nullptr);
        return 1;
    }

    Form1Options formOptions;
    formOptions.server = server;
    {
        MainWindowLogic logic(formOptions);
        // The main window is made hidden and runs its creation (a warning
        // about a 32-bit system comes before the splash); then the splash
        // shows until the probe has ended.
        MainWindow form1(logic);
        MessageOwner = form1.window();
        ui.setKeyboardFilter([&form1](MSG& message) { return form1.handleDialogKeys(message); });
        logic.FormCreate();
        SplashWindow splash;
        form1.setSplash(&splash);
        logic.splashShown();

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            ui.handle(message);
        ui.setTerminating();
        // The tasks end while the windows they report to still exist.
        logic.endTasks();
        ui.setKeyboardFilter({});
        MessageOwner = nullptr;
    }
    SetUi(nullptr);
    CoUninitialize();
    return 0;
}
