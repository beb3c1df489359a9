#include "win32app/Win32UiThread.h"

namespace tachyra {

namespace {

constexpr UINT RunPosted = WM_APP + 1;
constexpr const wchar_t* ClassName = L"TachyraUiThread";

} // namespace

Win32UiThread::Win32UiThread() : threadId_(GetCurrentThreadId())
{
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &Win32UiThread::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
    window_ = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32UiThread::~Win32UiThread()
{
    if (window_)
        DestroyWindow(window_);
}

void Win32UiThread::post(std::function<void()> f)
{
    // One wake-up message at a time, however many functions wait: a thread's
    // queue holds a limited number of posted messages, and a busy log posts many.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(f));
    if (!wakePosted_)
        wakePosted_ = PostMessageW(window_, RunPosted, 0, 0) != 0;
}

void Win32UiThread::runOne()
{
    std::function<void()> f;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            wakePosted_ = false;
            return;
        }
        f = std::move(queue_.front());
        queue_.pop_front();
        // The next one runs at the next turn of whichever loop runs then (f may run one itself).
        wakePosted_ = !queue_.empty() && PostMessageW(window_, RunPosted, 0, 0) != 0;
    }
    f();
}

LRESULT CALLBACK Win32UiThread::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == RunPosted) {
        if (auto* self = reinterpret_cast<Win32UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->runOne();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Win32UiThread::handle(MSG& message)
{
    if (message.message == WM_QUIT) {
        quitSeen_ = true;
        quitCode_ = static_cast<int>(message.wParam);
        return false;
    }
    if (filter_ && filter_(message))
        return true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void Win32UiThread::processEvents()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        if (!handle(message)) {
            // The main loop still has to see the end.
            PostQuitMessage(quitCode_);
            return;
        }
}

void Win32UiThread::waitForEvent()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            return;
    }
    if (!handle(message))
        PostQuitMessage(quitCode_);
}

bool Win32UiThread::isUiThread() const { return GetCurrentThreadId() == threadId_; }

} // namespace tachyra
