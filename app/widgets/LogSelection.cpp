/*
 * Holds a selection as an anchor and a caret; columnsOn clips it to one line, and text() joins
 * those pieces with line breaks.
 */
#include "app/widgets/LogSelection.h"

#include <algorithm>

namespace tachyra {

void LogSelection::selectAll(const std::vector<QString>& lines)
{
    anchor_ = LogPosition{};
    caret_ = lines.empty() ? LogPosition{}
                           : LogPosition{static_cast<int>(lines.size()) - 1, static_cast<int>(lines.back().size())};
}

bool LogSelection::columnsOn(int line, int length, int& from, int& to, bool& goesOn) const
{
    const LogPosition begin = first();
    const LogPosition end = last();
    if (empty() || line < begin.line || line > end.line)
        return false;
    from = line == begin.line ? std::min(begin.column, length) : 0;
    to = line == end.line ? std::min(end.column, length) : length;
    goesOn = line < end.line;
    return from < to || goesOn;
}

QString LogSelection::text(const std::vector<QString>& lines) const
{
    QString selected;
    const LogPosition end = last();
    for (int line = first().line; line <= end.line && line < static_cast<int>(lines.size()); ++line) {
        const QString& drawn = lines[static_cast<std::size_t>(line)];
        int from = 0;
        int to = 0;
        bool goesOn = false;
        if (!columnsOn(line, static_cast<int>(drawn.size()), from, to, goesOn))
            continue;
        selected += drawn.mid(from, to - from);
        if (goesOn)
            selected += QLatin1Char('\n');
    }
    return selected;
}

void LogSelection::linesChanged(int firstChanged)
{
    if (!empty() && last().line >= firstChanged)
        clear();
}

} // namespace tachyra
