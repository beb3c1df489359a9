// The real windows, offscreen: the splash first, the main window once the
// probe has ended, what start-up loads, promotes and warns about, and closing
// while the probe still runs; the program's command line.
#include "app/CommandLine.h"
#include "app/ScreenCentre.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "support/TempFolder.h"
#include "ui/MessageBox.h"

#include <QDesktopServices>
#include <QScreen>
#include <QtTest/QtTest>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// One message box as the program asked for it. The handler set in init() stores these instead of
// showing a box, so a test never waits for a click.
struct ShownBox {
    MessageKind kind;
    std::string caption;
    std::string text;
};

// The counts of one processor with four cores; a property other than the two named here answers
// "8", so the fake machine has 4 cores and 8 threads.
std::string WmiCount(const std::string& property)
{
    if (property == "NumberOfProcessors")
        return "1";
    return property == "NumberOfCores" ? "4" : "8";
}

// Readings that need no real hardware. The lambdas capture nothing, so the result can be copied
// and kept freely; tests swap single members, such as cpuName or wmiProperty, to bend one reading.
ProbeInputs FakeProbe()
{
    return {[] { return std::string("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz"); }, [] { return int64_t(4000); },
            [](const std::string&, const std::string&, const std::string& property) { return WmiCount(property); }};
}

// A probe that waits in its first reading until it is let go.
class HeldProbe {
public:
    ~HeldProbe() { release(); }
    ProbeInputs inputs()
    {
        ProbeInputs probe = FakeProbe();
        // The reading holds a pointer to this object, so the object has to outlive the thread that
        // runs the probe. The flag entered_ is raised before the wait; once entered() is true, the
        // probe is inside its first reading.
        probe.cpuName = [this] {
            std::unique_lock lock(mutex_);
            entered_ = true;
            // The predicate covers both orders: with free_ already true the wait returns at once,
            // and a spurious wake-up goes back to sleep.
            released_.wait(lock, [this] { return free_; });
            return std::string("Held CPU");
        };
        return probe;
    }
    // Polled by the test's thread while the probe's thread writes the flag, hence the lock.
    bool entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release()
    {
        {
            // The flag changes under the mutex, so the change cannot fall between the waiter's
            // check and its sleep. The notification follows after the inner block has unlocked, so
            // the woken thread finds the mutex free. A second release changes nothing.
            std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool entered_ = false;
    bool free_ = false;
};

// Copies the log line by line into a vector, which can be compared with an expected list in one
// step.
std::vector<std::string> TextLines(const LogView& memo)
{
    std::vector<std::string> lines;
    for (int i = 0; i < memo.count(); ++i)
        lines.push_back(memo.line(i));
    return lines;
}

} // namespace

// Receives the addresses that the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name: setUrlHandler gets the string "open", so this has to stay a slot with one
    // QUrl parameter, and a rename has to change that string too.
    void open(const QUrl& url) { opened.append(url); }
};

// Qt Test calls init() and cleanup() around each test function, and around each row where a
// function of the same name ending in _data supplies rows. So each window starts with its own
// folder, UI thread and empty records.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void splashFirstThenMainWindowCentred();
    void logViewHoldsTheInformationText_data();
    void logViewHoldsTheInformationText();
    void resultsUpdatePromotedBeforeAnyTaskStarts();
    void failingProbeGivesOneErrorBoxAndTheWindowStillComes();
    void no64BitSystemWarnsFirstAndDisablesStart();
    void closingWhileTheProbeRunsNeverShowsTheWindow();
    void discussionPictureOpensTheForumThread();
    void noDisplayEndsWithOneLine_data();
    void noDisplayEndsWithOneLine();
    void commandLine_data();
    void commandLine();
    void commandLineRefusedBeforeTheWindow_data();
    void commandLineRefusedBeforeTheWindow();

private:
    Form1Options Options(ProbeInputs probe = FakeProbe());
    void WriteReadme(const std::string& text);

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<CurrentDirectory> cwd_;
    std::unique_ptr<QtUiThread> ui_;
    std::vector<ShownBox> boxes_;
    // Names handed to the killProcess option, in order. Nothing is really killed.
    std::vector<std::string> killed_;
    // Raised by a test once its splash is built; the box handler copies it, which tells whether a
    // box came before or after that moment.
    bool splashExists_ = false;
    // Sampled while the box is being reported, because by the time a test checks its boxes the
    // main window is usually visible.
    bool mainVisibleAtBox_ = false;
    bool splashExistedAtBox_ = false;
    // Not owned: each test builds its own window and points this at it after the constructor
    // returns. A box raised during construction therefore finds null and counts as "main window
    // not visible".
    TForm1* form1_ = nullptr;
};

void TestStartup::init()
{
    folder_ = std::make_unique<TempFolder>();
    std::filesystem::create_directories(folder_->file("x264"));
    // Some test code names files relative to the working directory, such as "x264/Results.txt" in
    // a probe, while other code uses the folder's full path. Both have to lead to the same
    // temporary folder.
    cwd_ = std::make_unique<CurrentDirectory>(folder_->path());
    OverrideProgramFolder(folder_->path());
    // A fresh UI thread for each window: closing marks the one it ran on as terminating.
    ui_ = std::make_unique<QtUiThread>();
    SetUi(ui_.get());
    boxes_.clear();
    killed_.clear();
    splashExists_ = false;
    form1_ = nullptr;
    SetMessageBoxHandler([this](MessageKind kind, const std::string& caption, const std::string& text) {
        // The null check comes first because start-up can raise a box before the window's pointer
        // is stored.
        mainVisibleAtBox_ = form1_ && form1_->isVisible();
        splashExistedAtBox_ = splashExists_;
        boxes_.push_back({kind, caption, text});
    });
    // A global that outlives a single test. Without clearing it, a label left by an earlier window
    // would satisfy the check that the probe has filled it.
    SystemLabel.clear();
}

// Runs after a failed test too. The working directory object goes before the folder it was set to,
// so the folder is not removed while that object still stands for it.
void TestStartup::cleanup()
{
    SetMessageBoxHandler({});
    OverrideProgramFolder("");
    cwd_.reset();
    folder_.reset();
}

// Start-up options that do not depend on the host: a 64-bit system is reported whatever the
// machine is, and kill requests are only noted in killed_. The lambda keeps a pointer to the test
// object.
Form1Options TestStartup::Options(ProbeInputs probe)
{
    Form1Options options;
    options.server = {}; // no address, never the built-in host
    options.probeInputs = std::move(probe);
    options.is64BitOs = [] { return true; };
    options.killProcess = [this](const std::string& name) { killed_.push_back(name); };
    return options;
}

// A missing Readme.txt raises an error box at start-up, so tests that expect no box, or count
// other ones, write this file first.
void TestStartup::WriteReadme(const std::string& text) { WriteBytes(folder_->file("x264/Readme.txt"), text); }

void TestStartup::splashFirstThenMainWindowCentred()
{
    WriteReadme("Information\r\n");
    TForm1 form1(Options());
    form1_ = &form1;
    TForm2 form2;
    QVERIFY(form2.isVisible());
    QVERIFY(!form1.isVisible());
    form1.setSplash(&form2);
    QCOMPARE(form2.size(), QSize(256, 256));
    QCOMPARE(form2.Label1.text(), QStringLiteral("Please wait... Analyzing CPU(s) ..."));
    QCOMPARE(form2.Label2.text(), QStringLiteral("Tachyra v1.0.1"));
    QCOMPARE(form2.pos(), ScreenCentrePosition(form2.screen()->geometry(), QSize(256, 256)));

    // The retrying macro runs the event loop while it waits, which lets the end of the probe reach
    // the UI thread.
    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);
    QVERIFY(!form2.isVisible());
    QVERIFY(!SystemLabel.empty()); // the probe's values are there before the window shows
    QCOMPARE(form1.size(), QSize(665, 562));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form1.minimumSize(), form1.maximumSize());
    QVERIFY(!(form1.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(form1.windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(form1.windowTitle(), QStringLiteral("Tachyra v1.0.1 (64 bit)"));
    // Retried because the frame's size and place may settle only after the window is shown. Both
    // sides are worked out again on each try, so the expected corner follows the frame's current
    // size.
    QTRY_COMPARE(form1.frameGeometry().topLeft(),
                 ScreenCentrePosition(form1.screen()->geometry(), form1.frameGeometry().size()));
    QCOMPARE(form1.PageControl1.currentIndex(), 0);
    QVERIFY(form1.Button1.isEnabled());
    QCOMPARE(form1.Button1.text(), QStringLiteral("Start"));
    QCOMPARE(form1.Button2.text(), QStringLiteral("Compare"));
    QVERIFY(form1.Button2.isEnabled());
    QVERIFY(boxes_.empty());

    QVERIFY(form1.close());
    // Closing asks for the encoder to be killed exactly once, even though no run was started here.
    QCOMPARE(killed_, std::vector<std::string>{std::string(EncoderPath)});
    QVERIFY(!form1.isVisible());
}

void TestStartup::logViewHoldsTheInformationText_data()
{
    QTest::addColumn<bool>("withReadme");
    QTest::newRow("Readme.txt present") << true;
    QTest::newRow("Readme.txt missing") << false;
}

void TestStartup::logViewHoldsTheInformationText()
{
    QFETCH(bool, withReadme);
    // Line ends are mixed on purpose: "\r\n" and a lone "\n" both have to split, no "\r" may stay
    // in the text, and the last line end must not add an empty fourth line.
    if (withReadme)
        WriteReadme("First line\r\nSecond line\nThird line\r\n");
    TForm1 form1(Options());
    form1_ = &form1;
    TForm2 form2;
    form1.setSplash(&form2);
    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);

    if (withReadme) {
        QCOMPARE(TextLines(form1.memo1()), (std::vector<std::string>{"First line", "Second line", "Third line"}));
        QVERIFY(boxes_.empty());
    } else {
        QCOMPARE(TextLines(form1.memo1()), BuiltInInformationText());
        // The words of the information text that ships, about the clip this
        // program makes and checks.
        std::vector<std::string> shipped;
        // Blank lines are dropped on both sides, so only the words are compared. For example
        // "A\r\n\r\nB\r\n" splits into "A\r", "\r", "B\r" and ""; after the carriage returns are
        // cut, "A" and "B" remain.
        for (QByteArray line :
             QByteArray::fromStdString(ReadBytes(TACHYRA_SOURCE_DIR "/res/x264/Readme.txt")).split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                shipped.push_back(line.toStdString());
        }
        std::vector<std::string> builtIn = BuiltInInformationText();
        std::erase(builtIn, std::string());
        QCOMPARE(builtIn, shipped);
        QCOMPARE(boxes_.size(), std::size_t(1));
        const ShownBox& box = boxes_.front();
        QVERIFY(box.kind == MessageKind::Error);
        QCOMPARE(box.caption, std::string(ApplicationTitle));
        const std::string opening = "Cannot open file \"" + folder_->file("x264/Readme.txt") + "\". ";
        // Only the start is fixed; the reason after it comes from the running system and may
        // differ.
        QVERIFY2(box.text.rfind(opening, 0) == 0, box.text.c_str());
        // More than one character has to follow the opening: a lone full stop would make the size
        // exactly one larger and fail, so some reason has to stand before it.
        QVERIFY(box.text.size() > opening.size() + 1);
        QCOMPARE(box.text.back(), '.');
        QVERIFY(!mainVisibleAtBox_);
    }
    form1.close();
}

// Results.update replaces Results.txt at start-up. The probe itself records what it finds on disk,
// which proves the order and not just the final state.
void TestStartup::resultsUpdatePromotedBeforeAnyTaskStarts()
{
    WriteReadme("Information\r\n");
    WriteBytes(folder_->file("x264/Results.txt"), "10 fps - old table\r\n");
    WriteBytes(folder_->file("x264/Results.update"), "20 fps - new table\r\n");
    // Starts as true, so the later check fails if the probe never ran. It is atomic because the
    // probe writes it on its own thread; the string beside it is read only after the window has
    // appeared, once the probe has ended.
    std::atomic<bool> updateSeenByProbe{true};
    std::string tableSeenByProbe;
    ProbeInputs probe = FakeProbe();
    probe.cpuName = [&] {
        updateSeenByProbe = FileExists("x264/Results.update");
        tableSeenByProbe = ReadBytes("x264/Results.txt");
        return std::string("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz");
    };

    TForm1 form1(Options(probe));
    form1_ = &form1;
    // FormCreate has run: the promotion is done before the window is even seen.
    QCOMPARE(ReadBytes(folder_->file("x264/Results.txt")), std::string("20 fps - new table\r\n"));
    QVERIFY(!FileExists(folder_->file("x264/Results.update")));
    TForm2 form2;
    form1.setSplash(&form2);
    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);
    QVERIFY(!updateSeenByProbe);
    QCOMPARE(tableSeenByProbe, std::string("20 fps - new table\r\n"));
    form1.close();
}

void TestStartup::failingProbeGivesOneErrorBoxAndTheWindowStillComes()
{
    WriteReadme("Information\r\n");
    ProbeInputs probe = FakeProbe();
    // Each WMI query gives no text, so a count cannot be turned into a number. The one box carries
    // that conversion error, and Start stays enabled all the same.
    probe.wmiProperty = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
    TForm1 form1(Options(probe));
    form1_ = &form1;
    TForm2 form2;
    form1.setSplash(&form2);

    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);
    QVERIFY(!form2.isVisible());
    QCOMPARE(boxes_.size(), std::size_t(1));
    QVERIFY(boxes_.front().kind == MessageKind::Error);
    QVERIFY2(boxes_.front().text.find("is not a valid integer value") != std::string::npos, boxes_.front().text.c_str());
    QVERIFY(!mainVisibleAtBox_); // shown during the splash
    QVERIFY(form1.Button1.isEnabled());
    form1.close();
}

void TestStartup::no64BitSystemWarnsFirstAndDisablesStart()
{
    WriteReadme("Information\r\n");
    Form1Options options = Options();
    // Has to be replaced before the window is built, since the check runs in its constructor: the
    // box is already counted on the line after construction, before a splash exists.
    options.is64BitOs = [] { return false; };
    TForm1 form1(options);
    form1_ = &form1;
    QCOMPARE(boxes_.size(), std::size_t(1));
    TForm2 form2;
    splashExists_ = true;
    form1.setSplash(&form2);

    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);
    // Counted again after the window is up: the rest of start-up has added no second box.
    QCOMPARE(boxes_.size(), std::size_t(1));
    const ShownBox& box = boxes_.front();
    QVERIFY(box.kind == MessageKind::Warning);
    QCOMPARE(box.caption, std::string("Warning"));
    QCOMPARE(box.text, std::string("To run test you need 64 bit operating system"));
    QVERIFY(!splashExistedAtBox_); // before the splash
    QVERIFY(!form1.Button1.isEnabled());
    // The same button asked through the window's button1() interface as well as through the
    // widget, as both have to agree.
    QVERIFY(!form1.button1().enabled());
    QVERIFY(form1.Button2.isEnabled());
    form1.close();
}

void TestStartup::closingWhileTheProbeRunsNeverShowsTheWindow()
{
    WriteReadme("Information\r\n");
    HeldProbe held;
    // Held by pointer so that the window can be destroyed at a chosen point, while the splash and
    // the held probe still exist.
    auto form1 = std::make_unique<TForm1>(Options(held.inputs()));
    form1_ = form1.get();
    TForm2 form2;
    form1->setSplash(&form2);
    // Wait until the probe is really inside its reading; otherwise the close could come before the
    // probe started and test a different case.
    QTRY_VERIFY_WITH_TIMEOUT(held.entered(), 10000);

    QSignalSpy closed(form1.get(), &TForm1::closed);
    QVERIFY(form1->close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(killed_, std::vector<std::string>{std::string(EncoderPath)});
    QVERIFY(form1->JvThread3.running()); // closing does not wait for the probe

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!form1->JvThread3.running(), 10000);
    // The thread has ended, but an event it sent to the UI may still be queued. Running the event
    // loop a little longer gives such an event its chance to show the window wrongly.
    QTest::qWait(50);
    QVERIFY(!form1->isVisible());
    QVERIFY(form2.isVisible()); // the splash is left as it was; the program ends here
    form1.reset();
    form1_ = nullptr;
}

void TestStartup::discussionPictureOpensTheForumThread()
{
    WriteReadme("Information\r\n");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    TForm1 form1(Options());
    form1_ = &form1;
    TForm2 form2;
    form1.setSplash(&form2);
    QTRY_VERIFY_WITH_TIMEOUT(form1.isVisible(), 10000);

    // The picture is clicked on the second page, so that page is brought to the front first.
    form1.pageControl1().setIndex(1);
    QTest::mouseClick(&form1.Image3, Qt::LeftButton, {}, QPoint(100, 30));
    // Taken back before the checks, because a failing check leaves the function at once and the
    // catcher is a local object.
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(catcher.opened.front().toString().toStdString(), std::string(ForumThreadUrl));
    QVERIFY(form1.isVisible());
    QVERIFY(boxes_.empty());
    form1.close();
}

void TestStartup::noDisplayEndsWithOneLine_data()
{
    QTest::addColumn<QString>("display");
    // An empty value means that the variable is left out of the program's environment, not that it
    // is set to an empty text.
    QTest::newRow("DISPLAY not set") << "";
    QTest::newRow("DISPLAY names no server") << ":87";
}

// The program itself, without a window system to reach: one line on standard
// error that names the front end that needs none, exit status 1, no abort.
void TestStartup::noDisplayEndsWithOneLine()
{
    QFETCH(QString, display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test may itself run offscreen, and the program would inherit that choice of platform and
    // start normally. The Wayland variables go too, so that no other window system is found in
    // place of DISPLAY.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(folder_->path()));
    program.start(QStringLiteral(TACHYRA_STAGE_DIR "/tachyra"), {});
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    // Checked before the exit code, which means something only after a normal exit; an abort would
    // show up here as a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // Exactly one line: one line feed in all, and it is the last character.
    QVERIFY2(errors.endsWith('\n') && errors.count('\n') == 1, errors.constData());
    QVERIFY2(errors.contains("no display") && errors.contains("tachyra-cli"), errors.constData());
    // A word from Qt's own message about platform plugins that cannot be loaded; the program has
    // to answer before Qt prints it.
    QVERIFY(!errors.contains("Reinstalling"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("forQt"); // after the program's name
    QTest::addColumn<QString>("error");     // "" when the line is understood

    QTest::newRow("nothing") << QStringList{} << QString() << QStringList{} << QString();
    QTest::newRow("the server") << QStringList{"--server", "http://127.0.0.1:8080"} << "http://127.0.0.1:8080"
                                << QStringList{} << QString();
    QTest::newRow("the server after =") << QStringList{"--server=https://r.example"} << "https://r.example"
                                        << QStringList{} << QString();
    // Covers the forms to be passed on unchanged: one dash or two, a value as the next word or
    // after "=", and -reverse, which takes none. The value words must not be reported as
    // unexpected arguments.
    QTest::newRow("Qt's options go on to Qt")
        << QStringList{"-platform", "offscreen", "--style=Fusion", "-reverse",
                       "--display", ":1",        "-stylesheet",    "a.qss"}
        << QString() << QStringList{"-platform", "offscreen", "--style=Fusion", "-reverse",
                                    "--display", ":1",        "-stylesheet",    "a.qss"}
        << QString();
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << QString() << QStringList{}
                                       << "unknown option '--bogus'";
    QTest::newRow("a mistyped --server") << QStringList{"--sever", "http://127.0.0.1:8080"} << QString()
                                         << QStringList{} << "unknown option '--sever'";
    // Only the name before "=" is quoted, so the message is the same as when the value is a word
    // of its own.
    QTest::newRow("a mistyped --server with =")
        << QStringList{"--sever=http://127.0.0.1:8080"} << QString() << QStringList{} << "unknown option '--sever'";
    QTest::newRow("an unknown short option") << QStringList{"-x"} << QString() << QStringList{} << "unknown option '-x'";
    QTest::newRow("an extra argument") << QStringList{"--server", "http://a.example", "http://b.example"} << QString()
                                       << QStringList{} << "unexpected argument 'http://b.example'";
    QTest::newRow("a file name") << QStringList{"clip.mkv"} << QString() << QStringList{}
                                 << "unexpected argument 'clip.mkv'";
    QTest::newRow("a Qt option without its value")
        << QStringList{"-platform"} << QString() << QStringList{} << "option '-platform' needs a value";
    // What the error quotes of the line is shown escaped.
    QTest::newRow("an escape sequence in an option")
        << QStringList{"--x\x1b[2J"} << QString() << QStringList{} << "unknown option '--x\\x1B[2J'";
    QTest::newRow("an escape sequence in an argument")
        << QStringList{"\x1b]0;t\x07"} << QString() << QStringList{} << "unexpected argument '\\x1B]0;t\\x07'";
    // Two things change in the quoted address: the part "u:p@" is left out, so a password is not
    // printed, and the escape byte is written as \x1B.
    QTest::newRow("an escape sequence in the server") << QStringList{"--server", "ftp://u:p@\x1b[2J"} << QString()
                                                      << QStringList{} << "'ftp://\\x1B[2J' is no address";
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, server);
    QFETCH(QStringList, forQt);
    QFETCH(QString, error);
    std::vector<std::string> line{"tachyra"};
    for (const QString& argument : arguments)
        line.push_back(argument.toStdString());
    const DesktopOptions options = ParseDesktopArguments(line);
    // Each text starts with an empty one, so for rows without an error this check passes whatever
    // came back; the comparison of empty() below is what catches an unexpected error.
    QVERIFY2(QString::fromStdString(options.error).startsWith(error), options.error.c_str());
    QCOMPARE(options.error.empty(), error.isEmpty());
    // After an error neither the server nor the words for Qt are compared.
    if (!error.isEmpty())
        return;
    QCOMPARE(QString::fromStdString(options.server), server);
    QStringList passed;
    for (const std::string& argument : options.forQt)
        passed << QString::fromStdString(argument);
    // The program's name stays in front, as Qt expects it in the first place of an argument list.
    QCOMPARE(passed, QStringList{"tachyra"} + forQt);
}

void TestStartup::commandLineRefusedBeforeTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("--bogus") << QStringList{"--bogus"} << QByteArray("tachyra: unknown option '--bogus'\n");
    QTest::newRow("--sever URL") << QStringList{"--sever", "http://127.0.0.1:1"}
                                 << QByteArray("tachyra: unknown option '--sever'\n");
    QTest::newRow("an extra argument") << QStringList{"extra"} << QByteArray("tachyra: unexpected argument 'extra'\n");
    QTest::newRow("an escape sequence") << QStringList{"--\x1b[2J"}
                                        << QByteArray("tachyra: unknown option '--\\x1B[2J'\n");
}

// The program itself: a line it does not understand ends it at once, with
// the usage status 2 and the reason on standard error, before any window
// (here without a display to show one on, nor a box).
void TestStartup::commandLineRefusedBeforeTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(folder_->path()));
    program.start(QStringLiteral(TACHYRA_STAGE_DIR "/tachyra"), arguments);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    // The start and the end of the output are checked separately, which leaves room for further
    // text between the reason and the hint.
    QVERIFY2(errors.startsWith(error), errors.constData());
    QVERIFY2(errors.endsWith("Try 'tachyra --help' for more information.\n"), errors.constData());
    // No complaint about the display shows that the arguments are judged before a window system is
    // sought. The raw escape byte must not appear, since a terminal would act on it.
    QVERIFY2(!errors.contains("no display") && !errors.contains('\033'), errors.constData());
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

// Creates the application object that the windows need, then runs the test class. The generated
// file included below belongs to the Q_OBJECT classes declared in this source file.
QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
