/*
 * Keeps a text as hard lines, split at CR LF, and beside them display lines, each a slice of one
 * hard line wrapped at WrapWidth. setLine and insert take a display line's index, rebuild the hard
 * line behind it and hand the result to replaceHardLines, which wraps only the new lines; setText
 * wraps everything again. Edits that can leave an empty last line call settleEnd before notify.
 * The display lines must stay in the order of their hard lines, since firstDisplayLineOf finds
 * them by bisection.
 */
#include "report/WrappedText.h"

#include "common/TextFile.h"

#include <algorithm>
#include <utility>

namespace tachyra {

namespace {

constexpr std::string_view LineBreak = "\r\n";

// Splits at CR LF only; n breaks give n + 1 pieces (the last may be empty).
std::vector<std::string> SplitAtBreaks(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(LineBreak, start);
        if (at == std::string_view::npos)
            break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + LineBreak.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// Every lone CR and every lone LF becomes CR LF; CR LF stays as it is.
std::string WithBreaksMadeWhole(std::string_view bytes)
{
    std::string text;
    // The extra thirty-second is room for lone breaks, which grow by one byte each.
    text.reserve(bytes.size() + bytes.size() / 32);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            text += LineBreak;
            // Takes the LF along with its CR, or a CR LF would become two breaks.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            text += LineBreak;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

// Gives offset and length of each part; together they cover the line without gaps. At width 5, "ab
// cd efgh" gives (0,3), (3,3) and (6,4).
std::vector<std::pair<std::size_t, std::size_t>> WrapLine(std::string_view line, int width)
{
    // A width of 0 would never move pos forward, and the loop would not end.
    const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t pos = 0;
    while (line.size() - pos > w) {
        const std::size_t blank = line.substr(pos, w).find_last_of(' ');
        std::size_t end;
        if (blank == std::string_view::npos) {
            // A word longer than the width is cut at exactly w bytes.
            end = pos + w;
        } else {
            // The run of blanks at the break stays at the end of this line.
            end = pos + blank + 1;
            // These blanks may make a part longer than the width.
            while (end < line.size() && line[end] == ' ')
                ++end;
        }
        parts.emplace_back(pos, end - pos);
        pos = end;
    }
    // Blanks hanging at the end make no empty line of their own; an empty
    // line is still one (empty) display line.
    if (pos < line.size() || parts.empty())
        parts.emplace_back(pos, line.size() - pos);
    return parts;
}

int WrappedText::count() const { return static_cast<int>(display_.size()); }

std::string WrappedText::displayLine(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const DisplayLine& d = display_[static_cast<std::size_t>(index)];
    return hardLines_[d.hardLine].substr(d.offset, d.length);
}

std::string WrappedText::line(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const DisplayLine& d = display_[static_cast<std::size_t>(index)];
    // Unlike displayLine, this cuts the text at MaxLineRead. ScanReport reads through it, so the
    // limit also bounds what the verification code covers.
    return hardLines_[d.hardLine].substr(d.offset, std::min(d.length, MaxLineRead));
}

void WrappedText::setLine(int index, std::string_view text)
{
    if (index < 0 || index >= count())
        return;
    const DisplayLine d = display_[static_cast<std::size_t>(index)];
    const std::string& hard = hardLines_[d.hardLine];
    std::string changed;
    changed.reserve(hard.size() - d.length + text.size());
    // Only the slice shown on this display line is replaced; the rest of its hard line stays and
    // is wrapped again with the new text.
    changed.append(hard, 0, d.offset);
    changed.append(text);
    changed.append(hard, d.offset + d.length);
    const int first = replaceHardLines(d.hardLine, 1, SplitAtBreaks(changed));
    settleEnd();
    // The change is reported from the hard line's first display line, which can lie before index,
    // because new text can move the earlier wraps too.
    notify(first);
}

void WrappedText::insert(int index, std::string_view text)
{
    // The index behind the last line, which is also 0 in an empty text, means appending.
    if (index == count()) {
        add(text);
        return;
    }
    if (index < 0 || index > count())
        return;
    const DisplayLine d = display_[static_cast<std::size_t>(index)];
    const std::string& hard = hardLines_[d.hardLine];
    std::string changed;
    changed.reserve(hard.size() + text.size() + LineBreak.size());
    changed.append(hard, 0, d.offset);
    changed.append(text);
    changed.append(LineBreak);
    // On a continuation line the new text joins the part in front of it: inserting "X" at the
    // "def" of "abc def" gives "abc X" and "def".
    changed.append(hard, d.offset);
    const int first = replaceHardLines(d.hardLine, 1, SplitAtBreaks(changed));
    settleEnd();
    notify(first);
}

void WrappedText::add(std::string_view text)
{
    // Empty text or a final CR LF: text + CR LF goes after it. Otherwise
    // CR LF + text, so that adding "" only ends the last line.
    const bool openLast = !hardLines_.empty() && !endsWithBreak_;
    const int first = replaceHardLines(hardLines_.size(), 0, SplitAtBreaks(text));
    // "A" plus "B" stays open at the end, while "A" with a final break plus "B" ends with a break
    // again.
    endsWithBreak_ = !openLast;
    settleEnd();
    // Adding "" to an open last line leaves no new display line, so the index passed on then
    // equals count().
    notify(std::min(first, count()));
}

void WrappedText::clear()
{
    hardLines_.clear();
    endsWithBreak_ = false;
    display_.clear();
    notify(0);
}

std::string WrappedText::text() const
{
    std::size_t size = 0;
    for (const std::string& hard : hardLines_)
        size += hard.size() + LineBreak.size();
    std::string all;
    all.reserve(size);
    for (std::size_t i = 0; i < hardLines_.size(); ++i) {
        if (i > 0)
            all += LineBreak;
        all += hardLines_[i];
    }
    // The final break comes from the flag, so a text given to setText comes back byte for byte.
    if (endsWithBreak_)
        all += LineBreak;
    return all;
}

void WrappedText::setText(std::string_view text)
{
    hardLines_.clear();
    endsWithBreak_ = false;
    // Empty text would split into one empty piece, and the step below would then record a break
    // that the text does not have.
    if (!text.empty()) {
        hardLines_ = SplitAtBreaks(text);
        if (hardLines_.back().empty()) {
            hardLines_.pop_back();
            endsWithBreak_ = true;
        }
    }
    rewrapFrom(0);
    notify(0);
}

void WrappedText::loadFromFile(const std::string& path) { loadText(ReadTextFile(path)); }

void WrappedText::loadText(std::string_view bytes) { setText(WithBreaksMadeWhole(bytes)); }

void WrappedText::rewrapFrom(std::size_t hardLine)
{
    display_.erase(display_.begin() + static_cast<std::ptrdiff_t>(firstDisplayLineOf(hardLine)), display_.end());
    for (std::size_t h = hardLine; h < hardLines_.size(); ++h)
        for (const auto& [offset, length] : WrapLine(hardLines_[h], WrapWidth))
            display_.push_back({h, offset, length});
}

// setLine and insert have a local variable named changed that hides the method, so they reach it
// through here.
void WrappedText::notify(int firstChanged) { changed(firstChanged); }

void WrappedText::changed(int) {}

std::size_t WrappedText::firstDisplayLineOf(std::size_t hardLine) const
{
    // WrapLine gives even an empty hard line one part, so each number is present. A number past
    // the last gives the end of the list, where add appends.
    const auto at = std::lower_bound(display_.begin(), display_.end(), hardLine,
                                     [](const DisplayLine& d, std::size_t h) { return d.hardLine < h; });
    return static_cast<std::size_t>(at - display_.begin());
}

int WrappedText::replaceHardLines(std::size_t first, std::size_t count, std::vector<std::string> lines)
{
    // Both bounds are looked up before any number changes, since the search relies on the old
    // numbering.
    const std::size_t displayBegin = firstDisplayLineOf(first);
    const std::size_t displayEnd = firstDisplayLineOf(first + count);

    std::vector<DisplayLine> wrapped;
    for (std::size_t j = 0; j < lines.size(); ++j)
        for (const auto& [offset, length] : WrapLine(lines[j], WrapWidth))
            wrapped.push_back({first + j, offset, length});

    // The display lines behind the range keep their wrap; only the number of
    // their hard line moves.
    if (lines.size() != count)
        for (std::size_t k = displayEnd; k < display_.size(); ++k)
            display_[k].hardLine = display_[k].hardLine + lines.size() - count;

    const auto dBegin = display_.begin() + static_cast<std::ptrdiff_t>(displayBegin);
    const auto dEnd = display_.begin() + static_cast<std::ptrdiff_t>(displayEnd);
    // With an unchanged number of display lines, the entries are overwritten in place and the tail
    // does not move.
    if (wrapped.size() == displayEnd - displayBegin) {
        std::copy(wrapped.begin(), wrapped.end(), dBegin);
    } else {
        const auto at = display_.erase(dBegin, dEnd);
        display_.insert(at, wrapped.begin(), wrapped.end());
    }

    const auto hBegin = hardLines_.begin() + static_cast<std::ptrdiff_t>(first);
    if (lines.size() == count) {
        // The strings can be moved out now, because their wrap was worked out above and holds
        // offsets only.
        std::move(lines.begin(), lines.end(), hBegin);
    } else {
        const auto at = hardLines_.erase(hBegin, hBegin + static_cast<std::ptrdiff_t>(count));
        hardLines_.insert(at, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
    // Nothing in front of the range changed, so this index still holds after the replacement.
    return static_cast<int>(displayBegin);
}

void WrappedText::settleEnd()
{
    // An empty last hard line without a break after it is the end of a text
    // that ends with CR LF.
    if (endsWithBreak_ || hardLines_.empty() || !hardLines_.back().empty())
        return;
    // Erased before the hard line goes, while its number can still be taken from the size.
    display_.erase(display_.begin() + static_cast<std::ptrdiff_t>(firstDisplayLineOf(hardLines_.size() - 1)),
                   display_.end());
    hardLines_.pop_back();
    // If the empty line was the only one, the text is now empty and has no break to record.
    endsWithBreak_ = !hardLines_.empty();
}

} // namespace tachyra
