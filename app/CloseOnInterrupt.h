#pragma once
// Ctrl-C, a request to terminate (a logout) and the end of the terminal close
// the main window as its close button does: the run is asked to stop and the
// encoder is killed before the program ends.
#include "platform/process/Interrupt.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <optional>

namespace tachyra {

class CloseOnInterrupt {
public:
    explicit CloseOnInterrupt(QWidget& mainWindow)
        : window_(&mainWindow), watch_([this](InterruptKind kind) {
              int none = -1;
              received_.compare_exchange_strong(none, static_cast<int>(kind));
              // The watch calls from a thread of its own; the window closes on the UI thread.
              QMetaObject::invokeMethod(
                  window_,
                  [window = window_] {
            if (window)
                window->close();
                  },
                  Qt::QueuedConnection);
          })
    {
    }

    // The first request that came, if one did.
    std::optional<InterruptKind> received() const
    {
        const int kind = received_.load();
        if (kind < 0)
            return std::nullopt;
        return static_cast<InterruptKind>(kind);
    }

private:
    QPointer<QWidget> window_;
    std::atomic<int> received_{-1};
    InterruptWatch watch_; // last: it ends first, before what its handler uses
};

} // namespace tachyra
