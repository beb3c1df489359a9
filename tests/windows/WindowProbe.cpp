// Reads and drives the desktop program's windows from outside, for the test
// under Wine, through the windows' own messages only:
//   wait-window CLASS SECONDS     a visible window of CLASS: "client W H dpi D", D the DPI
//                                 that the window says it is laid out for
//   wait-hidden CLASS SECONDS     no visible window of CLASS any more
//   wait-gone CLASS SECONDS       no window of CLASS at all
//   text ID                       the text of the main window's control ID
//   wait-text ID WORDS SECONDS    until that text holds WORDS; then the text
//   state ID                      "enabled=0|1 visible=0|1"
//   wait-enabled ID SECONDS       until the control can be clicked
//   focus                         the control ID that has the keyboard focus
//   click ID                      a click of the button ID (BM_CLICK)
//   set-text ID TEXT              types TEXT into the edit box ID (WM_SETTEXT)
//   close                         closes the main window (WM_CLOSE)
//   message-box                   the caption and texts of a message box that shows, if any
//   dismiss                       closes a message box that shows, as its OK button does
// Exit status 0 when it did what was asked, 1 when a wait ran out, 2 on a
// wrong command line or a missing window. Texts are written in UTF-8.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* MainClass = L"TachyraMainWindow";

void Print(const std::wstring& text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND Visible(const wchar_t* type)
{
    HWND window = FindWindowW(type, nullptr);
    return window && IsWindowVisible(window) ? window : nullptr;
}

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK FindChild(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    if (GetDlgCtrlID(window) == search->id) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Control(int id)
{
    HWND main = FindWindowW(MainClass, nullptr);
    if (!main)
        return nullptr;
    Search search{id, nullptr};
    EnumChildWindows(main, &FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// Polls `done` every 20 ms for `seconds`.
template <typename Done>
bool WaitFor(double seconds, Done done)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

int Usage()
{
    std::fputs("usage: tachyra-window-probe COMMAND ARGUMENTS (see its source)\n", stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Sizes as the windows have them, not as a program unaware of DPI would be told.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (argc < 2)
        return Usage();
    const std::wstring command = argv[1];
    const auto number = [&](int i) { return i < argc ? std::wcstod(argv[i], nullptr) : 0.0; };

    if (command == L"wait-window" && argc == 4) {
        HWND window = nullptr;
        if (!WaitFor(number(3), [&] { return (window = Visible(argv[2])) != nullptr; }))
            return 1;
        RECT client{};
        GetClientRect(window, &client);
        // The DPI the window says it is laid out for.
        DWORD_PTR dpi = 0;
        SendMessageTimeoutW(window, RegisterWindowMessageW(L"TachyraWindowDpi"), 0, 0, SMTO_ABORTIFHUNG, 5000, &dpi);
        Print(L"client " + std::to_wstring(client.right - client.left) + L" " +
              std::to_wstring(client.bottom - client.top) + L" dpi " + std::to_wstring(dpi));
        return 0;
    }
    if (command == L"wait-hidden" && argc == 4)
        return WaitFor(number(3), [&] { return Visible(argv[2]) == nullptr; }) ? 0 : 1;
    if (command == L"wait-gone" && argc == 4)
        return WaitFor(number(3), [&] { return FindWindowW(argv[2], nullptr) == nullptr; }) ? 0 : 1;
    if (command == L"close" && argc == 2) {
        HWND main = FindWindowW(MainClass, nullptr);
        return main && PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 2;
    }
    if (command == L"message-box" || command == L"dismiss") {
        HWND box = Visible(L"#32770");
        if (!box)
            return 1;
        if (command == L"dismiss")
            return PostMessageW(box, WM_COMMAND, IDOK, 0) ? 0 : 2;
        std::wstring text = TextOf(box);
        for (HWND part = GetWindow(box, GW_CHILD); part; part = GetWindow(part, GW_HWNDNEXT))
            text += L" | " + TextOf(part);
        Print(text);
        return 0;
    }
    if (command == L"focus" && argc == 2) {
        HWND main = FindWindowW(MainClass, nullptr);
        if (!main)
            return 2;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
        Print(std::to_wstring(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0));
        return 0;
    }
    if (argc < 3)
        return Usage();
    const int id = static_cast<int>(number(2));
    if (command == L"wait-text" && argc == 5) {
        std::wstring text;
        const bool found = WaitFor(number(4), [&] {
            HWND control = Control(id);
            text = control ? TextOf(control) : std::wstring();
            return text.find(argv[3]) != std::wstring::npos;
        });
        Print(text);
        return found ? 0 : 1;
    }
    if (command == L"wait-enabled" && argc == 4)
        return WaitFor(
                   number(3),
                   [&] {
            HWND c = Control(id);
            return c && IsWindowEnabled(c);
                   })
            ? 0
            : 1;
    HWND control = Control(id);
    if (!control) {
        std::fprintf(stderr, "no control %d\n", id);
        return 2;
    }
    if (command == L"text" && argc == 3) {
        Print(TextOf(control));
        return 0;
    }
    if (command == L"state" && argc == 3) {
        Print(std::wstring(L"enabled=") + (IsWindowEnabled(control) ? L"1" : L"0") + L" visible=" +
              (IsWindowVisible(control) ? L"1" : L"0"));
        return 0;
    }
    if (command == L"set-text" && argc == 4) {
        DWORD_PTR done = 0;
        return SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]), SMTO_ABORTIFHUNG, 5000,
                                   &done)
                   ? 0
                   : 2;
    }
    if (command == L"click" && argc == 3)
        return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 2;
    return Usage();
}
