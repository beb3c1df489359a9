// Saves the whole screen of the current X display to a PNG, to look at the
// program as a user sees it under a virtual display:
//   Xvfb :99 -screen 0 1280x1024x24 &
//   DISPLAY=:99 ./stage/tachyra &
//   DISPLAY=:99 ./screenshot out.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot OUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screenshot: cannot grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
