#pragma once
// Labels and remarks are 8-bit text; the web page and the JSON answers are
// UTF-8. A text that is valid UTF-8 stays as it is, any other is read as
// Latin-1, byte by byte.
#include <string>
#include <string_view>

namespace tachyra::server {

std::string ToUtf8(std::string_view bytes);

// "&", "<", ">", '"' and "'" as character references, for text and attribute values.
std::string EscapeForHtml(std::string_view text);

} // namespace tachyra::server
