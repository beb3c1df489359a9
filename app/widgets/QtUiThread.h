#pragma once
// The UI thread on Qt's event loop: posted functions become queued calls on an
// object that lives on the thread that made this, so they run there in order.
#include "ui/UiThread.h"

#include <QObject>
#include <QThread>

namespace tachyra {

class QtUiThread : public UiThread {
public:
    // Needs the application object; the calling thread becomes the UI thread.
    QtUiThread();
    void post(std::function<void()> f) override;
    void processEvents() override;
    void waitForEvent() override;
    bool isUiThread() const override;

private:
    QObject context_; // the receiver of posted calls, owned by the UI thread
    QThread* owner_;
};

} // namespace tachyra
