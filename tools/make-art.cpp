// Draws the program's pictures: the two banners of the main window, the
// discussion picture of the results page, the splash picture and the icon.
// Run once and commit the PNGs:  QT_QPA_PLATFORM=offscreen make-art res/
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor Navy(0x15, 0x23, 0x3f);
const QColor DeepBlue(0x1f, 0x4e, 0x79);
const QColor BarBlue(0x53, 0xbb, 0xff); // the table bars of the charts
const QColor BarPink(0xff, 0x52, 0x9e); // this machine's bar
const QColor SoftText(0x5a, 0x6b, 0x80);

QFont SansFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QImage Canvas(int width, int height, QColor fill = Qt::transparent)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// The mark: ascending bars on a dark rounded square, the last one ours.
QImage Icon(int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient back(0, 0, 256, 256);
    back.setColorAt(0, DeepBlue);
    back.setColorAt(1, Navy);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    const qreal heights[] = {62, 98, 134, 172};
    for (int i = 0; i < 4; ++i) {
        const QRectF bar(44 + i * 44, 206 - heights[i], 32, heights[i]);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        const QColor colour = i == 3 ? BarPink : BarBlue;
        fill.setColorAt(0, colour.lighter(115));
        fill.setColorAt(1, colour.darker(115));
        p.setBrush(fill);
        p.drawRoundedRect(bar, 6, 6);
    }
    // The speed line over the bars.
    QPainterPath trend;
    trend.moveTo(40, 150);
    trend.cubicTo(110, 128, 170, 84, 222, 40);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 220), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(trend);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(222, 40), 11, 11);
    return image;
}

// Faint slanted lines that suggest speed.
void SpeedLines(QPainter& p, const QRectF& area, int count, int alpha)
{
    p.save();
    p.setClipRect(area);
    for (int i = 0; i < count; ++i) {
        const qreal x = area.left() + i * area.width() / count;
        p.setPen(QPen(QColor(255, 255, 255, alpha - (i % 3) * alpha / 4), 1 + i % 2));
        p.drawLine(QPointF(x, area.bottom()), QPointF(x + area.height() * 1.4, area.top()));
    }
    p.restore();
}

QImage TopBanner()
{
    QImage image = Canvas(758, 86);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient back(0, 0, 758, 0);
    back.setColorAt(0, Navy);
    back.setColorAt(1, DeepBlue);
    p.fillRect(image.rect(), back);
    SpeedLines(p, QRectF(300, 0, 458, 86), 26, 18);

    p.drawImage(QRectF(18, 15, 56, 56), Icon(256));

    p.setPen(Qt::white);
    p.setFont(SansFont(34, true));
    p.drawText(QPointF(88, 48), QStringLiteral("Tachyra"));
    p.setPen(QColor(0x9f, 0xc9, 0xf0));
    p.setFont(SansFont(13, false));
    p.drawText(QPointF(90, 68), QStringLiteral("x264 video encoding benchmark  \u00b7  1080p50"));

    // A bar chart that rises to the right, into the part the window cuts off.
    const qreal base = 74;
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(420, base + 0.5), QPointF(758, base + 0.5));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        const qreal x = 428 + i * 21;
        const qreal h = 10 + i * 3.2 + ((i * 7) % 5) * 2.5;
        QColor colour = i == 10 ? BarPink : BarBlue;
        colour.setAlpha(i == 10 ? 255 : 110 + i * 9);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(x, base - h, 14, h), 2, 2);
    }
    return image;
}

QImage BottomBanner()
{
    QImage image = Canvas(758, 86);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient back(0, 0, 0, 86);
    back.setColorAt(0, QColor(0xf6, 0xf9, 0xfc));
    back.setColorAt(1, QColor(0xe4, 0xec, 0xf5));
    p.fillRect(image.rect(), back);

    QLinearGradient accent(0, 0, 758, 0);
    accent.setColorAt(0, BarBlue);
    accent.setColorAt(0.7, BarBlue);
    accent.setColorAt(1, BarPink);
    p.fillRect(QRectF(0, 0, 758, 3), accent);

    // Small bars at the left, then a line of what the test does; the right
    // side stays plain for the buttons that lie over it.
    p.setPen(Qt::NoPen);
    const qreal heights[] = {6, 10, 14, 19};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 3 ? BarPink : BarBlue);
        p.drawRoundedRect(QRectF(16 + i * 7, 38 - heights[i], 5, heights[i]), 1, 1);
    }
    p.setPen(SoftText);
    p.setFont(SansFont(11, false));
    p.drawText(QPointF(52, 37),
               QStringLiteral("x264 at default settings  \u00b7  1080p50 test clip  \u00b7  highest priority"));
    return image;
}

QImage DiscussPicture()
{
    QImage image = Canvas(610, 68, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF panel(0.5, 0.5, 609, 67);
    QLinearGradient back(0, 0, 0, 68);
    back.setColorAt(0, QColor(0xf7, 0xfa, 0xfd));
    back.setColorAt(1, QColor(0xea, 0xf1, 0xf8));
    p.setPen(QPen(QColor(0xd2, 0xdf, 0xec), 1));
    p.setBrush(back);
    p.drawRoundedRect(panel, 9, 9);

    // Two speech bubbles.
    auto bubble = [&p](const QRectF& body, const QColor& colour, bool tailLeft) {
        QPainterPath path;
        path.addRoundedRect(body, 7, 7);
        QPainterPath tail;
        const qreal x = tailLeft ? body.left() + 9 : body.right() - 9;
        const qreal dx = tailLeft ? -3 : 3;
        tail.moveTo(x - 5, body.bottom() - 1);
        tail.lineTo(x + dx, body.bottom() + 8);
        tail.lineTo(x + 5, body.bottom() - 1);
        tail.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path.united(tail));
    };
    bubble(QRectF(18, 12, 36, 26), BarBlue, true);
    bubble(QRectF(34, 24, 34, 24), BarPink, false);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(43 + i * 8, 36), 2.2, 2.2);

    p.setPen(DeepBlue);
    p.setFont(SansFont(19, true));
    p.drawText(QPointF(86, 31), QStringLiteral("Discuss results"));
    p.setPen(SoftText);
    p.setFont(SansFont(12, false));
    p.drawText(QPointF(87, 50), QStringLiteral("Compare your machine with others and share your report in the forum"));

    // The way in, on the right.
    const QRectF pill(532, 21, 62, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(BarBlue);
    p.drawRoundedRect(pill, 13, 13);
    p.setPen(Qt::white);
    p.setFont(SansFont(12, true));
    p.drawText(pill, Qt::AlignCenter, QStringLiteral("Open \u203a"));
    return image;
}

QImage SplashPicture()
{
    QImage image = Canvas(256, 256, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A soft glow behind the mark; the top and bottom bands stay white for
    // the version line and the "please wait" line drawn over them.
    QRadialGradient glow(QPointF(128, 112), 110);
    glow.setColorAt(0, QColor(0x53, 0xbb, 0xff, 60));
    glow.setColorAt(1, QColor(0x53, 0xbb, 0xff, 0));
    p.fillRect(QRectF(0, 26, 256, 196), glow);

    p.drawImage(QRectF(58, 34, 140, 140), Icon(512));
    p.setPen(Navy);
    p.setFont(SansFont(24, true));
    p.drawText(QRectF(0, 180, 256, 32), Qt::AlignCenter, QStringLiteral("Tachyra"));
    p.setPen(SoftText);
    p.setFont(SansFont(10, false));
    p.drawText(QRectF(0, 208, 256, 16), Qt::AlignCenter, QStringLiteral("x264 encoding benchmark"));
    return image;
}

bool Save(const QImage& image, const QDir& folder, const char* name)
{
    const QString path = folder.filePath(QLatin1String(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-art OUTPUT-FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool ok = Save(TopBanner(), folder, "banner-top.png") && Save(BottomBanner(), folder, "banner-bottom.png") &&
                    Save(DiscussPicture(), folder, "discuss.png") && Save(SplashPicture(), folder, "splash.png") &&
                    Save(Icon(256), folder, "tachyra.png");
    return ok ? 0 : 1;
}
