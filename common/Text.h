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

// `text` fit for a terminal: a backslash, each control character (C0, DEL,
// and C1 written in UTF-8) and each byte that is not part of UTF-8 become
// "\\" and "\xNN", so that no escape sequence in a file name can rewrite what
// the terminal shows. Other text stays as it is.
std::string EscapedForTerminal(std::string_view text);

// A value as a sentence may quote it: each control character (C0 and DEL)
// becomes "?", and past `most` bytes the text is cut and "..." follows.
std::string WithoutControls(std::string_view text, std::size_t most = std::string_view::npos);

// Upper/lower case by the ANSI code page (Windows-1252) rules.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

// The pieces of `text` between the separators, empty ones included: "a::b"
// gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string> SplitAt(std::string_view text, char separator);

} // namespace tachyra
