#pragma once
// Labels and remarks are 8-bit text; the web page and the JSON answers are
// UTF-8. A text that is valid UTF-8 stays as it is, any other is read as
// Latin-1, byte by byte. Text for HTML goes through EscapeForHtml, which
// comes with this header from common/Text.h.
#include "common/Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tachyra::server {

std::string ToUtf8(std::string_view bytes);

// Every byte but letters, digits and "-._~" as %XX: fit for a path segment
// or a query value, whatever the bytes were.
std::string PercentEncode(std::string_view bytes);
// %XX back to bytes (and "+" to a space when `plusIsSpace`, as forms send
// query values); nothing when a "%" is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);
// The name=value pairs of a query ("a=1&b=2"), decoded, in order; a pair that
// does not decode is left out.
std::vector<std::pair<std::string, std::string>> QueryValues(std::string_view query);
// ASCII letters in lower case, other bytes as they are.
std::string AsciiLower(std::string_view text);

} // namespace tachyra::server
