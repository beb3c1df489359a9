/*
 * Searches, cuts, changes case, splits, trims and escapes text held as bytes, without state kept
 * between calls. Positions are 1-based at the interface and 0-based inside, with ClampRange as the
 * bridge for Copy and CopyFrom. The case functions map one byte to one byte, and ReplaceAllNoCase
 * depends on that to carry offsets from the upper-case copy to the original. WithoutControls and
 * EscapedForTerminal walk the text alike: Utf8Sequence tells characters from stray bytes,
 * IsControlOrInvisible judges the characters, and the two differ in what they write instead.
 */
#include "common/Text.h"

namespace tachyra {

namespace {

// Start index (0-based) and length of the clamped range, or length 0.
struct Range {
    std::size_t start = 0;
    std::size_t length = 0;
};

// For size 5, p 4 and count 10 the result is start 3, length 2. A p below 1 is raised without
// shortening count: p -3 with count 2 still gives the first two characters.
Range ClampRange(std::size_t size, long long p, long long count)
{
    if (p < 1)
        p = 1;
    // p is at least 1 here, so the cast to unsigned keeps its value. An empty text ends here too,
    // and start 0 with length 0 is a valid substr of it.
    if (count <= 0 || static_cast<unsigned long long>(p) > size)
        return {};
    const std::size_t start = static_cast<std::size_t>(p - 1);
    const std::size_t left = size - start;
    // count is compared with what is left rather than added to start, so a huge count cannot
    // overflow; it is narrowed only once known to be the smaller.
    const std::size_t length = static_cast<unsigned long long>(count) < left ? static_cast<std::size_t>(count) : left;
    return {start, length};
}

// Replaces the occurrences of `pattern` found in `searched` (same length as
// `text`), taking everything else from `text`.
std::string ReplaceFound(std::string_view text, std::string_view searched, std::string_view pattern,
                         std::string_view replacement)
{
    // find would report an empty pattern again and again at the same place, and the loop would not
    // end.
    if (pattern.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = searched.find(pattern, from);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(from, at - from));
        out.append(replacement);
        // Moves past the match in the source, so the replacement is not searched and matches do
        // not overlap: "aaa" with "aa" replaced by "X" gives "Xa".
        from = at + pattern.size();
    }
    out.append(text.substr(from));
    return out;
}

} // namespace

std::size_t Pos(std::string_view pattern, std::string_view text)
{
    if (pattern.empty() || text.empty())
        return 0;
    const std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string Copy(std::string_view text, long long p, long long count)
{
    const Range range = ClampRange(text.size(), p, count);
    return std::string(text.substr(range.start, range.length));
}

std::string CopyFrom(std::string_view text, long long p)
{
    // One more than the size stays above 0 even for an empty text and reaches the end from any
    // valid p; ClampRange cuts the excess.
    return Copy(text, p, static_cast<long long>(text.size()) + 1);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern, std::string_view replacement)
{
    const std::string upperText = AnsiUpperCase(text);
    const std::string upperPattern = AnsiUpperCase(pattern);
    return ReplaceFound(text, upperText, upperPattern, replacement);
}

char AnsiUpperChar(char c)
{
    // char may be signed, and then bytes from 0x80 up would be negative and miss the ranges below.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 0x20);
    // In this range upper and lower case lie 0x20 apart. 0xF7 is the division sign and has no
    // case; 0xFF has its capital elsewhere, at 0x9F, and is handled with the other exceptions.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 0x20);
    switch (b) {
    case 0x9A:
        return static_cast<char>(0x8A); // s caron
    case 0x9C:
        return static_cast<char>(0x8C); // oe
    case 0x9E:
        return static_cast<char>(0x8E); // z caron
    case 0xFF:
        return static_cast<char>(0x9F); // y diaeresis
    default:
        return c;
    }
}

char AnsiLowerChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z')
        return static_cast<char>(b + 0x20);
    // The mirror of AnsiUpperChar; 0xD7 is the multiplication sign and stays as it is.
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return static_cast<char>(b + 0x20);
    switch (b) {
    case 0x8A:
        return static_cast<char>(0x9A);
    case 0x8C:
        return static_cast<char>(0x9C);
    case 0x8E:
        return static_cast<char>(0x9E);
    case 0x9F:
        return static_cast<char>(0xFF);
    default:
        return c;
    }
}

std::string AnsiUpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AnsiUpperChar(c);
    return out;
}

std::string AnsiLowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AnsiLowerChar(c);
    return out;
}

std::string QuotedExcerpt(std::string_view text)
{
    // The limit does not count the dots: a text of 101 bytes comes out as 103.
    constexpr std::size_t Longest = 100;
    if (text.size() <= Longest)
        return std::string(text);
    return std::string(text.substr(0, Longest)) + "...";
}

std::vector<std::string> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        // After a separator at the very end, start equals the size; find then fails and substr
        // gives the last, empty piece, so "a:" yields "a" and "".
        start = end + 1;
    }
}

namespace {

// The length of the UTF-8 sequence at `at` and its code point; 0 when the
// bytes there are no valid sequence.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // at must be below the size of the text, since the lead byte is read before the length is
    // checked.
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E2 80 8B the point goes from 0x2 to 0x80 to 0x200B.
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // The least point that needs each length. C0 AF would decode to 0x2F, which fits in one byte,
    // so it is refused as overlong. point has been written by then, so callers must look at the
    // returned length first.
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool IsControlOrInvisible(char32_t point)
{
    if (point < 0x20 || (point >= 0x7F && point < 0xA0))
        return true;
    // Ends the common case early: nothing from 0xA0 to 0xAC is listed below, and printable ASCII
    // leaves here as well.
    if (point < 0xAD)
        return false;
    switch (point) {
    case 0x00AD: // soft hyphen
    case 0x034F: // combining grapheme joiner
    case 0x061C: // Arabic letter mark
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x17B4: // Khmer vowel inherent AQ
    case 0x17B5: // Khmer vowel inherent AA
    case 0x3164: // Hangul filler
    case 0xFEFF: // zero-width no-break space, the byte order mark
    case 0xFFA0: // halfwidth Hangul filler
        return true;
    default:
        break;
    }
    return (point >= 0x180B && point <= 0x180F)       // Mongolian variation selectors, vowel separator
           || (point >= 0x200B && point <= 0x200F)    // zero-width space, non-joiner, joiner; LRM, RLM
           || (point >= 0x2028 && point <= 0x202E)    // line and paragraph separators; embeddings, overrides
           || (point >= 0x2060 && point <= 0x206F)    // word joiner, invisible operators, isolates, deprecated controls
           || (point >= 0xFFF9 && point <= 0xFFFB)    // interlinear annotation
           || (point >= 0x1D173 && point <= 0x1D17A)  // musical format controls
           || (point >= 0xE0000 && point <= 0xE0FFF); // tags, variation selectors supplement
}

std::string WithoutControls(std::string_view text, std::size_t most)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t point = 0;
        const std::size_t length = Utf8Sequence(text, at, point);
        const std::size_t bytes = length > 0 ? length : 1;
        // most counts bytes of the input, not of the output. A character that would cross the
        // limit is left out whole: with most 4, "abc" and a two-byte character give "abc...".
        if (most != std::string_view::npos && at + bytes > most)
            break;
        const auto byte = static_cast<unsigned char>(text[at]);
        // A byte without a valid sequence is at least 0x80, so this replaces 0x80 to 0x9F and
        // keeps the rest as 8-bit text. A control of several bytes becomes a single "?".
        if (length > 0 ? IsControlOrInvisible(point) : byte < 0xA0)
            out += '?';
        else
            out.append(text.substr(at, bytes));
        at += bytes;
    }
    // Only the break leaves bytes over, so a text of exactly most bytes gets no dots.
    if (at < text.size())
        out += "...";
    return out;
}

std::string EscapedForTerminal(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = 0;
        const std::size_t length = Utf8Sequence(text, at, point);
        // Doubling the backslash keeps a literal "\x1B" in the text distinct from an escaped byte
        // 0x1B.
        if (length > 0 && point == '\\') {
            out += "\\\\";
        } else if (length > 0 && !IsControlOrInvisible(point)) {
            out.append(text.substr(at, length));
        } else {
            // One byte at a time: a control character, or a byte of no valid sequence.
            const std::size_t bytes = length > 0 ? length : 1;
            // U+200B comes out as "\xE2\x80\x8B", and a stray byte as a single "\xNN".
            for (std::size_t i = 0; i < bytes; ++i) {
                const auto value = static_cast<unsigned char>(text[at + i]);
                out += "\\x";
                out += Hex[value >> 4];
                out += Hex[value & 0xF];
            }
            // Steps on here and skips the step at the foot of the loop, which would add the length
            // of a control character a second time and lose what follows it.
            at += bytes;
            continue;
        }
        at += length;
    }
    return out;
}

std::string QuotedArgument(std::string_view argument) { return "'" + EscapedForTerminal(argument) + "'"; }

// The result is a view into text, not a copy, so it is valid only as long as the characters behind
// text are. A text of blanks alone gives an empty view at its end.
std::string_view Trimmed(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return text.substr(text.size());
    return TrimmedEnd(text.substr(first), blanks);
}

std::string_view TrimmedEnd(std::string_view text, std::string_view blanks)
{
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string EscapeForHtml(std::string_view text, HtmlQuotes quotes)
{
    const bool keepQuotes = quotes == HtmlQuotes::Kept;
    std::string escaped;
    escaped.reserve(text.size());
    // The input is read once and the output is not read again, so the "&" of an inserted reference
    // is not escaped in turn.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += keepQuotes ? "\"" : "&quot;";
            break;
        case '\'':
            escaped += keepQuotes ? "'" : "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace tachyra
