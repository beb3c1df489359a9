#include "storage/ContentKey.h"

#include <openssl/sha.h>

#include <cstdint>

namespace tachyra::server {

std::string ContentKey(std::string_view reportBytes)
{
    const VerificationLine verification = FindVerificationLine(reportBytes);
    const std::string_view covered = verification.found ? reportBytes.substr(0, verification.start) : reportBytes;
    return ContentKey(ReadReportLines(covered));
}

std::string ContentKey(const ReportLines& lines)
{
    // Each piece with its length in front, so that no two sets of pieces
    // give the same input, whatever bytes they hold.
    std::string input = "tachyra covered content 1";
    for (const std::string* piece :
         {&lines.label, &lines.scan.capabilities, &lines.scan.versionLine, &lines.scan.encodedLine}) {
        uint64_t size = piece->size();
        for (int i = 0; i < 8; ++i, size >>= 8)
            input += static_cast<char>(size & 0xFF);
        input += *piece;
    }
    return Sha256(input);
}

std::string Sha256(std::string_view bytes)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

} // namespace tachyra::server
