#pragma once
// 8-bit text operations with 1-based positions and clamped ranges.
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// 1-based position of the first occurrence of pattern in text, byte for byte;
// 0 when it does not occur or when either is empty.
std::size_t Pos(std::string_view pattern, std::string_view text);

// `count` characters from 1-based position p: p below 1 counts as 1; p beyond
// the end or count <= 0 gives ""; a count past the end stops at the end.
std::string Copy(std::string_view text, long long p, long long count);
// Characters from p to the end.
std::string CopyFrom(std::string_view text, long long p);

// Case-insensitive replacement (ANSI code page rules), left to right, no rescan
// of what was inserted; surrounding characters keep their original case.
std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern, std::string_view replacement);

// An input as a message quotes it: whole up to 100 characters, else its first
// 100 followed by "..." to show that it was cut. A message box with megabytes
// of text in it takes minutes to show.
std::string QuotedExcerpt(std::string_view text);

// Whether a character is one that no quoted text may show as it is: a
// control character (C0, DEL, C1; U+009B alone starts an escape sequence on
// many terminals), a mark or control of the writing direction (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which can turn "live"
// into "evil" on the screen, or an invisible format character (zero-width
// spaces and joiners, the soft hyphen, word joiners, the byte order mark,
// fillers and tags that show nothing), which hides what the text holds.
bool IsControlOrInvisible(char32_t point);

// `text` fit for a terminal: a backslash, each character of
// IsControlOrInvisible and each byte that is not part of UTF-8 become "\\"
// and "\xNN" (one for each of its bytes), so that no escape sequence in a
// file name can rewrite what the terminal shows, nor a direction mark turn
// it around. Other text stays as it is.
std::string EscapedForTerminal(std::string_view text);

// A command-line argument as an error message quotes it: between single
// quotes, escaped as EscapedForTerminal escapes it, so that escape sequences
// in it are shown, not sent to the terminal.
std::string QuotedArgument(std::string_view argument);

// A value as a sentence may quote it, for a window or a terminal: each
// character of IsControlOrInvisible, written in UTF-8 or as a byte of C0, DEL
// or C1 (0x80 to 0x9F, which a terminal of an 8-bit character set reads as
// C1) becomes "?". Other bytes stay as they are, 8-bit text too. Past `most`
// bytes the text is cut, never inside a UTF-8 character, and "..." follows.
// Text that comes from a results server goes through here before it is shown.
std::string WithoutControls(std::string_view text, std::size_t most = std::string_view::npos);

// Upper/lower case by the ANSI code page (Windows-1252) rules.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

// `text` for HTML: "&", "<" and ">" as character references, and '"' and "'"
// too unless they are kept (text that only ever stands between tags).
enum class HtmlQuotes { Escaped, Kept };
std::string EscapeForHtml(std::string_view text, HtmlQuotes quotes = HtmlQuotes::Escaped);

// `text` without the characters of `blanks` at its two ends (spaces and tabs
// unless told), or at its end only.
std::string_view Trimmed(std::string_view text, std::string_view blanks = " \t");
std::string_view TrimmedEnd(std::string_view text, std::string_view blanks = " \t");

// The pieces of `text` between the separators, empty ones included: "a::b"
// gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string> SplitAt(std::string_view text, char separator);

} // namespace tachyra
