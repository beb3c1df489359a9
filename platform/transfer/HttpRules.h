#pragma once
// What the download takes from an HTTP answer, the same on every system.
#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

// No Content-Encoding header (empty) or "identity": the body is the file
// itself. The download asks for no encoding, so any other is refused.
bool IsIdentityEncoding(std::string_view contentEncoding);

// A Content-Type of text/html (parameters aside, any letter case): a web page,
// such as a server's error page, is never one of the program's files.
bool IsHtmlContentType(std::string_view contentType);

// Host names compared as DNS does, without regard to letter case.
bool SameHost(std::string_view a, std::string_view b);

// Why an exchange with a server failed, as the program tells it.
enum class TransferFault {
    BadAddress,    // no http:// or https:// address
    Resolve,       // the host name was not found
    Connect,       // no connection was made (refused, unreachable)
    TimedOut,      // no whole answer within the time allowed
    SecureChannel, // no https connection could be set up (a plain-HTTP server on that port, for one)
    Certificate,   // the server's certificate was not accepted
    Broken,        // the connection broke or closed before a whole answer came
    TooLarge,      // the answer is larger than the cap
    Setup,         // the request could not be set up on this machine
    Other,
};

struct TransferFailure {
    TransferFault fault = TransferFault::Other;
    std::string libraryText; // what the HTTP library said, "" for nothing
};

// The failure in words for the user: the cause, where (host and port, never
// a password the address may hold) and what to check, and then the library's
// own text. `seconds` is the time allowed, `maxBytes` the answer's cap.
std::string TransferFailureText(const TransferFailure& failure, std::string_view url, long seconds,
                                std::uint64_t maxBytes);

} // namespace tachyra
