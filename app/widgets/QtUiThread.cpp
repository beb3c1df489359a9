#include "app/widgets/QtUiThread.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tachyra {

QtUiThread::QtUiThread() : owner_(QThread::currentThread()) {}

void QtUiThread::post(std::function<void()> f)
{
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(&context_, std::move(f), Qt::QueuedConnection);
}

void QtUiThread::processEvents() { QCoreApplication::processEvents(); }

void QtUiThread::waitForEvent() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

bool QtUiThread::isUiThread() const { return QThread::currentThread() == owner_; }

} // namespace tachyra
