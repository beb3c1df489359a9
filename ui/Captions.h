#pragma once
// The captions of the two buttons, which the run and the comparison switch
// and the front ends start with.
#include <string_view>

namespace tachyra {

inline constexpr std::string_view StartCaption = "Start";
inline constexpr std::string_view AbortCaption = "Abort";
inline constexpr std::string_view CompareCaption = "Compare";
inline constexpr std::string_view InfoCaption = "Info";

} // namespace tachyra
