#include "results/ReportFileCheck.h"

#include "platform/files/FileSystem.h"

namespace tachyra {

ReportCheck CheckReportFile(const std::string& path, std::string_view key)
{
    // A pipe or a device could keep the checker waiting for ever, and a huge
    // file would be read whole into memory.
    const RegularFileRead read = ReadRegularFile(path, Links::Follow, MostReportFileBytes);
    if (!read.ok)
        return {ReportVerdict::Unreadable, read.reason, {}};
    return CheckReport(read.bytes, key);
}

} // namespace tachyra
