#pragma once
// The program's 8-bit text as the window shows it. Whatever a text holds (a
// results server's table row or answer, an error that quotes a file), no
// control character, direction mark or invisible character of
// IsControlOrInvisible (common/Text.h) reaches a widget: each becomes "?".
#include <QString>

#include <string_view>

namespace tachyra {

// How line breaks and tabs fare: a one-line widget shows none; a message box,
// a tool tip and a document keep them.
enum class LineBreaks { Replaced, Kept };

// `text` decoded as the locale's 8-bit text, each such character "?".
QString ShownText(std::string_view text, LineBreaks breaks = LineBreaks::Kept);

// The same for a text already decoded.
QString ShownText(const QString& text, LineBreaks breaks = LineBreaks::Kept);

} // namespace tachyra
