#pragma once
// What every program prints for --version.
#include <string>
#include <string_view>

namespace tachyra {

// "PROGRAM VERSION" and the encoder this version expects, ending in a newline.
std::string VersionText(std::string_view program);

// Whether `argument` asks for the version ("--version" or "-V").
bool IsVersionOption(std::string_view argument);

} // namespace tachyra
