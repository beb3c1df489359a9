#pragma once
// The log view's text: the report's wrapped text (report/WrappedText.h)
// with a listener that the window binds to its widget. Owned by the UI
// thread.
#include "report/WrappedText.h"

#include <functional>
#include <utility>

namespace tachyra {

class LogView : public WrappedText {
public:
    // Called after each change with the first display line that changed; lines
    // from there to count() - 1 are new, lines before it are as they were.
    void setChangeListener(std::function<void(int firstChanged)> listener) { listener_ = std::move(listener); }

protected:
    void changed(int firstChanged) override
    {
        if (listener_)
            listener_(firstChanged);
    }

private:
    std::function<void(int)> listener_;
};

} // namespace tachyra
