#include "app/Unit1.h"

#include "app/ScreenCentre.h"
#include "app/widgets/ShownText.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"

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

namespace tachyra {

namespace {

// Each label, tool tip and line of the window shows its text this way: what
// came from a results server or a file shows no control or direction mark.
QString FromText(std::string_view text) { return ShownText(text); }

// A button as its model says.
void Show(QPushButton& button, const ButtonState& state)
{
    button.setText(FromText(state.caption));
    button.setEnabled(state.enabled);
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
    : QWidget(parent), logic_(std::move(options)), Image1(this), Image2(this), Button1(this), Button2(this),
      PageControl1(this), TabSheet1(&PageControl1), Memo1(logic_.memo1(), &TabSheet1), TabSheet2(&PageControl1),
      EmbeddedWB2(logic_.embeddedWB2(), false, &TabSheet2), EmbeddedWB1(logic_.embeddedWB1(), true, &TabSheet2),
      Image3(&TabSheet2), ResultLine(this), BannerCaption(this), StatusLine(&TabSheet1), TableNotice(&TabSheet2),
      MachineSearch(this), SubmitButton(this), JvThread1(logic_.jvThread1()), JvThread2(logic_.jvThread2()),
      JvThread3(logic_.jvThread3()), SubmitTask(logic_.submitTask())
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
    connect(&Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Button2.setObjectName(QStringLiteral("Button2"));
    Button2.setGeometry(480, 520, 75, 25);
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
    PageControl1.setCurrentIndex(logic_.page());

    Memo1.setObjectName(QStringLiteral("Memo1"));
    Memo1.setGeometry(8, 0, 641, 393);

    EmbeddedWB2.setObjectName(QStringLiteral("EmbeddedWB2"));
    EmbeddedWB2.setGeometry(24, 16, 609, 49);
    EmbeddedWB1.setObjectName(QStringLiteral("EmbeddedWB1"));
    // One pixel short of 247, so that it ends where the discussion panel
    // begins and no row lies under the panel.
    EmbeddedWB1.setGeometry(24, 66, 633, 246);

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

    BannerCaption.setObjectName(QStringLiteral("BannerCaption"));
    BannerCaption.setGeometry(ResultLine.geometry());
    BannerCaption.setTextFormat(Qt::PlainText);
    BannerCaption.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    BannerCaption.setStyleSheet(ResultLine.styleSheet());
    QFont captionFont = WindowFont();
    captionFont.setPixelSize(11);
    BannerCaption.setFont(captionFont);
    Colour(BannerCaption, QColor(0x5a, 0x6b, 0x80));
    BannerCaption.hide();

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
    MachineSearch.setPlaceholderText(FromText(SearchPlaceholderText));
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
    submitMenu->addAction(FromText(SubmitThisRunText), this, [this] { logic_.submitThisRun(); });
    submitMenu->addAction(FromText(SubmitFileText), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, FromText(SubmitFileDialogTitle),
                                                          FromText(ProgramFolder()),
                                                          QStringLiteral("Reports (*.txt);;All files (*)"));
        if (!path.isEmpty())
            submitReportFile(path.toLocal8Bit().toStdString());
    });
    SubmitButton.setMenu(submitMenu);
    connect(&SubmitButton, &QToolButton::clicked, this, [this] { SubmitClick(); });
    setTabOrder(&Button1, &Button2);
    setTabOrder(&Button2, &SubmitButton);
    setTabOrder(&SubmitButton, &MachineSearch);
    setTabOrder(&MachineSearch, &PageControl1);
    // Enter, as well as Space, clicks the button that has the focus.
    Button1.setAutoDefault(true);
    Button2.setAutoDefault(true);

    // Everything the logic shows, as it stands now; from here on its view
    // tells of each change.
    buttonsChanged();
    resultChanged();
    statusLineChanged();
    tableNoticeChanged();
    submitControlsChanged();
    bannerChanged();
    logic_.setView(this);

    FormCreate();
}

TForm1::~TForm1()
{
    // The tasks end while the controls their finish processing shows
    // things in still exist; nothing reaches this view after that.
    logic_.endTasks();
}

void TForm1::FormCreate()
{
    // No border and no size. A window of 0 x 0 cannot exist on X11, so the
    // window simply stays hidden until the probe has ended, which looks the same.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(0, 0);
    logic_.FormCreate();
}

void TForm1::setSplash(QWidget* splash)
{
    splash_ = splash;
    logic_.splashShown();
}

void TForm1::revealMainWindow()
{
    if (splash_)
        splash_->hide();
    hide();
    // The single fixed border: not resizable, close and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(665, 562);
    create(); // where the window system says what its frame is, the centring takes it in
    CentreOnScreen(*this);
    show();
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!logic_.revealed() || firstPaintDone_)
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
    if (logic_.closing()) {
        // Already closing: the first close finishes its waits and ends the program.
        event->ignore();
        return;
    }
    logic_.FormClose();
    event->accept();
    emit closed();
}

void TForm1::buttonsChanged()
{
    const ButtonsState buttons = logic_.buttons();
    Show(Button1, buttons.button1);
    Show(Button2, buttons.button2);
}

void TForm1::pageChanged() { PageControl1.setCurrentIndex(logic_.page()); }

void TForm1::resultChanged()
{
    const ResultState& result = logic_.result();
    if (!result.shown) {
        ResultLine.clear();
        ResultLine.setToolTip({});
        return;
    }
    const QFontMetrics small(ResultLine.font());
    // The priority, when it was not real time, stays in sight; the label gives way.
    const QString priority = result.priority.empty() ? QString() : QStringLiteral(" - ") + FromText(result.priority);
    const QString label = small.elidedText(FromText(result.label), Qt::ElideRight,
                                           ResultLine.width() - 8 - small.horizontalAdvance(priority)) +
                          priority;
    ResultLine.setText(QStringLiteral("<div style=\"margin-left: 4px\"><span style=\"font-size: 17pt; font-weight: bold; "
                                      "color: #FF529E\">%1 fps</span><br /><span style=\"color: #505050\">%2</span></div>")
                           .arg(FromText(result.fpsText).toHtmlEscaped(), label.toHtmlEscaped()));
    ResultLine.setToolTip(FromText(result.line));
}

void TForm1::bannerChanged()
{
    const BannerState banner = logic_.banner();
    ResultLine.setVisible(banner.resultVisible);
    MachineSearch.setVisible(banner.searchVisible);
    SubmitButton.setVisible(banner.submitVisible);
    BannerCaption.setText(FromText(banner.caption));
    BannerCaption.setVisible(!banner.caption.empty());
    if (BannerCaption.isVisible())
        BannerCaption.raise();
    if (ResultLine.isVisible())
        ResultLine.raise();
    if (MachineSearch.isVisible())
        MachineSearch.raise();
}

void TForm1::statusLineChanged()
{
    const StatusLineState& status = logic_.statusLine();
    const QFontMetrics metrics = StatusLine.fontMetrics();
    if (status.tone == StatusLineState::Tone::Download) {
        const QString text = FromText(status.text);
        StatusLine.setText(metrics.elidedText(text, Qt::ElideRight, StatusLine.width()).toHtmlEscaped());
        StatusLine.setToolTip(FromText(status.toolTip));
        return;
    }
    const QString link = FromText(status.linkText);
    const int room = StatusLine.width() - (link.isEmpty() ? 0 : metrics.horizontalAdvance(QStringLiteral("  ") + link));
    QString html = metrics.elidedText(FromText(status.text), Qt::ElideRight, room).toHtmlEscaped();
    if (!status.page.empty())
        html += QStringLiteral("&nbsp;&nbsp;<a href=\"%1\">%2</a>").arg(FromText(status.page).toHtmlEscaped(), link);
    StatusLine.setText(html);
    StatusLine.setToolTip(FromText(status.toolTip));
    Colour(StatusLine,
           status.tone == StatusLineState::Tone::Failure ? QColor(0xB0, 0x00, 0x4E) : QColor(0x30, 0x30, 0x30));
}

void TForm1::tableNoticeChanged()
{
    const TableNoticeState notice = logic_.tableNotice();
    const QString text = FromText(notice.text);
    TableNotice.setText(text);
    TableNotice.setToolTip(text);
    Colour(TableNotice, notice.warning ? QColor(0xB0, 0x00, 0x4E) : QColor(0x50, 0x50, 0x50));
}

void TForm1::submitControlsChanged()
{
    // Not before Submit has its menu.
    if (!SubmitButton.menu())
        return;
    const SubmitControlsState state = logic_.submitControls();
    SubmitButton.setText(FromText(state.caption));
    SubmitButton.setEnabled(state.enabled);
    const QList<QAction*> choices = SubmitButton.menu()->actions();
    choices[0]->setEnabled(state.thisRunEnabled);
    choices[1]->setEnabled(state.fileEnabled);
    SubmitButton.setToolTip(FromText(state.toolTip));
}

void TForm1::offerSubmitChoice() { SubmitButton.showMenu(); }

void TForm1::openWebPage(const std::string& url) { QDesktopServices::openUrl(QUrl(FromText(url))); }

void TForm1::findMachine(bool next)
{
    const SearchState state = logic_.findMachine(MachineSearch.text().toLocal8Bit().toStdString(), next);
    MachineSearch.setStyleSheet(state.missed ? QStringLiteral("QLineEdit { background: #FFE4EC; }") : QString());
}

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
