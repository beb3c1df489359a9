/*
 * Tells what is at a path and computes the SHA-256 of a regular file through one open descriptor.
 * Looks by path and by descriptor both go through LookOf, so their identities are built alike.
 * HeldFile keeps a descriptor only for a regular file; otherwise look_ holds the reason, and later
 * calls answer with it. Hashing reads the descriptor, not the path, so another file renamed into
 * its place meanwhile is not the one read.
 */
#include "platform/files/FileDigest.h"
#include "common/Sha256.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tachyra {

namespace {

constexpr std::size_t ReadSize = 1 << 20;

FileLook LookOf(const struct stat& info)
{
    FileLook look;
    if (!S_ISREG(info.st_mode)) {
        look.state = FileState::NotRegular;
        look.reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return look;
    }
    look.state = FileState::Regular;
    look.identity.device = static_cast<std::uint64_t>(info.st_dev);
    look.identity.number = static_cast<std::uint64_t>(info.st_ino);
    look.identity.size = static_cast<std::uint64_t>(info.st_size);
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
    look.identity.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    look.identity.changed = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return look;
}

FileLook Failed(int number)
{
    FileLook look;
    // ENOTDIR means that a part of the way is no folder, so nothing can be at the path.
    look.state = number == ENOENT || number == ENOTDIR ? FileState::Missing : FileState::Unreadable;
    look.reason = std::strerror(number);
    return look;
}

} // namespace

FileLook LookAtFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Failed(errno);
    return LookOf(info);
}

HeldFile::HeldFile(const std::string& path)
{
    // Without O_NONBLOCK a FIFO put in the file's place would hold the open
    // until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        look_ = Failed(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Taken before the close, which may set errno itself.
        look_ = Failed(errno);
        ::close(fd);
        return;
    }
    look_ = LookOf(info);
    if (look_.state != FileState::Regular) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

void HeldFile::close()
{
    if (handle_ != Closed)
        ::close(static_cast<int>(handle_));
    // Reset so that a second call does not close a number the system has since given to another
    // file.
    handle_ = Closed;
}

int HeldFile::descriptor() const { return held() ? static_cast<int>(handle_) : -1; }

FileLook HeldFile::lookNow() const
{
    // Without a descriptor the last stored look is the answer, not a fresh one.
    if (!held())
        return look_;
    struct stat info {};
    if (::fstat(descriptor(), &info) != 0)
        return Failed(errno);
    return LookOf(info);
}

FileHash HeldFile::hash() const
{
    FileHash result;
    result.look = look_;
    if (!held())
        return result;
    const int fd = descriptor();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    std::vector<char> buffer(ReadSize);
    // By offset, so that the open file's own position stays where it is.
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            result.look.state = FileState::Unreadable;
            result.look.reason = std::strerror(errno);
            return result;
        }
        // Only a count of 0 is the end; a short read just moves the offset on.
        if (count == 0)
            break;
        hash.add(buffer.data(), static_cast<std::size_t>(count));
        offset += count;
    }
    // Bytes from before and after a change could mix into a digest of no real file, so sha256 is
    // left unset.
    if (!unchanged()) {
        result.look.state = FileState::Unreadable;
        result.look.reason = "it changed while it was read";
        return result;
    }
    result.sha256 = HexDigest(hash.finish());
    return result;
}

} // namespace tachyra
