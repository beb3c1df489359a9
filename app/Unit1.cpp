#include "app/Unit1.h"

#include "app/ScreenCentre.h"
#include "bench/ClipReference.h"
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
#include <cstdint>
#include <exception>

namespace tachyra {

std::vector<std::string> BuiltInInformationText()
{
    // The same words as res/x264/Readme.txt, for a program folder without it.
    const std::string rule(84, '=');
    auto Grouped = [](std::uint64_t number) {
        std::string digits = std::to_string(number);
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), ",");
        return digits;
    };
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
        "every machine, " + Grouped(ReferenceClip.size) + " bytes with the SHA-256",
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
    options_.killProcess(std::string(EncoderImageName));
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
