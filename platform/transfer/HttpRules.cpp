#include "platform/transfer/HttpRules.h"

#include "common/Text.h"

#include <cctype>

namespace tachyra {

namespace {

// A header's value without its blanks, and without the line break at its end.
std::string_view TrimmedValue(std::string_view text) { return Trimmed(TrimmedEnd(text, " \t\r\n")); }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool IsIdentityEncoding(std::string_view contentEncoding)
{
    const std::string_view value = TrimmedValue(contentEncoding);
    return value.empty() || EqualNoCase(value, "identity");
}

bool IsHtmlContentType(std::string_view contentType)
{
    return EqualNoCase(TrimmedValue(contentType.substr(0, contentType.find(';'))), "text/html");
}

bool SameHost(std::string_view a, std::string_view b) { return !a.empty() && EqualNoCase(a, b); }

namespace {

// The host and port of an address: what lies between "://" and the path,
// without the user part; the port by the scheme when none is given.
struct HostAndPort {
    std::string host;
    std::string port;
};

HostAndPort HostAndPortOf(std::string_view url)
{
    HostAndPort where;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return where;
    const bool secure = EqualNoCase(url.substr(0, schemeEnd), "https");
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::size_t colon = authority.rfind(':');
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        colon = close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':'
                    ? close + 1
                    : std::string_view::npos;
    }
    where.host = std::string(authority.substr(0, colon));
    where.port = colon != std::string_view::npos ? std::string(authority.substr(colon + 1)) : (secure ? "443" : "80");
    return where;
}

// Fit for one line on a terminal: no control characters, and not too long.
std::string OneLine(std::string_view text)
{
    constexpr std::size_t Most = 300;
    std::string line;
    for (const char c : text.substr(0, Most)) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    if (text.size() > Most)
        line += "...";
    return line;
}

} // namespace

std::string TransferFailureText(const TransferFailure& failure, std::string_view url, long seconds, std::uint64_t maxBytes)
{
    const HostAndPort where = HostAndPortOf(url);
    const std::string host = OneLine(where.host);
    const std::string at = host + " port " + OneLine(where.port);
    std::string text;
    switch (failure.fault) {
    case TransferFault::BadAddress:
        text = "the address is no http:// or https:// address: check it";
        break;
    case TransferFault::Resolve:
        text = "the host name \"" + host + "\" was not found: check the address and this machine's name service (DNS)";
        break;
    case TransferFault::Connect:
        text = "no connection could be made to " + at +
               ": check that the server runs there, that the port is "
               "the right one and that no firewall is in the way";
        break;
    case TransferFault::TimedOut:
        text = "no whole answer came from " + at + " within " + std::to_string(seconds) +
               (seconds == 1 ? " second" : " seconds") +
               ": check the "
               "address, and that the server and the network are up";
        break;
    case TransferFault::SecureChannel:
        text = "no secure (https) connection could be set up with " + at +
               ": if the server there speaks plain "
               "HTTP, the address begins with http:// instead; else check the server's TLS set-up";
        break;
    case TransferFault::Certificate:
        text = "the certificate of " + host +
               " was not accepted: check that the address names the server as "
               "its certificate does, and the certificate itself (its issuer, its dates)";
        break;
    case TransferFault::Broken:
        text = "the connection to " + at +
               " closed before a whole answer came: check that the address is the "
               "server's (an https server on an http:// address does this, for one)";
        break;
    case TransferFault::TooLarge:
        text = "the answer from " + at + " is larger than " + std::to_string(maxBytes) +
               " bytes: check that the "
               "address is the server's";
        break;
    case TransferFault::Setup:
        text = "the request could not be set up on this machine";
        break;
    case TransferFault::Other:
        text = "the exchange with " + at + " failed";
        break;
    }
    if (!failure.libraryText.empty())
        text += " (" + OneLine(failure.libraryText) + ")";
    return text;
}

} // namespace tachyra
