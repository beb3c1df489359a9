#include "app/FirstStart.h"
#include "platform/UserProgramFolder.h"
#include "ui/ClipProgress.h"
#include "ui/MessageBox.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>

#include <atomic>
#include <thread>

namespace tachyra {

bool EnterUserProgramFolderWithProgress()
{
    if (!InstalledFilesOfThisProgram())
        return true;

    // The folder is prepared on a thread of its own so that the progress
    // window stays live while the clip tool runs; the window shows only then.
    QProgressDialog dialog(QStringLiteral("Making the test clip (once)..."), QStringLiteral("Cancel"), 0, 0);
    dialog.setWindowTitle(QStringLiteral("Tachyra"));
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.reset();  // no window before the first progress
    std::atomic<bool> cancelled{false};
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancelled] { cancelled = true; });

    QEventLoop loop;
    PrepareResult result;
    std::thread worker([&] {
        result = UseUserProgramFolderWhenInstalled([&](int done, int total) {
            if (total > 0)
                QMetaObject::invokeMethod(&dialog, [&dialog, done, total] {
                    if (dialog.wasCanceled())
                        return;
                    dialog.setMaximum(total);
                    dialog.setValue(done);
                    dialog.setLabelText(QString::fromStdString(ClipProgressText(done, total)));
                    if (!dialog.isVisible())
                        dialog.show();
                }, Qt::QueuedConnection);
            return !cancelled.load();
        });
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    dialog.hide();

    if (result.outcome == PrepareOutcome::Ready)
        return true;
    if (result.outcome == PrepareOutcome::Failed)
        ShowErrorBox(result.error);
    return false;
}

} // namespace tachyra
