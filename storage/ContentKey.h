#pragma once
// The key by which the same report sent twice is found: the SHA-256 digest of
// what its verification code covers (the machine label, the capability list,
// the version line and the "encoded" line, read as the checker reads them),
// so a copy that differs only in lines or bytes the code does not cover is the
// same report.
#include "report/Report.h"

#include <string>
#include <string_view>

namespace tachyra::server {

std::string ContentKey(std::string_view reportBytes); // 32 bytes
// The same key of lines already read (as the check hands them on).
std::string ContentKey(const ReportLines& lines);

// The SHA-256 digest of the bytes themselves, 32 bytes.
std::string Sha256(std::string_view bytes);

} // namespace tachyra::server
