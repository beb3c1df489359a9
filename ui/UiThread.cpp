#include "ui/UiThread.h"

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

namespace tachyra {

void UiThread::runAndWait(const std::function<void()>& f)
{
    if (isUiThread()) {
        f();
        return;
    }
    // The promise travels with the posted call: should the UI thread drop the
    // call unrun (its loop gone), the caller gets a broken promise instead of
    // waiting for ever.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    post([done = std::move(done), &f] {
        try {
            f();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    ran.get();
}

namespace {
std::atomic<UiThread*> TheUi{nullptr};
}

UiThread& Ui()
{
    UiThread* ui = TheUi.load();
    if (!ui)
        throw std::logic_error("no UI thread has been set");
    return *ui;
}

void SetUi(UiThread* ui) { TheUi.store(ui); }

} // namespace tachyra
