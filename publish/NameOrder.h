#pragma once
// How the site orders names and finds them: numbers in a name by their value
// ("3.7GHz" before "3.69GHz" is wrong, "2 x" before "13th" right), letters in
// any case; and a search of words, each matching the start of a word of the
// name (so "9" finds "Ryzen 9" and not "4.69GHz"), or of a quoted phrase
// matching as a whole from the start of a word.
#include <string>
#include <string_view>
#include <vector>

namespace tachyra::server {

// Whether `a` comes before `b`: runs of digits as numbers (a run after "."
// that follows digits as the decimals of that number), other bytes with
// ASCII letters in lower case; names equal so, by their bytes.
bool NaturalLess(std::string_view a, std::string_view b);

// The search's terms, in lower case: each word, and each quoted phrase with
// its blanks made single; an unclosed quote runs to the end.
std::vector<std::string> SearchTerms(std::string_view search);

// Whether every term starts a word of `lowerName` (a name in lower case): at
// its start or after a byte that is no letter or digit (the point of a
// number's decimals starts none).
bool MatchesTerms(std::string_view lowerName, const std::vector<std::string>& terms);

} // namespace tachyra::server
