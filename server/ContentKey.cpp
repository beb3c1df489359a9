/*
 * Hashes bytes with SHA-256 and returns the raw digest, which may hold zero bytes, not hexadecimal
 * text.
 */
#include "server/ContentKey.h"

#include <openssl/sha.h>

namespace tachyra::server {

std::string ContentKey(std::string_view bytes)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

} // namespace tachyra::server
