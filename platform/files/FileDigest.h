#pragma once
// What the system knows of a file without reading it, and its SHA-256.
#include <cstdint>
#include <string>

namespace tachyra {

// Which file this is and the state of its content: the device and the file's
// number there, its size, the time of its last write and the time of its last
// change of any kind (Linux: ctime, Windows: ChangeTime), which no program can
// set back. Writing, truncating, replacing or renaming another file over it,
// and setting its modification time back, each change one of them.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileState { Regular, Missing, NotRegular, Unreadable };
struct FileLook {
    FileState state = FileState::Missing;
    std::string reason; // when Unreadable or NotRegular: what it is, or the system's reason
    FileIdentity identity;
};
// Follows links: the file a program opening `path` would read.
FileLook LookAtFile(const std::string& path);

struct FileHash {
    FileLook look;
    std::string sha256; // the 64 hexadecimal digits; "" when the file could not be read whole
};
// Reads `path` (a regular file; a pipe or a device is refused without
// waiting) and hashes it. `look` is what the file was when it was opened; a
// file that changed while it was read gets no hash.
FileHash HashFile(const std::string& path);

// A file opened once for reading and kept open while this lives, so that
// what is looked at, hashed and handed to a child process is that one file,
// whatever is renamed into its place meanwhile. Links are followed; a pipe,
// a device or a folder is not kept (its look says what it is), and opening
// one never waits. Linux: the descriptor closes at exec unless it is passed
// on (ProcessRun::passedDescriptor). Windows: while it is open no program
// may write the file, delete it or rename it, nor rename another over it.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return handle_ != Closed; }
    // What it was when it was opened (Missing when nothing is held).
    const FileLook& look() const { return look_; }
    // What it is now, through the open file.
    FileLook lookNow() const;
    // Whether it is still what was opened: a regular file whose identity is
    // the one it had then (false when nothing is held).
    bool unchanged() const;
    // Its bytes from the first on, hashed, with `look` as in HashFile.
    FileHash hash() const;
    // The descriptor a child process may be given (Linux); -1 elsewhere or
    // when nothing is held.
    int descriptor() const;

private:
    static constexpr std::intptr_t Closed = -1;
    void close(); // each system closes its handle its own way
    std::intptr_t handle_ = Closed;
    FileLook look_;
};

} // namespace tachyra
