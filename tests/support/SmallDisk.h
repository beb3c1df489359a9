#pragma once
// A folder on a small file system of its own, to see what a write does when
// the disk is full: a tmpfs mounted in a mount namespace private to this test
// process (so no other process sees it), unmounted with the object. Needs the
// right to mount (root); mounted() says whether it is there.
#include <cstddef>
#include <string>

namespace tachyra::test {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // Bytes still free for an ordinary user of the disk.
    std::size_t freeBytes() const;

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

} // namespace tachyra::test
