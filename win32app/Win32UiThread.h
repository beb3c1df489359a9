#pragma once
// The UI thread on the Win32 message loop: posted functions are messages to a
// message-only window of the thread that made this, so they run there in the
// order they were posted, between the window messages.
#include "ui/UiThread.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tachyra {

class Win32UiThread : public UiThread {
public:
    // The calling thread becomes the UI thread.
    Win32UiThread();
    ~Win32UiThread() override;
    Win32UiThread(const Win32UiThread&) = delete;
    Win32UiThread& operator=(const Win32UiThread&) = delete;

    void post(std::function<void()> f) override;
    void processEvents() override;
    void waitForEvent() override;
    bool isUiThread() const override;

    // How each message is handled before it is dispatched (the dialog keys
    // of the windows); true when it has been handled. Every loop of the
    // program (the main one, the waits) goes through it.
    void setKeyboardFilter(std::function<bool(MSG&)> filter) { filter_ = std::move(filter); }
    // Handles one message as every loop of the program does; false for WM_QUIT.
    bool handle(MSG& message);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runOne();

    DWORD threadId_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool wakePosted_ = false; // a wake-up message is on its way
    std::function<bool(MSG&)> filter_;
    bool quitSeen_ = false;
    int quitCode_ = 0;
};

} // namespace tachyra
