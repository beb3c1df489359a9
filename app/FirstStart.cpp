#include "app/FirstStart.h"
#include "bench/ClipCheck.h"
#include "platform/files/UserProgramFolder.h"
#include "platform/process/Interrupt.h"
#include "ui/ClipProgress.h"
#include "ui/MessageBox.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>

#include <atomic>
#include <thread>

namespace tachyra {

std::optional<int> EnterUserProgramFolderWithProgress()
{
    if (!InstalledFilesOfThisProgram())
        return std::nullopt;

    // The folder is prepared on a thread of its own so that the progress
    // window stays live while the clip tool runs; the window shows only then.
    QProgressDialog dialog(QStringLiteral("Making the test clip (once)..."), QStringLiteral("Cancel"), 0, 0);
    dialog.setWindowTitle(QStringLiteral("Tachyra"));
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.reset(); // no window before the first progress
    std::atomic<bool> cancelled{false};
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancelled] { cancelled = true; });
    // Ctrl-C and its kin cancel as the button does: the clip tool ends before
    // the program does.
    std::atomic<int> interrupted{-1};
    InterruptWatch watch([&](InterruptKind kind) {
        int none = -1;
        interrupted.compare_exchange_strong(none, static_cast<int>(kind));
        cancelled = true;
    });

    QEventLoop loop;
    PrepareResult result;
    std::thread worker([&] {
        result = UseUserProgramFolderWhenInstalled(
            [&](int done, int total) {
            if (total > 0 || done == WaitingForAnotherStart)
                QMetaObject::invokeMethod(
                    &dialog,
                    [&dialog, done, total] {
                    if (dialog.wasCanceled())
                        return;
                    if (done == WaitingForAnotherStart) {
                        dialog.setMaximum(0); // no figure: a busy bar
                        dialog.setLabelText(QString::fromStdString(ClipWaitingText() + "..."));
                    } else {
                        dialog.setMaximum(total);
                        dialog.setValue(done);
                        dialog.setLabelText(QString::fromStdString(ClipProgressText(done, total)));
                    }
                    if (!dialog.isVisible())
                        dialog.show();
                    },
                    Qt::QueuedConnection);
            return !cancelled.load();
            },
            ClipProblem);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    dialog.hide();

    if (const int kind = interrupted.load(); kind >= 0)
        return InterruptExitStatus(static_cast<InterruptKind>(kind));
    if (result.outcome == PrepareOutcome::Ready)
        return std::nullopt;
    if (result.outcome == PrepareOutcome::Failed)
        ShowErrorBox(result.error);
    return 1;
}

} // namespace tachyra
