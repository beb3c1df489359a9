#pragma once
// Text in the ANSI code page as the wide text that the system's HTTP and
// management-service interfaces take.
#include <string>

namespace tachyra {

std::wstring Wide(const std::string& text);

} // namespace tachyra
