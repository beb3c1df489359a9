#pragma once
// The key by which the same report sent twice is found: the SHA-256 digest of
// its bytes.
#include <string>
#include <string_view>

namespace tachyra::server {

std::string ContentKey(std::string_view bytes);  // 32 bytes

} // namespace tachyra::server
