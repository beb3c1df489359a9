#pragma once
// The splash window: a picture and two texts (desktop/Splash.h), shown while
// the machine is probed.
#include <QLabel>
#include <QWidget>

namespace tachyra {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Shows itself at once, centred on the screen.
    explicit TForm2(QWidget* parent = nullptr);

    QLabel Image1;
    QLabel Label1;
    QLabel Label2;
};

} // namespace tachyra
