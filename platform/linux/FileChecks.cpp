/*
 * Checks on Linux whether a file could be created at a path, and reads whole regular files. Both
 * report trouble as text: an empty reason from the first means that the probe worked, while the
 * second sets ok only at the end of the file.
 */
#include "platform/FileChecks.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tachyra {

std::string WhyFileCannotBeCreated(const std::string& path)
{
    if (path.empty())
        return std::strerror(ENOENT);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::strerror(EISDIR);
    // The probe gets a unique name beside the target, so an existing file there is neither opened
    // nor cut; mkostemp fills in the X's in place, and unlink needs that final name.
    std::string probe = path + ".probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

RegularFileRead ReadRegularFile(const std::string& path)
{
    RegularFileRead read;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        read.reason = std::strerror(path.empty() ? ENOENT : errno);
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.reason = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        read.reason = "it is a folder";
    } else if (!S_ISREG(info.st_mode)) {
        read.reason = "it is not a regular file";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal can interrupt a read before any data arrives; that is no error, and the
            // read is repeated.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read.reason = std::strerror(errno);
                break;
            }
            if (got == 0) {
                read.ok = true;
                break;
            }
            read.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // A failure halfway must not pass on part of the content.
    if (!read.ok)
        read.bytes.clear();
    return read;
}

} // namespace tachyra
