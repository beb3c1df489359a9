/*
 * Judges header values and host names by trimming blanks and line ends where a header needs it,
 * then comparing whole texts without regard to case.
 */
#include "platform/HttpRules.h"

#include <cctype>

namespace tachyra {

namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 may have.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool IsIdentityEncoding(std::string_view contentEncoding)
{
    const std::string_view value = Trimmed(contentEncoding);
    return value.empty() || EqualNoCase(value, "identity");
}

bool IsHtmlContentType(std::string_view contentType)
{
    // "Text/HTML; charset=utf-8" is cut to "Text/HTML"; without a semicolon, find gives npos and
    // the whole value is kept.
    return EqualNoCase(Trimmed(contentType.substr(0, contentType.find(';'))), "text/html");
}

bool SameHost(std::string_view a, std::string_view b)
{
    // Two empty names are not the same host.
    return !a.empty() && EqualNoCase(a, b);
}

} // namespace tachyra
