#pragma once
// A report file on disk, read within a cap and checked (report/ReportCheck.h).
#include "report/ReportCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

// The largest report file that is read: a run's report holds some kilobytes
// (the encoder's output, its progress folded), and the results server takes
// at most 64 KiB.
inline constexpr std::uint64_t MostReportFileBytes = 1024 * 1024;

// Reads the file's bytes, all of them, and checks them; a file larger than
// MostReportFileBytes cannot be read.
ReportCheck CheckReportFile(const std::string& path, std::string_view key);

} // namespace tachyra
