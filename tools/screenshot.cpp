// Saves the whole screen of the current X display to a PNG, to look at the
// program as a user sees it under a virtual display:
//   Xvfb :99 -screen 0 1280x1024x24 &
//   DISPLAY=:99 ./stage/tachyra &
//   DISPLAY=:99 ./screenshot out.png [X Y WIDTH HEIGHT]
// With a rectangle, only that part of the screen is saved.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: screenshot OUT.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    int x = 0, y = 0, width = -1, height = -1;
    if (argc == 6) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
    }
    if (!screen || !screen->grabWindow(0, x, y, width, height).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screenshot: cannot grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
