/*
 * Mounts a tmpfs of limited size on a fresh temporary folder and takes both away again when the
 * object ends. The constructor goes from namespace to folder to mount, and the first step that
 * fails leaves its text in reason_ and ends the sequence. How far it came stays in path_ and
 * mounted_, from which the destructor knows what to undo.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tachyra::test {

namespace {

// Moves this process into a mount namespace of its own, once; "" or why not.
std::string PrivateMountNamespace()
{
    // The static runs the lambda once, so a later SmallDisk gets the first outcome again, a
    // failure included.
    static const std::string outcome = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // Mounts made from here on stay in this namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return outcome;
}

} // namespace

SmallDisk::SmallDisk(std::size_t bytes)
{
    reason_ = PrivateMountNamespace();
    if (!reason_.empty())
        return;
    std::string pattern = (fs::temp_directory_path() / "tachyra-small-disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        reason_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    // Set only once the folder exists, so the destructor removes it even when the mount fails.
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tachyra-small-disk", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH works with files still open; rmdir comes second because a mount point cannot be
    // removed.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        ::rmdir(path_.c_str());
}

std::size_t SmallDisk::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(path_.c_str(), &info) != 0)
        return 0;
    // f_bavail counts in units of f_frsize: 256 blocks of 4096 bytes are 1048576 bytes.
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

} // namespace tachyra::test
