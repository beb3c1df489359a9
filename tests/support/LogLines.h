#pragma once
// The lines of a log view as tests compare them.
#include "ui/LogView.h"

#include <QByteArray>
#include <QList>

namespace tachyra::test {

// `text` split at its CR LF line breaks; a last line without one counts too.
QList<QByteArray> SplitAtBreaks(const QByteArray& text);

// The log view's text split at its line breaks.
QList<QByteArray> HardLines(const LogView& memo);

// The log view's display lines, as it shows them.
QList<QByteArray> DisplayLines(const LogView& memo);

} // namespace tachyra::test
