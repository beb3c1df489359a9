#pragma once
// Puts a window in the middle of its screen for its full size, frame and
// title bar included as far as the window system has told us about them.
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tachyra {

inline QPoint ScreenCentrePosition(const QRect& screen, const QSize& windowSize)
{
    return {screen.x() + std::max(0, (screen.width() - windowSize.width()) / 2),
            screen.y() + std::max(0, (screen.height() - windowSize.height()) / 2)};
}

// A window that has never been shown has no known frame: its frame is then
// taken as its client size.
inline void CentreOnScreen(QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QSize size = frame.size().expandedTo(window.size());
    window.move(ScreenCentrePosition(window.screen()->geometry(), size));
}

} // namespace tachyra
