/*
 * Copies bytes into an anonymous memory file, seals it and ties its descriptor to a shared object,
 * which closes it when the last owner lets go.
 */
#include "http/BodyFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace tachyra::server {

std::shared_ptr<const BodyFile> BodyFile::Of(std::string_view bytes)
{
    // Without MFD_ALLOW_SEALING the seals below would be refused.
    const int file = ::memfd_create("tachyra-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0)
        return nullptr;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked: after 4096 of 10000, the next asks for 5904.
        const ssize_t n = ::write(file, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(file);
            return nullptr;
        }
        written += static_cast<std::size_t>(n);
    }
    // What is sent from it can never change, nor its length.
    if (::fcntl(file, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(file);
        return nullptr;
    }
    return std::shared_ptr<const BodyFile>(new BodyFile(file, bytes.size()));
}

BodyFile::~BodyFile() { ::close(descriptor_); }

} // namespace tachyra::server
