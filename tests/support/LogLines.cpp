/*
 * Turns a log view into lists of byte lines, either cut at the text's CR LF breaks or taken line
 * by line from the view.
 */
#include "support/LogLines.h"

namespace tachyra::test {

QList<QByteArray> SplitAtBreaks(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf("\r\n", start);
        if (end < 0)
            end = text.size();
        lines << text.mid(start, end - start);
        // Without a further break this passes the end and stops the loop. "a\r\nb\r\n" gives two
        // lines, not an empty third.
        start = end + 2;
    }
    return lines;
}

QList<QByteArray> HardLines(const LogView& memo) { return SplitAtBreaks(QByteArray::fromStdString(memo.text())); }

QList<QByteArray> DisplayLines(const LogView& memo)
{
    QList<QByteArray> lines;
    for (int i = 0; i < memo.count(); ++i)
        lines << QByteArray::fromStdString(memo.line(i));
    return lines;
}

} // namespace tachyra::test
