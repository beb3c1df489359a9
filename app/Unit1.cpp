#include "app/Unit1.h"

#include "app/ScreenCentre.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "results/ResultFiles.h"
#include "results/ResultsDownload.h"
#include "ui/MessageBox.h"
#include "ui/UiThread.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <exception>

namespace tachyra {

std::vector<std::string> BuiltInInformationText()
{
    const std::string rule(84, '=');
    return {
        rule,
        "x264 is a free software library and command-line application for encoding video",
        "streams into the H.264/MPEG-4 AVC compression format. It is released under the",
        "terms of the GNU General Public License.",
        "x264 is known for its high encoding speed and for the quality of the video it",
        "makes, and it is widely used, from video sites and broadcasting to the conversion",
        "of home video.",
        rule,
        "",
        "This application will test how fast your CPU is able to encode test sequence",
        "(SVT_1080p50_TEST.mkv) using default x264 settings. ",
        "",
        "Test sequence has been created using following uncompressed files:",
        "crowd_run_1080p50.yuv  park_joy_1080p.yuv  ducks_take_off_1080p50.yuv ",
        "in_to_tree_1080p50.yuv  old_town_cross_1080p50.yuv",
        "",
        "More info about source samples can be found here:",
        std::string(SampleDocumentUrl),
        "",
        "Due to large size of uncompressed footage (~7 GB) test sequence has been also compressed ",
        "to H.264/AVC ~30 mbps (x264 --preset placebo).",
        "",
        "For stable results x264 encoder is always set to REAL TIME PRIORITY! ",
    };
}

namespace {

QString FromText(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// An error that ends an event handler is shown, and the program goes on.
void Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void Bind(QPushButton& button, ButtonModel& model)
{
    auto show = [&button, &model] {
        button.setText(FromText(model.caption()));
        button.setEnabled(model.enabled());
    };
    model.onChange(show);
    show();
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

QPixmap Picture(const char* name)
{
    return QPixmap(QStringLiteral(":/") + QLatin1String(name));
}

} // namespace

TForm1::TForm1(Form1Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      benchmarkControls_{.ui = Ui(), .memo1 = memo1_, .listBox1 = listBox1_, .button1 = button1_,
                         .button2 = button2_, .pageControl1 = pageControl1_, .jvThread1 = &JvThread1,
                         .outcome = {}, .encodeStarted = {}, .encodeEnded = {}, .resultStored = {}},
      comparisonControls_{.button2 = button2_, .pageControl1 = pageControl1_, .listBox1 = listBox1_,
                          .embeddedWB1 = embeddedWB1_, .embeddedWB2 = embeddedWB2_,
                          .downloadRunning = [this] { return JvThread2.running(); }},
      Image1(this),
      Image2(this),
      Button1(this),
      Button2(this),
      PageControl1(this),
      TabSheet1(&PageControl1),
      Memo1(memo1_, &TabSheet1),
      TabSheet2(&PageControl1),
      EmbeddedWB2(embeddedWB2_, false, &TabSheet2),
      EmbeddedWB1(embeddedWB1_, true, &TabSheet2),
      Image3(&TabSheet2),
      JvThread1(Ui(), [this] { JvThread1Execute(benchmarkControls_); }),
      JvThread2(Ui(), [this] {
          JvThread2Execute(options_.resultsServerUrl, [this] { return JvThread2.terminated(); });
      }),
      JvThread3(Ui(), [this] { JvThread3Execute(options_.probeInputs); }, [this] { JvThread3FinishAll(); })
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
    Bind(Button1, button1_);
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
    pageControl1_.onChange([this] { PageControl1.setCurrentIndex(pageControl1_.index()); });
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
    EmbeddedWB1.setGeometry(24, 66, 633, 247);
    embeddedWB1_.assign(InitialChartPage());

    Image3.setObjectName(QStringLiteral("Image3"));
    Image3.setGeometry(24, 312, 610, 68);
    Image3.setPixmap(Picture("discuss.png"));
    Image3.setCursor(Qt::PointingHandCursor);
    Image3.installEventFilter(this);

    setTabOrder(&Button1, &Button2);
    setTabOrder(&Button2, &PageControl1);
    // Enter, as well as Space, clicks the button that has the focus.
    Button1.setAutoDefault(true);
    Button2.setAutoDefault(true);

    // A run that did not get real-time priority says so below its closing lines.
    benchmarkControls_.resultStored = [this] {
        if (const std::string notice = PriorityNotice(benchmarkControls_.outcome.encoderPriority); !notice.empty())
            memo1_.add(notice);
    };

    FormCreate();
}

TForm1::~TForm1()
{
    // The tasks end after this; a probe that ends now must not show the window.
    closing_ = true;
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
    Guarded([this] { memo1_.loadFromFile(std::string(ReadmePath)); });
    Guarded([] { PromoteResultsTable(); });

    if (!options_.is64BitOs()) {
        ShowNot64BitWarning();
        button1_.setEnabled(false);
    }

    JvThread2.start();
    JvThread3.start();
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
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(665, 562);
    create();  // where the window system says what its frame is, the centring takes it in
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
    options_.killProcess(std::string(EncoderPath));
    JvThread1.waitFor();
    JvThread2.stop();
    JvThread2.waitFor();
    Ui().setTerminating();
}

void TForm1::Button1Click()
{
    // A run started while the window closes would outlive the close's waits.
    if (closing_)
        return;
    Guarded([this] { tachyra::Button1Click(benchmarkControls_); });
}

void TForm1::Button2Click()
{
    Guarded([this] {
        // Compare never runs into the end of a run that is still writing its result.
        WaitForRunToEnd(benchmarkControls_);
        tachyra::Button2Click(comparisonControls_);
    });
}

void TForm1::Image3Click()
{
    QDesktopServices::openUrl(QUrl(FromText(ForumThreadUrl)));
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
