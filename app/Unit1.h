#pragma once
// The main window: the widgets of the log and information page, the results
// page, the Start/Abort, Compare/Info and Submit buttons, bound to the
// window's logic (desktop/MainWindowLogic.h), which holds the models, the
// background tasks, the handlers and the states this shows.
#include "app/widgets/HtmlViewWidget.h"
#include "app/widgets/LogViewWidget.h"
#include "desktop/MainWindowLogic.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tachyra {

class TForm1 : public QWidget, private MainWindowView {
    Q_OBJECT
public:
    // Builds the window from its design and runs FormCreate. The window stays
    // hidden until the probe task has ended.
    explicit TForm1(Form1Options options, QWidget* parent = nullptr);
    ~TForm1() override;

    // The splash window that JvThread3FinishAll hides. Showing a window may
    // handle pending events, so the probe can end while the splash is still
    // being made; the main window then comes up once the splash is known.
    void setSplash(QWidget* splash);

    // The window's logic, and the models behind the controls.
    MainWindowLogic& logic() { return logic_; }
    LogView& memo1() { return logic_.memo1(); }
    RowList& listBox1() { return logic_.listBox1(); }
    ButtonModel& button1() { return logic_.button1(); }
    ButtonModel& button2() { return logic_.button2(); }
    PageModel& pageControl1() { return logic_.pageControl1(); }
    HtmlLines& embeddedWB1() { return logic_.embeddedWB1(); }
    HtmlLines& embeddedWB2() { return logic_.embeddedWB2(); }
    bool closing() const { return logic_.closing(); }

    // Event handlers (the window's logic has them).
    void FormCreate();
    void FormClose() { logic_.FormClose(); }
    void Button1Click() { logic_.Button1Click(); }
    void Button2Click() { logic_.Button2Click(); }
    void Image3Click() { logic_.Image3Click(); }
    void JvThread3FinishAll() { logic_.JvThread3FinishAll(); }

    // Where the table's download stands (UI thread).
    TableFetchState tableFetchState() const { return logic_.tableFetchState(); }
    // The search box: brings the first machine whose name holds its text into
    // sight (`next`: the one after the row in sight, as Enter does).
    void findMachine(bool next);

    // Submit: sends the last finished run's report with its conditions; without
    // one it asks for a report file. While a report is being sent, it stops the sending.
    void SubmitClick() { logic_.SubmitClick(); }
    // Sends the report file at `path` (what the file dialog of "Submit a
    // report file..." gives); a file that is no report is not sent and the
    // window says why.
    void submitReportFile(const std::string& path) { logic_.submitReportFile(path); }
    // True from a Submit until the answer is shown.
    bool submitting() const { return logic_.submitting(); }
    // The last submission's answer; none before the first one has ended.
    const std::optional<SubmitAnswer>& submitAnswer() const { return logic_.submitAnswer(); }

signals:
    // The window has been closed; the program may end.
    void closed();
    // The main window has been drawn on the screen for the first time.
    void shownOnScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the window's logic tells the window (MainWindowView).
    void revealMainWindow() override;
    void buttonsChanged() override;
    void pageChanged() override;
    void resultChanged() override;
    void bannerChanged() override;
    void statusLineChanged() override;
    void tableNoticeChanged() override;
    void submitControlsChanged() override;
    void offerSubmitChoice() override;
    void openWebPage(const std::string& url) override;

    // First made and last gone: the widgets below show its models.
    MainWindowLogic logic_;
    QWidget* splash_ = nullptr;
    bool firstPaintDone_ = false;

public:
    // The controls, parents before children, in the order of their creation.
    QLabel Image1;
    QLabel Image2;
    QPushButton Button1;
    QPushButton Button2;
    QStackedWidget PageControl1;
    QWidget TabSheet1;
    LogViewWidget Memo1;
    QWidget TabSheet2;
    HtmlViewWidget EmbeddedWB2;
    HtmlViewWidget EmbeddedWB1;
    QLabel Image3;
    // Over the bottom banner beside the buttons: the result of the last
    // finished run, large, with the log page, and the search box for a
    // machine with the results page. A status line below the log (the results
    // server and the download), and the results page's notice about its
    // table below the discussion panel.
    QLabel ResultLine;
    // Over the bottom banner's caption, with the banner's own colours, where
    // the result and the search leave it: the priority the last run really
    // had, when that was not real time (the picture says "highest priority").
    QLabel BannerCaption;
    QLabel StatusLine;
    QLabel TableNotice;
    QLineEdit MachineSearch;
    // Beside Compare on the log page: sends the report to the results server
    // (its menu: this run's report, or a report file chosen from disk).
    QToolButton SubmitButton;

    // The window logic's tasks; the destructor ends them while the controls
    // their finish processing shows things in still exist.
    BackgroundTask& JvThread1;  // the benchmark run
    BackgroundTask& JvThread2;  // the download of the results table and the information text
    BackgroundTask& JvThread3;  // the machine probe
    BackgroundTask& SubmitTask; // the sending of a report to the results server
};

} // namespace tachyra
