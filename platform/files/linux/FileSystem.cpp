#include "platform/files/FileSystem.h"
#include "platform/files/ExecutableFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tachyra {

std::string WithTrailingSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string ExecutablePath()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}

std::string ExecutableFolder()
{
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return WithTrailingSeparator(fs::current_path(error).string());
    return WithTrailingSeparator(executable.parent_path().string());
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFileAt(const std::string& path)
{
    // unlink refuses folders, as deleting a file should.
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

namespace {

std::string Reason(int code) { return code != 0 ? std::strerror(code) : "Unknown error"; }

ReplaceOutcome Failed(ReplaceOutcome::Failure failure, int code) { return {failure, Reason(code)}; }

// A new file beside `path` under a name nobody has taken. O_EXCL and
// O_NOFOLLOW: never a file or link that someone else put there. The mode is
// that of any new file (umask applies), as the target's would be.
int CreateBeside(const std::string& path, std::string& tempPath)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        tempPath = path + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// "" when a file may take the place of what is at `path`: nothing, a regular
// file or a link (which is replaced, not followed). rename refuses a folder,
// and a device or a pipe is nothing to put a file in place of.
std::string WhyTargetIsRefused(const std::string& path)
{
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode))
        return {};
    return S_ISDIR(existing.st_mode) ? Reason(EISDIR) : "Not a regular file";
}

bool WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The rename itself reaches the disk only with its folder.
void FlushFolderOf(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ReplaceOutcome WriteFileReplacing(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return Failed(ReplaceOutcome::Failure::Create, ENOENT);
    if (std::string refused = WhyTargetIsRefused(path); !refused.empty())
        return {ReplaceOutcome::Failure::Create, std::move(refused)};
    std::string tempPath;
    const int fd = CreateBeside(path, tempPath);
    if (fd < 0)
        return Failed(ReplaceOutcome::Failure::Create, errno);

    bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int code = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) {
        ::unlink(tempPath.c_str());
        return Failed(ReplaceOutcome::Failure::Write, code);
    }
    // rename replaces whatever entry `path` is, a link included, and refuses a folder.
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        code = errno;
        ::unlink(tempPath.c_str());
        return Failed(ReplaceOutcome::Failure::Create, code);
    }
    FlushFolderOf(path);
    return {};
}

std::string WhyFileCannotBeReplaced(const std::string& path)
{
    if (path.empty())
        return Reason(ENOENT);
    if (std::string refused = WhyTargetIsRefused(path); !refused.empty())
        return refused;
    std::string tempPath;
    const int fd = CreateBeside(path, tempPath);
    if (fd < 0)
        return Reason(errno);
    ::close(fd);
    ::unlink(tempPath.c_str());
    return {};
}

std::string LargerThanText(std::uint64_t maxBytes)
{
    return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

std::string EndOfLinks(const std::string& path)
{
    std::string at = path;
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        std::error_code error;
        const fs::path target = fs::read_symlink(at, error);
        if (error)
            return {};
        at = target.is_absolute() ? target.string() : (fs::path(at).parent_path() / target).string();
    }
    return {};
}

namespace {

// What `path` names once its links are followed: true for a device, a FIFO
// or a socket, which take bytes as they are.
bool NamesAStream(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// How long a write to a full pipe waits before it asks again whether to stop.
constexpr int StreamPollMs = 100;

// Writes all of `bytes` to a stream opened without blocking: when it takes
// no more for now, waits until it does, asking `stopped` meanwhile.
ReplaceOutcome WriteToStream(int fd, std::string_view bytes, const std::function<bool()>& stopped)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopped && stopped())
            return {ReplaceOutcome::Failure::Write, WriteStoppedText};
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, StreamPollMs);
            continue;
        }
        return Failed(ReplaceOutcome::Failure::Write, wrote == 0 ? ENOSPC : errno);
    }
    return {};
}

} // namespace

ReplaceOutcome WriteFileWhereNamed(const std::string& path, std::string_view bytes, const std::function<bool()>& stopped)
{
    if (!path.empty() && NamesAStream(path)) {
        // O_NONBLOCK: a FIFO without a reader would otherwise keep the open waiting for one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return errno == ENXIO ? ReplaceOutcome{ReplaceOutcome::Failure::Create, NoReaderText}
                                  : Failed(ReplaceOutcome::Failure::Create, errno);
        const ReplaceOutcome outcome = WriteToStream(fd, bytes, stopped);
        ::close(fd);
        return outcome;
    }
    const std::string target = EndOfLinks(path);
    if (target.empty())
        return Failed(ReplaceOutcome::Failure::Create, ELOOP);
    return WriteFileReplacing(target, bytes);
}

std::string WhyNamedFileCannotBeWritten(const std::string& path)
{
    if (!path.empty() && NamesAStream(path))
        return ::access(path.c_str(), W_OK) == 0 ? std::string() : Reason(errno);
    const std::string target = EndOfLinks(path);
    if (target.empty())
        return Reason(ELOOP);
    return WhyFileCannotBeReplaced(target);
}

RegularFileRead ReadRegularFile(const std::string& path, Links links, std::uint64_t maxBytes)
{
    RegularFileRead read;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), flags);
    if (fd < 0) {
        const int code = path.empty() ? ENOENT : errno;
        read.reason = code == ELOOP && links == Links::Refuse ? "it is a link" : Reason(code);
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.reason = Reason(errno);
    } else if (S_ISDIR(info.st_mode)) {
        read.reason = "it is a folder";
    } else if (!S_ISREG(info.st_mode)) {
        read.reason = "it is not a regular file";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read.reason = Reason(errno);
                break;
            }
            if (got == 0) {
                read.ok = true;
                break;
            }
            if (static_cast<std::uint64_t>(got) > maxBytes - read.bytes.size()) {
                read.reason = LargerThanText(maxBytes);
                break;
            }
            read.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!read.ok)
        read.bytes.clear();
    return read;
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& path)
{
    // O_NONBLOCK: a FIFO there would otherwise keep the open waiting for a writer.
    const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | flags, 0600);
    // A lock file of another's that this user may only read still locks.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = path.empty() ? ENOENT : errno;
        state_ = code == ELOOP || code == EISDIR ? State::Refused : State::NotThere;
        reason_ = code == ELOOP ? "it is a link" : code == EISDIR ? "it is a folder" : Reason(code);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        state_ = State::Refused;
        reason_ = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            state_ = State::HeldElsewhere;
            char text[32] = {};
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            if (got > 0)
                holder_ = std::strtol(text, nullptr, 10);
            if (holder_ < 0)
                holder_ = 0;
        } else {
            state_ = State::Refused;
            reason_ = Reason(code);
        }
        ::close(fd);
        return;
    }
    state_ = State::Held;
    handle_ = fd;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t ignored = ::pwrite(fd, text, static_cast<std::size_t>(length), 0);
        (void)ignored;
    }
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::string MakeScratchFolder(std::string* problem)
{
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error)
        temp = "/tmp";
    std::string pattern = (temp / "tachyra-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        const int code = errno;
        if (problem) {
            const char* variable = std::getenv("TMPDIR");
            *problem = "the temporary folder \"" + temp.string() + "\" (" +
                       (variable ? "TMPDIR=" + std::string(variable) : std::string("TMPDIR is not set")) +
                       "): " + Reason(code);
        }
        return {};
    }
    return pattern;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

std::string PathSeparator() { return "/"; }

} // namespace tachyra
