#pragma once
#include "ui/LogView.h"

#include <string_view>

namespace tachyra {

// A line holding "%", "frames", "fps", "kb/s" and "eta".
bool IsProgressLine(std::string_view line);

// Applies one piece of encoder output to the log view by the first rule that
// holds: last line a progress line -> replace it; last line holds "indexing"
// -> replace it; piece holds "encoded" -> add it and a line " "; else add it.
void FoldPiece(LogView& memo, std::string_view piece);

} // namespace tachyra
