#pragma once
#include <string>
#include <string_view>

namespace tachyra {

// Keyed checksum: 4 hex digits of the total's low 16 bits, then two hex digits
// per data byte, each the low 8 bits of key sum + byte.
std::string MakeVerificationCode(std::string_view data, std::string_view key);

// What the key adds to each data byte: the low 8 bits of its byte sum.
unsigned VerificationKeyShift(std::string_view key);

} // namespace tachyra
