#include "app/Unit1.h"

#include "app/ScreenCentre.h"
#include "app/widgets/ShownText.h"
#include "bench/RunLock.h"
#include "bench/SubmittedRunConditions.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileRead.h"
#include "report/ClipReference.h"
#include "report/TableLimits.h"
#include "results/ResultFiles.h"
#include "results/ResultsDownload.h"
#include "results/TableDate.h"
#include "ui/MessageBox.h"
#include "ui/UiThread.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <cstdint>
#include <exception>

namespace tachyra {

std::vector<std::string> BuiltInInformationText()
{
    // The same words as res/x264/Readme.txt, for a program folder without it.
    const std::string rule(84, '=');
    return {
        rule,
        "Tachyra measures how fast this machine's processors encode video with x264,",
        "a free software encoder for H.264/MPEG-4 AVC video.",
        "",
        "Press Start to run the test. The encoder runs over the test clip",
        "x264/SVT_1080p50.mkv at its default settings and at the highest priority the",
        "system allows, so the machine is fully busy until the run ends. The result is",
        "the encoder's frame rate.",
        "",
        "The test clip is 500 frames of 1920 x 1080 at 50 frames per second (10 seconds),",
        "made by this program with ffmpeg and x264 (tools/make-clip.sh): moving test",
        "patterns blended with a changing game-of-life texture and temporal grain,",
        "compressed to H.264/AVC at about 30 Mbit/s in Matroska. It is the same on",
        "every machine, " + GroupedDigits(ReferenceClip.size) + " bytes with the SHA-256",
        std::string(ReferenceClip.sha256),
        "and the program checks it before every run, so that every result in the",
        "table comes from the same work.",
        "",
        "After a finished run the report file, named after this machine, is saved in",
        "the program folder. It ends with a verification code.",
        "",
        "Press Compare to see this machine's result beside the results of other machines.",
        rule,
    };
}

namespace {

// Each label, tool tip and line of the window shows its text this way: what
// came from a results server or a file shows no control or direction mark.
QString FromText(std::string_view text) { return ShownText(text); }

// An error that ends an event handler is shown, and the program goes on.
void Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

// `also` runs after each change as well.
void Bind(QPushButton& button, ButtonModel& model, std::function<void()> also = {})
{
    auto show = [&button, &model, also] {
        button.setText(FromText(model.caption()));
        button.setEnabled(model.enabled());
        if (also)
            also();
    };
    model.onChange(show);
    show();
}

// A label's text colour, through its palette: a style sheet would give it
// another font than the window's.
void Colour(QLabel& label, const QColor& colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

void PaintWhite(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// 8 pt in the system's sans serif: the window's font.
QFont WindowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QPixmap Picture(const char* name) { return QPixmap(QStringLiteral(":/") + QLatin1String(name)); }

} // namespace

TForm1::TForm1(Form1Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), run_(Ui(), true), memo1_(run_.memo1()), listBox1_(run_.listBox1()),
      button1_(run_.button1()), button2_(run_.button2()), pageControl1_(run_.pageControl1()),
      benchmarkControls_(run_.controls()), comparisonControls_{.button2 = button2_,
                                                               .pageControl1 = pageControl1_,
                                                               .listBox1 = listBox1_,
                                                               .embeddedWB1 = embeddedWB1_,
                                                               .embeddedWB2 = embeddedWB2_,
                                                               .downloadRunning = [this] { return JvThread2.running(); },
                                                               .noTableAdvice = {}},
      Image1(this), Image2(this), Button1(this), Button2(this), PageControl1(this), TabSheet1(&PageControl1),
      Memo1(memo1_, &TabSheet1), TabSheet2(&PageControl1), EmbeddedWB2(embeddedWB2_, false, &TabSheet2),
      EmbeddedWB1(embeddedWB1_, true, &TabSheet2), Image3(&TabSheet2), ResultLine(this), StatusLine(&TabSheet1),
      TableNotice(&TabSheet2), MachineSearch(this), SubmitButton(this), JvThread1(run_.jvThread1()),
      JvThread2(
          Ui(),
          [this] {
    ResultsFetch fetch = JvThread2Execute(options_.server.url, [this] { return JvThread2.terminated(); });
    std::lock_guard lock(fetchMutex_);
    fetch_ = fetch;
          },
          [this] { updateTableTexts(); }),
JvThread3(
    Ui(), [this] { JvThread3Execute(options_.probeInputs); }, [this] { JvThread3FinishAll(); }),
SubmitTask(
    Ui(),
    [this] {
    std::string report;
    std::string conditions;
    {
        std::lock_guard lock(submitMutex_);
        report = sending_;
        conditions = sendingConditions_;
    }
    SubmitAnswer answer =
        SubmitReportTo(options_.server.url, report, conditions, [this] { return SubmitTask.terminated(); });
    std::lock_guard lock(submitMutex_);
    submitResult_ = std::move(answer);
    },
    [this] { showSubmitAnswer(); })
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(FromText(MainWindowCaption));
    setFont(WindowFont());
    PaintWhite(*this);

    Image1.setObjectName(QStringLiteral("Image1"));
    Image1.setGeometry(0, 0, 758, 86);
    Image1.setPixmap(Picture("banner-top.png"));
    Image1.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Image2.setObjectName(QStringLiteral("Image2"));
    Image2.setGeometry(0, 504, 665, 57);
    Image2.setPixmap(Picture("banner-bottom.png"));
    Image2.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Button1.setObjectName(QStringLiteral("Button1"));
    Button1.setGeometry(574, 520, 75, 25);
    Bind(Button1, button1_, [this] { updateSubmitControls(); });
    connect(&Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Button2.setObjectName(QStringLiteral("Button2"));
    Button2.setGeometry(480, 520, 75, 25);
    Bind(Button2, button2_);
    connect(&Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // The pages have no tabs: only the program switches them, by index.
    PageControl1.setObjectName(QStringLiteral("PageControl1"));
    PageControl1.setGeometry(0, 88, 665, 409);
    TabSheet1.setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2.setObjectName(QStringLiteral("TabSheet2"));
    PaintWhite(TabSheet1);
    PaintWhite(TabSheet2);
    PageControl1.addWidget(&TabSheet1);
    PageControl1.addWidget(&TabSheet2);
    pageControl1_.onChange([this] {
        PageControl1.setCurrentIndex(pageControl1_.index());
        showBannerControls();
    });
    PageControl1.setCurrentIndex(pageControl1_.index());

    Memo1.setObjectName(QStringLiteral("Memo1"));
    Memo1.setGeometry(8, 0, 641, 393);
    std::string infoText;
    for (const std::string& line : BuiltInInformationText())
        infoText += line + "\r\n";
    memo1_.setText(infoText);

    EmbeddedWB2.setObjectName(QStringLiteral("EmbeddedWB2"));
    EmbeddedWB2.setGeometry(24, 16, 609, 49);
    EmbeddedWB1.setObjectName(QStringLiteral("EmbeddedWB1"));
    // One pixel short of 247, so that it ends where the discussion panel
    // begins and no row lies under the panel.
    EmbeddedWB1.setGeometry(24, 66, 633, 246);
    embeddedWB1_.assign(InitialChartPage());

    Image3.setObjectName(QStringLiteral("Image3"));
    Image3.setGeometry(24, 312, 610, 68);
    Image3.setPixmap(Picture("discuss.png"));
    Image3.setCursor(Qt::PointingHandCursor);
    Image3.installEventFilter(this);

    // Over the bottom banner, left of the buttons, where the eye is when a run
    // ends; it covers the banner's caption with the banner's own colours.
    ResultLine.setObjectName(QStringLiteral("ResultLine"));
    ResultLine.setGeometry(52, 507, 326, 48);
    ResultLine.setTextFormat(Qt::RichText);
    ResultLine.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ResultLine.setStyleSheet(QStringLiteral(
        "QLabel { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #f5f8fc, stop: 1 #eaf0f7); }"));
    ResultLine.hide();

    // Below the log: which server the table comes from, and how its download
    // went; after a Submit, the server's answer and the link to the report's page.
    StatusLine.setObjectName(QStringLiteral("StatusLine"));
    StatusLine.setGeometry(8, 394, 641, 14);
    StatusLine.setTextFormat(Qt::RichText);
    StatusLine.setOpenExternalLinks(true);
    Colour(StatusLine, QColor(0x80, 0x80, 0x80));

    // Below the discussion panel: what the page's table is, and why.
    TableNotice.setObjectName(QStringLiteral("TableNotice"));
    TableNotice.setGeometry(24, 381, 610, 27);
    TableNotice.setTextFormat(Qt::PlainText);
    TableNotice.setWordWrap(true);
    TableNotice.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The search shares the bottom banner with the result: the result for the
    // log page, the search for the results page, each beside the buttons.
    MachineSearch.setObjectName(QStringLiteral("MachineSearch"));
    MachineSearch.setGeometry(52, 520, 416, 25);
    MachineSearch.setPlaceholderText(QStringLiteral("Find a machine by name"));
    MachineSearch.setClearButtonEnabled(true);
    MachineSearch.hide();
    connect(&MachineSearch, &QLineEdit::textEdited, this, [this] { findMachine(false); });
    connect(&MachineSearch, &QLineEdit::returnPressed, this, [this] { findMachine(true); });

    // Left of Compare, as far from it as Compare is from Start; on the log
    // page, where the run and its report are. Its arrow opens the choice of
    // this run's report or a report file.
    SubmitButton.setObjectName(QStringLiteral("SubmitButton"));
    SubmitButton.setGeometry(386, 520, 75, 25);
    SubmitButton.setText(QStringLiteral("Submit"));
    SubmitButton.setPopupMode(QToolButton::MenuButtonPopup);
    SubmitButton.setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* submitMenu = new QMenu(&SubmitButton);
    submitMenu->addAction(QStringLiteral("Submit this run's report"), this, [this] {
        if (!lastReport_.empty())
            submit(lastReport_, lastConditions_);
    });
    submitMenu->addAction(QStringLiteral("Submit a report file..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Submit a report file"),
                                                          FromText(ProgramFolder()),
                                                          QStringLiteral("Reports (*.txt);;All files (*)"));
        if (!path.isEmpty())
            submitReportFile(path.toLocal8Bit().toStdString());
    });
    SubmitButton.setMenu(submitMenu);
    connect(&SubmitButton, &QToolButton::clicked, this, [this] { SubmitClick(); });
    updateSubmitControls();
    showBannerControls();

    setTabOrder(&Button1, &Button2);
    setTabOrder(&Button2, &SubmitButton);
    setTabOrder(&SubmitButton, &MachineSearch);
    setTabOrder(&MachineSearch, &PageControl1);
    // Enter, as well as Space, clicks the button that has the focus.
    Button1.setAutoDefault(true);
    Button2.setAutoDefault(true);

    // A run that did not get real-time priority says so below its closing
    // lines; the result itself shows large.
    run_.resultStored = [this] {
        if (const std::string notice = PriorityNotice(benchmarkControls_.outcome.encoderPriority); !notice.empty())
            memo1_.add(notice);
        showResult(benchmarkControls_.outcome.resultLine);
        lastReport_ = benchmarkControls_.outcome.report;
        lastConditions_ = ConditionsJson(run_.record(1), runConditions_);
        updateSubmitControls();
    };
    // With a server to send to, the closing lines say that Submit sends the report there.
    if (!options_.server.url.empty())
        benchmarkControls_.howToSubmit = "Submit sends it to " + ShownServerAddress(options_.server.url) + ".";

    FormCreate();
}

TForm1::~TForm1()
{
    // The tasks end after this; a probe that ends now must not show the window.
    closing_ = true;
    // The run's task ends before the controls it shows its result in.
    JvThread1.stop();
    JvThread1.waitFor();
}

void TForm1::FormCreate()
{
    // No border and no size. A window of 0 x 0 cannot exist on X11, so the
    // window simply stays hidden until the probe has ended, which looks the same.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(0, 0);

    OwnFps = 0;
    // Number formatting and parsing use "." whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");

    // Without the file the built-in text stays; start-up goes on, since only
    // the probe's end reveals the window.
    Guarded([this] { memo1_.loadText(ReadTextFileWithin(std::string(ReadmePath), MaxInformationTextBytes)); });
    Guarded([] { PromoteResultsTable(); });

    if (!options_.is64BitOs()) {
        ShowNot64BitWarning();
        button1_.setEnabled(false);
    }

    JvThread2.start();
    JvThread3.start();
    updateTableTexts();
}

void TForm1::setSplash(QWidget* splash)
{
    splash_ = splash;
    if (probeEnded_)
        JvThread3FinishAll();
}

void TForm1::JvThread3FinishAll()
{
    // Once closing has begun the window never comes back.
    if (closing_ || Ui().terminating())
        return;
    if (!splash_) {
        probeEnded_ = true;
        return;
    }
    splash_->hide();
    hide();
    // The single fixed border: not resizable, close and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(665, 562);
    create(); // where the window system says what its frame is, the centring takes it in
    CentreOnScreen(*this);
    show();
    revealed_ = true;
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!revealed_ || firstPaintDone_)
        return;
    firstPaintDone_ = true;
    // The window manager has framed the window by the time it is first drawn;
    // centre it again now that its full size, border and title bar, is known.
    QTimer::singleShot(0, this, [this] {
        if (frameGeometry().size() != size())
            CentreOnScreen(*this);
    });
    emit shownOnScreen();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        // Already closing: the first close finishes its waits and ends the program.
        event->ignore();
        return;
    }
    closing_ = true;
    FormClose();
    event->accept();
    emit closed();
}

void TForm1::FormClose()
{
    JvThread1.stop();
    // An encoder of the folder that another program's run started is not this window's to stop.
    if (!AnotherRunHoldsTheFolder())
        options_.killProcess(std::string(EncoderPath));
    JvThread1.waitFor();
    JvThread2.stop();
    JvThread2.waitFor();
    SubmitTask.stop();
    SubmitTask.waitFor();
    Ui().setTerminating();
}

void TForm1::Button1Click()
{
    // A run started while the window closes would outlive the close's waits.
    if (closing_)
        return;
    Guarded([this] {
        // The system's conditions before the run, the load above all, to go with its report.
        if (button1_.caption() == StartCaption && !JvThread1.running())
            runConditions_ = SystemConditions::Read();
        tachyra::Button1Click(benchmarkControls_);
        // A new run's result replaces the last one's.
        if (JvThread1.running())
            showResult({});
    });
}

void TForm1::Button2Click()
{
    Guarded([this] {
        // Compare never runs into the end of a run that is still writing its result.
        WaitForRunToEnd(benchmarkControls_);
        comparisonControls_.noTableAdvice = NoTableAdvice(options_.server, tableFetchState());
        tachyra::Button2Click(comparisonControls_);
    });
    // The notice follows the table Compare found, also after an error.
    updateTableTexts();
}

TableFetchState TForm1::tableFetchState() const
{
    TableFetchState state;
    state.running = JvThread2.running();
    std::lock_guard lock(fetchMutex_);
    if (fetch_)
        state.result = fetch_->table;
    return state;
}

void TForm1::updateTableTexts()
{
    const TableFetchState state = tableFetchState();
    // Once a report has been sent, the line below the log tells how that went.
    if (!submitStatusShown_) {
        const QString status = FromText(DownloadStatusLine(options_.server, state));
        StatusLine.setText(
            StatusLine.fontMetrics().elidedText(status, Qt::ElideRight, StatusLine.width()).toHtmlEscaped());
        std::string passedOver;
        for (const std::string& note : options_.server.passedOver)
            passedOver += "\n" + note;
        StatusLine.setToolTip(status + FromText(passedOver));
    }

    const QString notice =
        FromText(CompareNotice(options_.server, state, FileDate(std::string(ResultsPath)),
                               FileExists(std::string(ResultsUpdatePath)), comparisonControls_.tableNotShown));
    TableNotice.setText(notice);
    TableNotice.setToolTip(notice);
    const bool warn = (FetchFailed(state) && !options_.server.url.empty()) || !comparisonControls_.tableNotShown.empty();
    Colour(TableNotice, warn ? QColor(0xB0, 0x00, 0x4E) : QColor(0x50, 0x50, 0x50));
}

void TForm1::showResult(const std::string& resultLine)
{
    resultShown_ = !resultLine.empty();
    if (!resultShown_) {
        ResultLine.clear();
        ResultLine.setToolTip({});
        showBannerControls();
        return;
    }
    const ResultLineParts parts = TakeApartResultLine(resultLine);
    const QFontMetrics small(ResultLine.font());
    const QString label = small.elidedText(FromText(parts.label), Qt::ElideRight, ResultLine.width() - 8);
    ResultLine.setText(QStringLiteral("<div style=\"margin-left: 4px\"><span style=\"font-size: 17pt; font-weight: bold; "
                                      "color: #FF529E\">%1 fps</span><br /><span style=\"color: #505050\">%2</span></div>")
                           .arg(FromText(parts.fpsText).toHtmlEscaped(), label.toHtmlEscaped()));
    ResultLine.setToolTip(FromText(resultLine));
    showBannerControls();
}

void TForm1::showBannerControls()
{
    const bool resultsPage = pageControl1_.index() == 1;
    ResultLine.setVisible(resultShown_ && !resultsPage);
    MachineSearch.setVisible(resultsPage);
    // Only with a server to send to.
    SubmitButton.setVisible(!resultsPage && !options_.server.url.empty());
    if (ResultLine.isVisible())
        ResultLine.raise();
    if (MachineSearch.isVisible())
        MachineSearch.raise();
}

void TForm1::updateSubmitControls()
{
    // Start's binding calls this before Submit has its menu.
    if (!SubmitButton.menu())
        return;
    const bool sending = SubmitTask.running();
    SubmitButton.setText(sending ? QStringLiteral("Stop") : QStringLiteral("Submit"));
    // Nothing is sent while the encoder runs: the traffic would take from it,
    // and the run's report is not there yet.
    SubmitButton.setEnabled(sending || (button1_.caption() == StartCaption && !closing_));
    const QList<QAction*> choices = SubmitButton.menu()->actions();
    choices[0]->setEnabled(!sending && !lastReport_.empty());
    choices[1]->setEnabled(!sending);
    SubmitButton.setToolTip(sending ? QStringLiteral("Stop the sending of the report")
                                    : FromText("Send the report to " + ShownServerAddress(options_.server.url)));
}

bool TForm1::submitting() const { return SubmitTask.running(); }

void TForm1::SubmitClick()
{
    if (SubmitTask.running()) {
        SubmitTask.stop();
        return;
    }
    if (!lastReport_.empty())
        return submit(lastReport_, lastConditions_);
    SubmitButton.showMenu();
}

void TForm1::submitReportFile(const std::string& path)
{
    if (SubmitTask.running())
        return;
    const ReportToSend report = ReadReportToSend(path);
    if (!report.notSent.empty()) {
        const std::string words = "The report \"" + path + "\" " + report.notSent + "; nothing was sent.";
        memo1_.add(words);
        showSubmitStatus(words, {}, true);
        return;
    }
    submit(report.bytes, {});
}

void TForm1::submit(std::string report, std::string conditions)
{
    if (closing_ || options_.server.url.empty() || SubmitTask.running())
        return;
    {
        std::lock_guard lock(submitMutex_);
        sending_ = std::move(report);
        sendingConditions_ = std::move(conditions);
        submitResult_.reset();
    }
    showSubmitStatus("Sending the report to " + ShownServerAddress(options_.server.url) + " ...", {}, false);
    SubmitTask.start();
    updateSubmitControls();
}

void TForm1::showSubmitAnswer()
{
    {
        std::lock_guard lock(submitMutex_);
        submitAnswer_ = submitResult_;
    }
    updateSubmitControls();
    if (!submitAnswer_ || closing_)
        return;
    // In the log, to be read in full and copied; below it, with the page's link.
    memo1_.add(submitAnswer_->words);
    showSubmitStatus(submitAnswer_->words, submitAnswer_->page, !submitAnswer_->taken);
}

void TForm1::showSubmitStatus(const std::string& text, const std::string& page, bool failed)
{
    submitStatusShown_ = true;
    const QString words = FromText(text);
    const QString link = page.empty() ? QString() : QStringLiteral("Open its page");
    const QFontMetrics metrics = StatusLine.fontMetrics();
    // The words up to the page's address, which the link stands for.
    QString shown = words;
    if (!page.empty())
        if (const qsizetype at = shown.indexOf(QStringLiteral(" Its page: ")); at >= 0)
            shown.truncate(at);
    const int room = StatusLine.width() - (link.isEmpty() ? 0 : metrics.horizontalAdvance(QStringLiteral("  ") + link));
    QString html = metrics.elidedText(shown, Qt::ElideRight, room).toHtmlEscaped();
    if (!page.empty())
        html += QStringLiteral("&nbsp;&nbsp;<a href=\"%1\">%2</a>").arg(FromText(page).toHtmlEscaped(), link);
    StatusLine.setText(html);
    StatusLine.setToolTip(words);
    Colour(StatusLine, failed ? QColor(0xB0, 0x00, 0x4E) : QColor(0x30, 0x30, 0x30));
}

void TForm1::findMachine(bool next)
{
    const std::string query = MachineSearch.text().toLocal8Bit().toStdString();
    const int row = FindMachineRow(listBox1_, query, next ? embeddedWB1_.focusTable() : -1);
    const bool missed = !query.empty() && row < 0;
    MachineSearch.setStyleSheet(missed ? QStringLiteral("QLineEdit { background: #FFE4EC; }") : QString());
    if (row >= 0)
        embeddedWB1_.setFocusTable(row);
}

void TForm1::Image3Click() { QDesktopServices::openUrl(QUrl(FromText(ForumThreadUrl))); }

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &Image3 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image3.rect().contains(mouse->position().toPoint())) {
            Image3Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tachyra
