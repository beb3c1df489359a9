#include "bench/FoldPiece.h"

#include <string>

namespace tachyra {

namespace {

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

} // namespace

bool IsProgressLine(std::string_view line)
{
    return Contains(line, "%") && Contains(line, "frames") && Contains(line, "fps") && Contains(line, "kb/s") &&
           Contains(line, "eta");
}

void FoldPiece(LogView& memo, std::string_view piece)
{
    // The first two rules look at the last line, not at the piece: whatever
    // follows a progress update or an "indexing" line takes its place.
    const int count = memo.count();
    if (count > 0) {
        const std::string last = memo.line(count - 1);
        if (IsProgressLine(last) || Contains(last, "indexing")) {
            memo.setLine(count - 1, piece);
            return;
        }
    }
    memo.add(piece);
    if (Contains(piece, "encoded"))
        memo.add(" ");
}

} // namespace tachyra
