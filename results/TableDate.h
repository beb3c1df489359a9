#pragma once
// When the results table on disk was fetched: the modification time of
// "x264/Results.txt", which the table promotion carries over from the
// downloaded "x264/Results.update".
#include <optional>
#include <string>

namespace tachyra {

// The file's modification time in local time, "YYYY-MM-DD HH:MM"; nullopt
// when there is no such file.
std::optional<std::string> FileDate(const std::string& path);

// Gives `to` the modification time of `from`; false when either cannot be reached.
bool CarryFileDate(const std::string& from, const std::string& to);

} // namespace tachyra
