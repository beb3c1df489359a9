#pragma once
// What the download takes from an HTTP answer, the same on every system.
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

} // namespace tachyra
