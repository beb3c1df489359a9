#include "publish/NameOrder.h"

namespace tachyra::server {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Alnum(char c) { return Digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c & 0x80) != 0; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A number at `at`: its whole part without leading zeros, and its decimals
// when a "." and a digit follow.
struct Number {
    std::string_view whole;
    std::string_view decimals;
};

Number ReadNumber(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && Digit(text[at]))
        ++at;
    Number number{text.substr(start, at - start), {}};
    while (number.whole.size() > 1 && number.whole.front() == '0')
        number.whole.remove_prefix(1);
    if (at + 1 < text.size() && text[at] == '.' && Digit(text[at + 1])) {
        const std::size_t from = ++at;
        while (at < text.size() && Digit(text[at]))
            ++at;
        number.decimals = text.substr(from, at - from);
    }
    return number;
}

// <0, 0, >0 as `a` is below, equal to, above `b`.
int Compare(const Number& a, const Number& b)
{
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int whole = a.whole.compare(b.whole))
        return whole;
    // Decimals digit by digit, the shorter with zeros after it.
    for (std::size_t i = 0; i < std::max(a.decimals.size(), b.decimals.size()); ++i) {
        const char x = i < a.decimals.size() ? a.decimals[i] : '0';
        const char y = i < b.decimals.size() ? b.decimals[i] : '0';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (Digit(a[i]) && Digit(b[j])) {
            const int order = Compare(ReadNumber(a, i), ReadNumber(b, j));
            if (order != 0)
                return order < 0;
            continue;
        }
        const char x = Lower(a[i]), y = Lower(b[j]);
        if (x != y) {
            // A number before letters and marks, as in a list of names.
            if (Digit(x) != Digit(y))
                return Digit(x);
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return a < b;
}

std::vector<std::string> SearchTerms(std::string_view search)
{
    std::vector<std::string> terms;
    std::string term;
    bool quoted = false;
    const auto end = [&] {
        while (!term.empty() && term.back() == ' ')
            term.pop_back();
        if (!term.empty())
            terms.push_back(term);
        term.clear();
    };
    for (const char c : search) {
        if (c == '"') {
            end();
            quoted = !quoted;
        } else if (c == ' ' || c == '\t') {
            if (!quoted)
                end();
            else if (!term.empty() && term.back() != ' ')
                term += ' ';
        } else {
            term += Lower(c);
        }
    }
    end();
    return terms;
}

bool MatchesTerms(std::string_view lowerName, const std::vector<std::string>& terms)
{
    for (const std::string& term : terms) {
        bool found = false;
        for (std::size_t at = lowerName.find(term); at != std::string_view::npos; at = lowerName.find(term, at + 1)) {
            // A term that starts with a mark ("-1260p") matches where it
            // stands; the decimals of a number ("2.5") start no word.
            const bool decimals = at >= 2 && lowerName[at - 1] == '.' && Digit(lowerName[at - 2]);
            if (at == 0 || (!Alnum(lowerName[at - 1]) && !decimals) || !Alnum(term.front())) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace tachyra::server
