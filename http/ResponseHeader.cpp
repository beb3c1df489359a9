/*
 * Builds an answer's header by appending text straight to the caller's string, with no stream or
 * format call in between. The order of the appends is the order on the wire, so a new line has to
 * go in before the blank one at the end.
 */
#include "http/ResponseHeader.h"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace tachyra::server {

namespace {

void AppendNumber(std::string& out, std::size_t number)
{
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room and its
    // error code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

void AppendLine(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

} // namespace

void WriteResponseHeader(std::string& out, unsigned version, const Reply& reply, std::size_t bodySize, bool keepAlive)
{
    namespace http = boost::beast::http;
    out.clear();
    out += "HTTP/";
    // The tens digit is the major version and the units digit the minor: 11 gives "1.1", 10 gives
    // "1.0".
    out += static_cast<char>('0' + version / 10 % 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
    out += ' ';
    AppendNumber(out, reply.status);
    out += ' ';
    const auto reason = http::obsolete_reason(http::int_to_status(reply.status));
    out.append(reason.data(), reason.size());
    out += "\r\nServer: tachyra-server\r\nX-Content-Type-Options: nosniff\r\n";
    if (!reply.contentType.empty())
        AppendLine(out, "Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers)
        AppendLine(out, name, value);
    // A 304 has no body, and a length on it would be read as that of the full content.
    if (reply.status != 304) {
        out += "Content-Length: ";
        AppendNumber(out, bodySize);
        out += "\r\n";
    }
    // HTTP/1.1 keeps a connection unless told, HTTP/1.0 closes it unless told.
    if (version >= 11 && !keepAlive)
        out += "Connection: close\r\n";
    else if (version < 11 && keepAlive)
        out += "Connection: keep-alive\r\n";
    // The empty line ends the header; the body's bytes must follow directly.
    out += "\r\n";
}

} // namespace tachyra::server
