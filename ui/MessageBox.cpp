/*
 * Passes boxes to the handler that SetMessageBoxHandler stored last, or writes caption and text to
 * standard error while none is set.
 */
#include "ui/MessageBox.h"

#include "common/Error.h"
#include "common/Settings.h"

#include <iostream>
#include <mutex>

namespace tachyra {

namespace {
std::mutex HandlerMutex;
MessageBoxHandler Handler;

void Show(MessageKind kind, const std::string& caption, const std::string& text)
{
    // A copy is called after the lock is released, so a handler that shows another box or installs
    // a new handler does not block on the mutex.
    MessageBoxHandler handler;
    {
        std::lock_guard lock(HandlerMutex);
        handler = Handler;
    }
    if (handler) {
        handler(kind, caption, text);
        return;
    }
    std::cerr << caption << ": " << text << std::endl;
}
} // namespace

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(HandlerMutex);
    Handler = std::move(handler);
}

void ShowErrorBox(const std::string& message)
{
    Show(MessageKind::Error, std::string(ApplicationTitle), ErrorBoxText(message));
}

void ShowWarningBox(const std::string& text, const std::string& caption) { Show(MessageKind::Warning, caption, text); }

} // namespace tachyra
