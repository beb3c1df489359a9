#include "app/Unit2.h"

#include "app/ScreenCentre.h"
#include "common/Settings.h"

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

void PlaceText(QLabel& label, int left, int top, const QString& text)
{
    label.setGeometry(left, top, 241, 13);
    label.setText(text);
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label.setFont(SplashTextFont());
    label.setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), Image1(this), Label1(this), Label2(this)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromUtf8(ApplicationTitle.data(), ApplicationTitle.size()));
    setFixedSize(256, 256);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);

    Image1.setGeometry(0, 0, 256, 256);
    Image1.setPixmap(QPixmap(QStringLiteral(":/splash.png")));
    Image1.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PlaceText(Label1, 8, 232, QStringLiteral("Please wait... Analyzing CPU(s) ..."));
    PlaceText(Label2, 7, 8, QString::fromUtf8(SplashVersionText.data(), SplashVersionText.size()));
    QPalette grey = Label2.palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    Label2.setPalette(grey);

    CentreOnScreen(*this);
    show();
}

} // namespace tachyra
