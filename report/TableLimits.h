#pragma once
// The largest results table the program takes from the server. Every table
// within these caps draws on Compare within a second, with room to spare on a
// slower machine (tools/bench-compare-tables measures the corners); the
// download refuses a larger one and keeps the table it has, and Compare
// refuses one on disk (results/DownloadChecks.h).
#include <cstddef>
#include <cstdint>

namespace tachyra {

// Drawing time grows with the rows: each costs the view about 0.1 to 0.2 ms.
inline constexpr std::size_t MaxTableRows = 3000;
// Bytes of one row, without its line break. A real row (frame rate, label,
// remark) has about 100; one unbroken line of a megabyte took the view a minute.
inline constexpr std::size_t MaxTableRowLength = 512;
inline constexpr std::uint64_t MaxTableBytes = 1024 * 1024;

// The information text x264/Readme.txt that the log view shows; a real one
// has a few kilobytes.
inline constexpr std::uint64_t MaxInformationTextBytes = 1024 * 1024;
// x264/Result.txt holds one result line.
inline constexpr std::uint64_t MaxResultFileBytes = 64 * 1024;

} // namespace tachyra
