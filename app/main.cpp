// The desktop program: the application object, the UI thread on Qt's event
// loop, the message boxes, and the two windows.
#include "app/CloseOnInterrupt.h"
#include "app/CommandLine.h"
#include "app/FirstStart.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "app/widgets/ShownText.h"
#include "common/Settings.h"
#include "common/VersionText.h"
#include "platform/process/Terminal.h"
#include "results/ServerChoice.h"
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
#include <utility>
#include <vector>

namespace {

using namespace tachyra;

void ShowQtMessageBox(MessageKind kind, const std::string& caption, const std::string& text)
{
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    ShownText(caption, LineBreaks::Replaced), ShownText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // file names and messages are text, never markup
    box.exec();
}

// With TACHYRA_REPORT_STARTUP=1 the program prints when its main window was
// first drawn (for tools/bench-startup.sh) and then closes itself.
void ReportStartup(TForm1& form1, std::chrono::steady_clock::time_point mainEntered)
{
    QObject::connect(
        &form1, &TForm1::shownOnScreen, &form1,
        [&form1, mainEntered] {
        const auto now = std::chrono::steady_clock::now();
        const auto sinceMain = std::chrono::duration_cast<std::chrono::microseconds>(now - mainEntered);
        const auto epoch =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        std::printf("main-window-shown epoch_us=%lld since_main_us=%lld\n", static_cast<long long>(epoch.count()),
                    static_cast<long long>(sinceMain.count()));
        std::fflush(stdout);
        form1.close();
        },
        Qt::QueuedConnection);
}

// Qt ends the program with abort() and advice to reinstall it when no window
// system can be reached. While the application object is made, its messages
// are held back; should it fail, the user gets one line instead, naming the
// front end that needs no display.
class NoDisplayGuard {
public:
    // `silentStatus`, when not 0: the exit status without a display, and no
    // line about it (the program has said why it ends already).
    explicit NoDisplayGuard(int silentStatus = 0)
    {
        SilentStatus() = silentStatus;
        previous_ = qInstallMessageHandler(&NoDisplayGuard::Hold);
    }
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

    static int& SilentStatus()
    {
        static int status = 0;
        return status;
    }

    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtFatalMsg) {
            held().append(message);
            return;
        }
        if (SilentStatus() != 0)
            std::_Exit(SilentStatus());
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string where;
        if (display && *display)
            where = std::string(" (DISPLAY=") + display + " cannot be opened)";
        else if (wayland && *wayland)
            where = std::string(" (WAYLAND_DISPLAY=") + wayland + " cannot be opened)";
        else
            where = " (DISPLAY is not set)";
        std::fprintf(stderr,
                     "tachyra: there is no display to show the window on%s; tachyra-cli runs the "
                     "benchmark without one\n",
                     where.c_str());
        std::fflush(stderr);
        // Half-made, the application object must not be torn down.
        std::_Exit(1);
    }

    QtMessageHandler previous_ = nullptr;
};

// The command line handed to the application object, as argc and argv. Qt
// keeps both for the application's life, so this must outlive it; it stays
// where it is made.
class QtCommandLine {
public:
    explicit QtCommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments))
    {
        for (std::string& argument : arguments_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(arguments_.size());
    }
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    int& argc() { return argc_; }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    int argc_ = 0;
};

const char* const Usage = "Usage: tachyra [--server URL] [Qt's options] [--help | --version]\n"
                          "\n"
                          "The desktop benchmark: Start runs the x264 encoder over x264/SVT_1080p50.mkv\n"
                          "and shows its output live; Compare shows the result beside other machines'.\n"
                          "Installed, it runs in the user's own program folder $XDG_DATA_HOME/tachyra\n"
                          "(~/.local/share/tachyra), made at its first start.\n"
                          "\n"
                          "Without a display it ends at once, saying so; tachyra-cli runs the benchmark\n"
                          "without one.\n"
                          "\n"
                          "  --server URL   the results server (http:// or https://) that the results\n"
                          "                 table and the information text come from; without it\n"
                          "                 TACHYRA_SERVER, else the line \"server = URL\" of\n"
                          "                 $XDG_CONFIG_HOME/tachyra/tachyra.conf (~/.config/tachyra/),\n"
                          "                 else the one this program was built for\n"
                          "  -h, --help     show this text\n"
                          "  -V, --version  show the program's version, the encoder it expects and the\n"
                          "                 results server it uses, with where that choice came from\n"
                          "\n"
                          "Qt's own options go on to Qt: -platform NAME, -display HOST:SCREEN, -style NAME,\n"
                          "-stylesheet FILE, -reverse and the others of Qt's. Any other option or argument\n"
                          "is refused, with exit status 2.\n";

// The command line is not understood: said on standard error, and, when the
// program has no terminal to say it on (started from a menu), in a message
// box as well, if there is a display to show one on. Exit status 2.
int RefuseCommandLine(const DesktopOptions& options)
{
    const std::string text = "tachyra: " + options.error + "\nTry 'tachyra --help' for more information.";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    constexpr int UsageStatus = 2;
    if (StandardErrorIsTerminal())
        return UsageStatus;
    QtCommandLine qtLine(options.forQt);
    std::optional<NoDisplayGuard> noDisplay(std::in_place, UsageStatus);
    QApplication app(qtLine.argc(), qtLine.argv());
    noDisplay.reset();
    ShowQtMessageBox(MessageKind::Error, std::string(ApplicationTitle),
                     "The command line is not understood: " + options.error +
                         ".\n\ntachyra --help shows the options; Tachyra has not started.");
    return UsageStatus;
}

} // namespace

int main(int argc, char** argv)
{
    const auto mainEntered = std::chrono::steady_clock::now();
    const DesktopOptions options = ParseDesktopArguments(std::vector<std::string>(argv, argv + argc));
    if (!options.error.empty())
        return RefuseCommandLine(options);
    // Answered without a display: these need no window.
    if (options.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    const ServerChoice server = ChooseServerHere(options.server);
    if (options.version) {
        std::fputs((VersionText("tachyra") + ServerVersionText(server)).c_str(), stdout);
        return 0;
    }
    for (const std::string& note : server.passedOver)
        std::fprintf(stderr, "tachyra: %s\n", note.c_str());
    // Qt gets the rest of the command line.
    QtCommandLine qtLine(options.forQt);
    std::optional<NoDisplayGuard> noDisplay(std::in_place);
    QApplication app(qtLine.argc(), qtLine.argv());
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
    if (const std::optional<int> status = EnterUserProgramFolderWithProgress())
        return *status;

    Form1Options formOptions;
    formOptions.server = server;
    TForm1 form1(formOptions);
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
