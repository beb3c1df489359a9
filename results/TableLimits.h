#pragma once
// The largest results table the program takes from the server. Every table
// within these caps draws on Compare within a second (tools/bench-compare-tables
// measures it); the download refuses a larger one and keeps the table it has.
#include <cstddef>
#include <cstdint>

namespace tachyra {

inline constexpr std::size_t MaxTableRows = 3000;
// Bytes of one row, without its line break.
inline constexpr std::size_t MaxTableRowLength = 512;
inline constexpr std::uint64_t MaxTableBytes = 1024 * 1024;

} // namespace tachyra
