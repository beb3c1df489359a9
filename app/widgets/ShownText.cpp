/*
 * Walks decoded text one code point at a time and copies it, with "?" for each character it must
 * not show; the 8-bit overload decodes first and then takes the same path.
 */
#include "app/widgets/ShownText.h"

#include "common/Text.h"

namespace tachyra {

QString ShownText(const QString& text, LineBreaks breaks)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        qsizetype units = 1;
        // A pair is judged as one character and gives one "?"; an unpaired surrogate is tested by
        // its own value.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const bool lineBreak = point == '\n' || point == '\r' || point == '\t';
        if (IsControlOrInvisible(point) && !(lineBreak && breaks == LineBreaks::Kept))
            shown += QLatin1Char('?');
        else
            shown += QStringView(text).mid(i, units);
        i += units - 1;
    }
    return shown;
}

QString ShownText(std::string_view text, LineBreaks breaks)
{
    return ShownText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())), breaks);
}

} // namespace tachyra
