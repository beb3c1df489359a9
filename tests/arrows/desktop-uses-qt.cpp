// Must not compile: the windows' logic needs no toolkit.
#include <QWidget>
