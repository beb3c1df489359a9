// The real main window, offscreen, driven like a user: Start runs the fake
// encoder in a program folder of the test's own, Abort and closing stop it,
// Compare shows the charts.
#include "app/CloseOnInterrupt.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/widgets/QtUiThread.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "results/ResultFiles.h"
#include "support/ProcFs.h"
#include "support/ProgramWindows.h"
#include "support/TempFolder.h"
#include "ui/MessageBox.h"

#include <QClipboard>
#include <QtTest/QtTest>

#include <csignal>
#include <filesystem>

#include <memory>
#include <sys/stat.h>

using namespace tachyra;
using namespace tachyra::test;

// The macro makes InterruptKind storable in a QVariant, which addColumn and QFETCH need for the
// "kind" column further down. It specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(tachyra::InterruptKind)

namespace {

// In milliseconds. The waits that use it return as soon as their condition holds, so a run takes
// this whole minute only when something went wrong.
constexpr int RunTimeout = 60000;

// Copies the log's display lines, so a long text that the view wrapped comes back as several
// entries. Being a copy, the result can be taken apart by a test while the log stays as it is.
std::vector<std::string> Lines(const LogView& memo)
{
    std::vector<std::string> lines;
    for (int i = 0; i < memo.count(); ++i)
        lines.push_back(memo.line(i));
    return lines;
}

// Looks at the last line alone and asks for both marks, the word and the percent sign. Tests poll
// this after Start, so that they stop the encoder in the middle of its work and not while the run
// is still preparing.
bool ShowsProgress(const LogView& memo)
{
    const std::string last = memo.line(memo.count() - 1);
    return last.find("frames") != std::string::npos && last.find('%') != std::string::npos;
}

// The running encoder this test process started; 0 when there is none.
int RunningEncoder()
{
    for (const ChildProcess& child : ChildProcesses()) {
        // With an error code read_symlink returns an empty path instead of throwing, so a child
        // that ends between the listing and this call simply does not match the name.
        std::error_code error;
        // State Z is a zombie, a child that has ended but was not yet waited for; it does not
        // count as running.
        if (child.state != 'Z' &&
            std::filesystem::read_symlink("/proc/" + std::to_string(child.pid) + "/exe", error).filename() == "x264")
            return child.pid;
    }
    return 0;
}

} // namespace

// QtTest calls each private slot as a test of its own, with init() before and cleanup() after it.
// A slot ending in _data fills the rows for the slot of the same name, which then runs once per
// row, again between init() and cleanup(). The window, the folder and the caught message boxes are
// members of the base class.
class TestMainWindow : public ProgramWindowsTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void finishedRunLeavesItsResult();
    void abortDuringTheEncodeStoresNothing();
    void closingDuringTheEncodeStopsItAndStoresNothing();
    void signalDuringTheEncodeClosesTheWindow_data();
    void signalDuringTheEncodeClosesTheWindow();
    void compareShowsTheChartsAndInfoGoesBack();
    void fifoInPlaceOfAFileHangsNothing_data();
    void fifoInPlaceOfAFileHangsNothing();
    void tableOnDiskOverTheCapsIsNotDrawn();
    void enterClicksTheFocusedButton_data();
    void enterClicksTheFocusedButton();
    void logOfARunCanBeScrolledSelectedAndCopied();
    void clipNotTheReferenceIsRefused();

private:
    // These two are not slots, so QtTest does not run them as tests. A check that fails inside
    // them returns from the helper and marks the calling test as failed.
    void StartWindow();
    void ClickStartAndWaitForTheEnd();
};

// The encoder process inherits this program's environment. Both variables are cleared so that a
// value from the calling shell cannot change how a run goes.
void TestMainWindow::init()
{
    openProgramFolder();
    qunsetenv("FAKE_X264_HANG");
    qunsetenv("FAKE_X264_FPS");
}

// QtTest calls this after a failed test too, so a hang or a rate that one test has set does not
// reach the next one.
void TestMainWindow::cleanup()
{
    closeProgramFolder();
    qunsetenv("FAKE_X264_HANG");
    qunsetenv("FAKE_X264_FPS");
}

// Brings up the window and pins down the log's starting content. The abort test expects exactly
// these two lines again once the run is stopped.
void TestMainWindow::StartWindow()
{
    QVERIFY(startWindows(""));
    QCOMPARE(Lines(form1_->memo1()), (std::vector<std::string>{"Information text", "second line"}));
}

// For runs that end by themselves. The caption is checked straight after the click, without
// waiting, so the click handler itself must have started the run and turned Button1 into Abort.
// The wait at the end keeps handling events, which the window needs to take in what the run
// reports.
void TestMainWindow::ClickStartAndWaitForTheEnd()
{
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QCOMPARE(form1_->Button1.text(), QStringLiteral("Abort"));
    QVERIFY(!form1_->Button2.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), RunTimeout);
}

void TestMainWindow::finishedRunLeavesItsResult()
{
    StartWindow();
    // Chosen so that rounding shows: 23.87 has to appear as 23.9 in the result line, in Result.txt
    // and in OwnFps.
    qputenv("FAKE_X264_FPS", "23.87");
    ClickStartAndWaitForTheEnd();
    // The message may be evaluated even when the check passes, hence the second look at empty():
    // front() on an empty vector would be undefined.
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());

    const std::string reportName = ReportFileName(SystemLabel);
    std::vector<std::string> lines = Lines(form1_->memo1());
    // The checks below take lines off the back and then step six lines back from the end, which
    // needs a log of some length.
    QVERIFY(lines.size() > 12);
    QCOMPARE(lines.front(), SystemLabel);
    // Without real-time priority one line below the closing lines says so
    // (the test runs a second time without CAP_SYS_NICE).
    if (!MayGiveRealTimePriority()) {
        // The expected text goes through a LogView of its own, so it gets the same line breaks as
        // in the window and the test does not have to know the width.
        LogView notice;
        notice.add("The encoder did not get real-time priority (it got: normal); real-time priority needs root or "
                   "the CAP_SYS_NICE capability.");
        // Compares from the last display line backwards and removes each match. Afterwards the end
        // of the list is the end of the section before, where the next comparison starts.
        for (int i = notice.count() - 1; i >= 0; --i) {
            QCOMPARE(lines.back(), notice.line(i));
            lines.pop_back();
        }
    }
    // The test program lies elsewhere, so the line of where the report went
    // names the folder; the last line is the report's full path (as the
    // log view wraps it).
    const std::string folder = std::filesystem::canonical(folder_->path()).string();
    LogView pathLines;
    // The folder was made canonical because the log names the resolved path; a temporary folder
    // reached through a symbolic link would differ otherwise.
    pathLines.add("Report file: " + folder + "/" + reportName);
    for (int i = pathLines.count() - 1; i >= 0; --i) {
        QCOMPARE(lines.back(), pathLines.line(i));
        lines.pop_back();
    }
    // With the notice and the path removed, the last six lines are the closing block: a blank, a
    // rule of 90 equals signs, a blank, and three lines of text.
    const std::vector<std::string> closing(lines.end() - 6, lines.end());
    QCOMPARE(closing,
             (std::vector<std::string>{" ", std::string(90, '='), " ", "Result file has been saved in " + folder + ".",
                                       "\"" + reportName + "\" please send to:", std::string(SubmissionAddress)}));
    // The long code wraps over several display lines in front of them.
    const auto code = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("Verification Code: ", 0) == 0; });
    // The search looked for a display line that begins with the words, so it finds the first line
    // of the wrapped code. The next check wants that line in front of the closing block and not
    // within its six lines.
    QVERIFY(code != lines.end());
    QVERIFY(code < lines.end() - 6);

    // The result shows large beside the buttons, not only in the log.
    QVERIFY(form1_->ResultLine.isVisible());
    QVERIFY(form1_->ResultLine.text().contains(QStringLiteral("23.9 fps")));
    // The tool tip holds the plain result, rate and label, without the priority that the visible
    // text may add.
    QCOMPARE(form1_->ResultLine.toolTip(), QString::fromStdString("23.9 fps - " + SystemLabel));
    const QRect result = form1_->ResultLine.geometry();
    QVERIFY(!result.intersects(form1_->Button1.geometry()) && !result.intersects(form1_->Button2.geometry()));
    QVERIFY(QRect(0, 0, 665, 562).contains(result));
    // The result says the priority the run got when that was not real time;
    // the banner's caption says it too once the result is out of the way.
    QCOMPARE(form1_->ResultLine.text().contains(QStringLiteral(" - normal priority")), !MayGiveRealTimePriority());
    QVERIFY(!form1_->BannerCaption.isVisible());
    if (!MayGiveRealTimePriority()) {
        // The first click turns to the results page, the second comes back. The caption must stay
        // hidden at both ends, because first the search and then the result takes its place.
        QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
        QVERIFY(!form1_->BannerCaption.isVisible()); // the search is there
        QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
        QVERIFY(form1_->ResultLine.isVisible());
    }

    // The report ends with the code; the result line names this machine.
    const std::string report = ReadBytes(folder_->file(reportName));
    QVERIFY(report.find("Verification Code: ") != std::string::npos);
    // The report is saved without the lines that only the log shows: neither where it was saved
    // nor the priority notice may be in it.
    QVERIFY(report.find("Result file has been saved") == std::string::npos);
    QVERIFY(report.find("real-time") == std::string::npos);
    // Compared byte by byte, so the CR LF at the end counts, and a priority note in this file
    // would fail the test.
    QCOMPARE(ReadBytes(folder_->file("x264/Result.txt")), "23.9 fps - " + SystemLabel + "\r\n");
    // The global holds the rounded rate, not the 23.87 that the encoder gave.
    QCOMPARE(OwnFps, 23.9);

    QCOMPARE(form1_->Button1.text(), QStringLiteral("Start"));
    QVERIFY(form1_->Button1.isEnabled());
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Compare"));
    QVERIFY(form1_->Button2.isEnabled());

    // The widget shows the model's lines, the last of them in sight.
    const LogViewWidget& memo = form1_->Memo1;
    QCOMPARE(memo.lineCount(), form1_->memo1().count());
    QCOMPARE(memo.drawnLine(memo.lineCount() - 1), QString::fromStdString(form1_->memo1().line(memo.lineCount() - 1)));
    // The first visible line plus the number of visible lines must reach the end: with 40 lines
    // and room for 30, the top line has to be 10 or more.
    QVERIFY(memo.topLine() + memo.visibleLineCount() >= memo.lineCount());
}

void TestMainWindow::abortDuringTheEncodeStoresNothing()
{
    StartWindow();
    // Set before Start, because the encoder gets its environment when it is started. It then does
    // not finish by itself, so what ends the run is the Abort click.
    qputenv("FAKE_X264_HANG", "1");
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsProgress(form1_->memo1()), RunTimeout);

    // Abort waits for the run's end, handling events meanwhile.
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    // A plain check without a retry: the run must be over by the time the click returns.
    QVERIFY(!form1_->JvThread1.running());
    // Abort takes the run's output out of the log again and brings back the information text. The
    // checks after it go through the places a finished run writes to: Result.txt, the report and
    // OwnFps.
    QCOMPARE(Lines(form1_->memo1()), (std::vector<std::string>{"Information text", "second line"}));
    QVERIFY(!FileExists(folder_->file("x264/Result.txt")));
    QVERIFY(!FileExists(folder_->file(ReportFileName(SystemLabel))));
    QCOMPARE(OwnFps, 0.0);
    QCOMPARE(form1_->Button1.text(), QStringLiteral("Start"));
    QVERIFY(form1_->Button1.isEnabled());
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Compare"));
    QVERIFY(boxes_.empty());
}

// Closing has to do the work of Abort by itself, with no click on the button first. The signal spy
// is made before close(), since it records only what is emitted after its creation.
void TestMainWindow::closingDuringTheEncodeStopsItAndStoresNothing()
{
    StartWindow();
    qputenv("FAKE_X264_HANG", "1");
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsProgress(form1_->memo1()), RunTimeout);

    // The encoder would sleep for minutes: closing returns only because it was killed.
    QSignalSpy closed(form1_.get(), &TForm1::closed);
    QVERIFY(form1_->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!form1_->JvThread1.running());
    // Closing ends the second thread as well, not only the one of the run.
    QVERIFY(!form1_->JvThread2.running());
    QVERIFY(!form1_->isVisible());
    QVERIFY(!FileExists(folder_->file("x264/Result.txt")));
    QVERIFY(!FileExists(folder_->file(ReportFileName(SystemLabel))));
    QVERIFY(boxes_.empty());
}

// Pairs each signal with the kind that CloseOnInterrupt must report for it. The signals are cast
// to int to match the column's type.
void TestMainWindow::signalDuringTheEncodeClosesTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<InterruptKind>("kind");
    QTest::newRow("a request to terminate (a logout)") << int(SIGTERM) << InterruptKind::Terminate;
    QTest::newRow("the terminal closed") << int(SIGHUP) << InterruptKind::Hangup;
    QTest::newRow("Ctrl-C in the terminal") << int(SIGINT) << InterruptKind::Interrupt;
}

void TestMainWindow::signalDuringTheEncodeClosesTheWindow()
{
    QFETCH(int, signal);
    QFETCH(InterruptKind, kind);
    StartWindow();
    // Has to exist before the signal is sent, since by default each of the three signals would end
    // the test process itself. It refers to the window and, as a local, is gone before cleanup()
    // runs.
    CloseOnInterrupt interrupts(*form1_);
    qputenv("FAKE_X264_HANG", "1");
    QTest::mouseClick(&form1_->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsProgress(form1_->memo1()), RunTimeout);
    // Noted while the encoder still runs; afterwards it could no longer be found among the
    // children, and ProcessEnded needs its number.
    const int encoder = RunningEncoder();
    QVERIFY(encoder > 0);

    QSignalSpy closed(form1_.get(), &TForm1::closed);
    QCOMPARE(::kill(::getpid(), signal), 0);
    // One second is far less than the hanging encoder would take, so the window can close in time
    // only if the encoder is stopped and not waited for.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 1000);
    QVERIFY(ProcessEnded(encoder));
    // QCOMPARE wants the same type on both sides, hence the expected kind wrapped in an optional.
    QCOMPARE(interrupts.received(), std::optional<InterruptKind>(kind));
    QVERIFY(!form1_->JvThread1.running());
    QVERIFY(!FileExists(folder_->file("x264/Result.txt")));
    QVERIFY(!FileExists(folder_->file(ReportFileName(SystemLabel))));
    QVERIFY(boxes_.empty());
}

void TestMainWindow::compareShowsTheChartsAndInfoGoesBack()
{
    // A second machine with another rate, so that the two charts can be told apart: 40.5 must show
    // in the table's chart, and 23.9, rounded from 23.87, in this machine's own.
    WriteBytes(folder_->file("x264/Results.txt"), "40.5 fps - Some Other Machine @ 3GHz ( 8C / 16T ) - fast\r\n");
    StartWindow();
    qputenv("FAKE_X264_FPS", "23.87");
    ClickStartAndWaitForTheEnd();

    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().c_str());
    QCOMPARE(form1_->PageControl1.currentIndex(), 1);
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Info"));
    // The chart's text is waited for, while the page and the caption must have changed by the time
    // the click returns.
    QTRY_VERIFY(form1_->EmbeddedWB2.toPlainText().contains(QString::fromStdString(SystemLabel)));
    QVERIFY(form1_->EmbeddedWB2.toPlainText().contains(QStringLiteral("23.9")));
    QVERIFY(form1_->EmbeddedWB1.toPlainText().contains(QStringLiteral("40.5")));

    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QCOMPARE(form1_->PageControl1.currentIndex(), 0);
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Compare"));
}

// A FIFO that nobody writes to: opening it to read would wait for ever.
void TestMainWindow::fifoInPlaceOfAFileHangsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the information text") << "x264/Readme.txt";
    QTest::newRow("the result file") << "x264/Result.txt";
    QTest::newRow("the results table") << "x264/Results.txt";
}

// The three files are read at different moments. The information text is read when the window
// starts, so its error box is there at once; the other two are read when Compare is clicked.
void TestMainWindow::fifoInPlaceOfAFileHangsNothing()
{
    QFETCH(QString, file);
    const std::string path = folder_->file(file.toStdString());
    // mkfifo fails when the name is already taken, so a file that the program folder brought along
    // has to go first.
    std::filesystem::remove(path);
    // When the FIFO stands for another file, a proper table is put in place, so that the box on
    // Compare can only be about the FIFO. "Result.txt" does not end in "Results.txt", so that row
    // gets the table too.
    if (!file.endsWith("Results.txt"))
        WriteBytes(folder_->file("x264/Results.txt"), "40.5 fps - Some Other Machine @ 3GHz ( 8C / 16T ) - fast\r\n");
    QCOMPARE(::mkfifo(path.c_str(), 0600), 0);

    QVERIFY2(startWindows(""), "the window did not show");
    if (file.endsWith("Readme.txt")) {
        QCOMPARE(boxes_.size(), std::size_t{1});
        QVERIFY2(boxes_.front().find("It is not a regular file") != std::string::npos, boxes_.front().c_str());
        return;
    }
    // Up to here nothing may have complained. The one box must come from the click, and the page
    // must not turn.
    QVERIFY(boxes_.empty());
    QVERIFY(form1_->Button2.isEnabled());
    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QCOMPARE(boxes_.size(), std::size_t{1});
    QVERIFY2(boxes_.front().find("It is not a regular file") != std::string::npos, boxes_.front().c_str());
    QCOMPARE(form1_->PageControl1.currentIndex(), 0);
}

// A table already on disk gets the download's caps: one row of a megabyte
// froze Compare for minutes.
void TestMainWindow::tableOnDiskOverTheCapsIsNotDrawn()
{
    // The row has a million letters behind its label, far above the 512 bytes that the error box
    // names as the limit.
    WriteBytes(folder_->file("x264/Results.txt"),
               "40.5 fps - Some Other Machine @ 3GHz ( 8C / 16T ) - " + std::string(1000 * 1000, 'x') + "\r\n");
    QVERIFY(startWindows(""));
    QTest::mouseClick(&form1_->Button2, Qt::LeftButton);
    QCOMPARE(boxes_.size(), std::size_t{1});
    QVERIFY2(boxes_.front().find("is not shown: a row of it has more than 512 bytes") != std::string::npos,
             boxes_.front().c_str());
    QCOMPARE(form1_->PageControl1.currentIndex(), 0);
    QCOMPARE(form1_->Button2.text(), QStringLiteral("Compare"));
}

// Qt has separate codes for the main Return key and the Enter key of the number pad, so each needs
// a row of its own.
void TestMainWindow::enterClicksTheFocusedButton_data()
{
    QTest::addColumn<bool>("start"); // Button1, else Button2
    QTest::addColumn<int>("key");
    QTest::newRow("Compare, Return") << false << int(Qt::Key_Return);
    QTest::newRow("Compare, Enter of the number pad") << false << int(Qt::Key_Enter);
    QTest::newRow("Start, Return") << true << int(Qt::Key_Return);
}

void TestMainWindow::enterClicksTheFocusedButton()
{
    QFETCH(bool, start);
    QFETCH(int, key);
    // Compare turns the page only when there is a table to show.
    WriteBytes(folder_->file("x264/Results.txt"), "40.5 fps - Some Other Machine @ 3GHz ( 8C / 16T ) - fast\r\n");
    StartWindow();
    QPushButton& button = start ? form1_->Button1 : form1_->Button2;
    // Qt reports a focus widget only for the active window, so the window is activated before the
    // button takes the focus, and the test waits until both have taken effect.
    QApplication::setActiveWindow(form1_.get());
    button.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &button);

    // Sent to whatever has the focus rather than to the button directly, as a real key press would
    // be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (start) {
        QCOMPARE(form1_->Button1.text(), QStringLiteral("Abort"));
        // The run is left to finish, which shows that the key did the same as a click and also
        // leaves no encoder behind for cleanup().
        QTRY_VERIFY_WITH_TIMEOUT(!form1_->JvThread1.running(), RunTimeout);
        QVERIFY(FileExists(folder_->file("x264/Result.txt")));
    } else {
        QCOMPARE(form1_->PageControl1.currentIndex(), 1);
        QCOMPARE(form1_->Button2.text(), QStringLiteral("Info"));
    }
}

void TestMainWindow::logOfARunCanBeScrolledSelectedAndCopied()
{
    StartWindow();
    ClickStartAndWaitForTheEnd();
    LogViewWidget& memo = form1_->Memo1;
    // Without more lines than fit, nothing could be scrolled and the checks below would prove
    // nothing.
    QVERIFY(memo.lineCount() > memo.visibleLineCount());
    const int bottom = memo.topLine();
    QVERIFY(bottom > 0);

    // A click gives the log the keys; the wheel and the keys reach its top.
    QApplication::setActiveWindow(form1_.get());
    QTest::mouseClick(&memo, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTRY_COMPARE(QApplication::focusWidget(), &memo);
    const QPointF at(100, 100);
    // An angle of 120 is one notch of a usual mouse wheel, and a positive value turns it away from
    // the user, so the view moves towards the top.
    QWheelEvent wheel(at, memo.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&memo, &wheel);
    QVERIFY(memo.topLine() < bottom);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    // Page Up may stop anywhere above; Ctrl+Home has to reach the very first line.
    QCOMPARE(memo.topLine(), 0);
    QCOMPARE(memo.drawnLine(0), QString::fromStdString(SystemLabel));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.startsWith(QString::fromStdString(SystemLabel) + QLatin1Char('\n')));
    QVERIFY(copied.contains(QString::fromStdString(std::string(SubmissionAddress)) + QLatin1Char('\n')));
    QVERIFY(copied.endsWith(QString::fromStdString(ReportFileName(SystemLabel))));
    // Lines are joined with a newline between them and none after the last, so 40 lines give 39
    // newlines.
    QCOMPARE(copied.count(QLatin1Char('\n')), memo.lineCount() - 1);
}


// The window refuses a clip that is not the reference in an error box, before
// the encoder starts, and keeps the earlier result.
void TestMainWindow::clipNotTheReferenceIsRefused()
{
    // This text has 18 bytes, the number that the error box has to name.
    WriteBytes(folder_->file("x264/SVT_1080p50.mkv"), "not the empty clip");
    WriteBytes(folder_->file("x264/Result.txt"), "an earlier result\r\n");
    StartWindow();
    // The helper fits here too: the run does start and the button reads Abort, then the check of
    // the clip ends it before there is an encoder.
    ClickStartAndWaitForTheEnd();
    QCOMPARE(boxes_.size(), std::size_t(1));
    QVERIFY2(boxes_.front().find("is not the reference clip: it has 18 bytes") != std::string::npos,
             boxes_.front().c_str());
    QCOMPARE(RunningEncoder(), 0);
    // The earlier result must survive byte for byte, so a refused run may not even empty the file.
    QCOMPARE(ReadBytes(folder_->file("x264/Result.txt")), std::string("an earlier result\r\n"));
    QCOMPARE(form1_->Button1.text(), QStringLiteral("Start"));
}

// Creates a QApplication, which widgets need, and runs the slots. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
