/*
 * Builds the splash window wholly in its constructor, which takes the size, caption and texts from
 * Splash() and the picture from the program's resources. PlaceText positions and styles both
 * labels the same way, so they differ only in what their SplashText holds. The constructor ends by
 * showing the window, so a caller needs no show() of its own.
 */
#include "app/Unit2.h"

#include "app/ScreenCentre.h"
#include "desktop/Splash.h"

#include <QPalette>
#include <QPixmap>

namespace tachyra {

namespace {

// Bold 8 pt in the system's sans: the splash's texts.
QFont SplashTextFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

void PlaceText(QLabel& label, const SplashText& text)
{
    label.setGeometry(text.left, text.top, text.width, text.height);
    label.setText(QString::fromUtf8(text.text.data(), static_cast<qsizetype>(text.text.size())));
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label.setFont(SplashTextFont());
    label.setAttribute(Qt::WA_TranslucentBackground);
    if (text.grey) {
        QPalette grey = label.palette();
        grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
        label.setPalette(grey);
    }
}

} // namespace

// Sibling widgets stack in creation order, so Image1, declared first, lies beneath both labels.
TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), Image1(this), Label1(this), Label2(this)
{
    const SplashState splash = Splash();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromUtf8(splash.caption.data(), static_cast<qsizetype>(splash.caption.size())));
    setFixedSize(splash.width, splash.height);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);

    Image1.setGeometry(0, 0, splash.width, splash.height);
    Image1.setPixmap(QPixmap(QStringLiteral(":/splash.png")));
    Image1.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PlaceText(Label1, splash.waiting);
    PlaceText(Label2, splash.version);

    // The size is fixed by now, and centring before show() keeps the window from appearing
    // elsewhere first.
    CentreOnScreen(*this);
    show();
}

} // namespace tachyra
