// The desktop program: the application object, the UI thread on Qt's event
// loop, the message boxes, and the two windows.
#include "app/CloseOnInterrupt.h"
#include "app/FirstStart.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "common/Settings.h"
#include "common/VersionText.h"
#include "results/ResultsDownload.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace tachyra;

void ShowQtMessageBox(MessageKind kind, const std::string& caption, const std::string& text)
{
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size())),
                    QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // file names and messages are text, never markup
    box.exec();
}

// With TACHYRA_REPORT_STARTUP=1 the program prints when its main window was
// first drawn (for tools/bench-startup.sh) and then closes itself.
void ReportStartup(TForm1& form1, std::chrono::steady_clock::time_point mainEntered)
{
    QObject::connect(&form1, &TForm1::shownOnScreen, &form1, [&form1, mainEntered] {
        const auto now = std::chrono::steady_clock::now();
        const auto sinceMain = std::chrono::duration_cast<std::chrono::microseconds>(now - mainEntered);
        const auto epoch = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::printf("main-window-shown epoch_us=%lld since_main_us=%lld\n",
                    static_cast<long long>(epoch.count()), static_cast<long long>(sinceMain.count()));
        std::fflush(stdout);
        form1.close();
    }, Qt::QueuedConnection);
}

// Qt ends the program with abort() and advice to reinstall it when no window
// system can be reached. While the application object is made, its messages
// are held back; should it fail, the user gets one line instead, naming the
// front end that needs no display.
class NoDisplayGuard {
public:
    NoDisplayGuard() { previous_ = qInstallMessageHandler(&NoDisplayGuard::Hold); }
    ~NoDisplayGuard()
    {
        qInstallMessageHandler(previous_);
        for (const QString& message : held())
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;

private:
    static QStringList& held()
    {
        static QStringList messages;
        return messages;
    }

    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtFatalMsg) {
            held().append(message);
            return;
        }
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string where;
        if (display && *display)
            where = std::string(" (DISPLAY=") + display + " cannot be opened)";
        else if (wayland && *wayland)
            where = std::string(" (WAYLAND_DISPLAY=") + wayland + " cannot be opened)";
        else
            where = " (DISPLAY is not set)";
        std::fprintf(stderr, "tachyra: there is no display to show the window on%s; tachyra-cli runs the "
                             "benchmark without one\n", where.c_str());
        std::fflush(stderr);
        // Half-made, the application object must not be torn down.
        std::_Exit(1);
    }

    QtMessageHandler previous_ = nullptr;
};

const char* const Usage =
    "Usage: tachyra [--help | --version]\n"
    "\n"
    "The desktop benchmark: Start runs the x264 encoder over x264/SVT_1080p50.mkv\n"
    "and shows its output live; Compare shows the result beside other machines'.\n"
    "Installed, it runs in the user's own program folder $XDG_DATA_HOME/tachyra\n"
    "(~/.local/share/tachyra), made at its first start.\n"
    "\n"
    "Without a display it ends at once, saying so; tachyra-cli runs the benchmark\n"
    "without one.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the program's version and the encoder it expects\n";

} // namespace

int main(int argc, char** argv)
{
    const auto mainEntered = std::chrono::steady_clock::now();
    // Answered without a display: these need no window.
    if (argc == 2 && IsVersionOption(argv[1])) {
        std::fputs(VersionText("tachyra").c_str(), stdout);
        return 0;
    }
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    std::optional<NoDisplayGuard> noDisplay(std::in_place);
    QApplication app(argc, argv);
    noDisplay.reset();
    QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle.data(), ApplicationTitle.size()));
    // The work list sorts by the user's locale (the application object has
    // taken the whole locale from the environment already; say it plainly).
    std::setlocale(LC_COLLATE, "");
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tachyra.png")));
    // The splash window may be closed on its own; only the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QtUiThread ui;
    SetUi(&ui);
    SetMessageBoxHandler(ShowQtMessageBox);
    if (!EnterUserProgramFolderWithProgress())
        return 1;

    TForm1 form1(Form1Options{DefaultResultsServerUrl()});
    TForm2 form2;
    form1.setSplash(&form2);
    QObject::connect(&form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (const char* report = std::getenv("TACHYRA_REPORT_STARTUP"); report && std::string(report) == "1")
        ReportStartup(form1, mainEntered);
    CloseOnInterrupt interrupts(form1);

    const int status = QApplication::exec();
    if (const std::optional<InterruptKind> kind = interrupts.received())
        return InterruptExitStatus(*kind);
    return status;
}
