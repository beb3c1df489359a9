#pragma once
// File operations whose outcome is a plain yes or no, and the one way the
// program puts a file's new content in place.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace tachyra {

bool FileExists(const std::string& path);    // found and not a folder
bool IsRegularFile(const std::string& path); // a regular file, or a link to one (no pipe, no device)
bool DirectoryExists(const std::string& path);
bool DeleteFileAt(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);

// What became of WriteFileReplacing: done, or the step that failed and the
// system's reason for it.
struct ReplaceOutcome {
    enum class Failure { None, Create, Write };
    Failure failure = Failure::None;
    std::string reason;
    bool ok() const { return failure == Failure::None; }
};
// Puts `bytes` in place as the file `path`: they go to a new file under a
// fresh name (made exclusively, never an existing one) in the same folder,
// which is flushed to disk and renamed over `path`. So `path` holds its old
// content or all of the new, also on a full disk or after a crash, and a link
// at `path` is replaced, never followed. On failure nothing is left behind.
// Create: the new file could not be made, or not renamed over `path` (a
// folder, say); Write: its bytes could not be written or flushed.
ReplaceOutcome WriteFileReplacing(const std::string& path, std::string_view bytes);

// "" when WriteFileReplacing could put a file at `path` now: it is no folder,
// pipe or device, and its folder takes a new file (one is made beside it and
// removed again). Otherwise the reason that the write would fail with. For a
// check before long work whose end is that write.
std::string WhyFileCannotBeReplaced(const std::string& path);

// Writing a file the user named (an export): the bytes go where the user
// pointed. A link is followed, and stays a link: the file it ends at gets
// the bytes, put in place as WriteFileReplacing does. A device, a FIFO or a
// socket (a terminal, a pipe, /dev/stdout) is written to as it is, never
// replaced by a file. Nothing waits for ever: a FIFO that no program reads
// is refused at once, and while a pipe's reader is slow `stopped` is asked
// every fraction of a second; true ends the write (Failure::Write).
ReplaceOutcome WriteFileWhereNamed(const std::string& path, std::string_view bytes,
                                   const std::function<bool()>& stopped = {});
// The reasons WriteFileWhereNamed gives for a FIFO without a reader, and for a stop.
inline constexpr const char* NoReaderText = "No program reads from this FIFO, so nothing can be written to it";
inline constexpr const char* WriteStoppedText = "Stopped before all was written";
// "" when WriteFileWhereNamed could write at `path` now; else the reason.
std::string WhyNamedFileCannotBeWritten(const std::string& path);
// Where WriteFileWhereNamed puts a file for `path`: the end of its chain of
// links ("" when the chain does not end); `path` itself when it is no link.
std::string EndOfLinks(const std::string& path);

// The bytes of `path` when it is a regular file; a folder, a pipe or a
// device is refused at once, without waiting for a writer. A link is refused
// (a file in the program folder that someone else may have planted) or
// followed (a file the user named). A file of more than `maxBytes` is
// refused after that many bytes, so that no file is read whole into memory
// because of its size alone.
enum class Links { Refuse, Follow };
inline constexpr std::uint64_t AnySize = std::numeric_limits<std::uint64_t>::max();
struct RegularFileRead {
    bool ok = false;
    std::string bytes;
    // When not ok: "it is a folder", "it is not a regular file", "it is a
    // link", "it is larger than N bytes", or the system's reason.
    std::string reason;
};
RegularFileRead ReadRegularFile(const std::string& path, Links links, std::uint64_t maxBytes = AnySize);
// The reason of a file of more than `maxBytes`.
std::string LargerThanText(std::uint64_t maxBytes);
// The same, links refused: all bytes when `path` is a regular file itself.
inline bool ReadRegularFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes = AnySize)
{
    RegularFileRead read = ReadRegularFile(path, Links::Refuse, maxBytes);
    bytes = std::move(read.bytes);
    return read.ok;
}

// A lock that one process at a time holds, on the file `path`: taken at
// once or not at all, never waited for. The file is made when it is not there
// (readable and writable by its owner alone); a link, a folder, a FIFO or a
// device at `path` is refused, and opening it never waits for anything. The
// holder writes its process id in the file, for the others to name it. The
// lock ends with the object, or with the process however it ends. (Linux:
// flock; Windows: the file opened for this process alone.)
class ExclusiveFileLock {
public:
    enum class State {
        Held,          // this object holds it
        HeldElsewhere, // another process holds it: holder()
        NotThere,      // the file is not there and cannot be made: reason()
        Refused,       // the file cannot be used as a lock: reason()
    };
    explicit ExclusiveFileLock(const std::string& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    State state() const { return state_; }
    // HeldElsewhere: the process id its holder wrote in the file; 0 when not known.
    long holder() const { return holder_; }
    const std::string& reason() const { return reason_; }

private:
    std::intptr_t handle_ = -1;
    State state_ = State::NotThere;
    long holder_ = 0;
    std::string reason_;
};

// The running executable's own file.
std::string ExecutablePath();
// The folder of the program's executable, with a trailing separator.
std::string ProgramFolder();
// Makes ProgramFolder() answer `folder` (with or without the trailing
// separator) from now on; "" returns to the executable's folder. For tests,
// which lay out a program folder of their own.
void OverrideProgramFolder(const std::string& folder);
// A new private folder in the temporary folder (mkdtemp); "" on failure,
// and then in `problem` (when given) why, naming the temporary folder and the
// variable that chose it ("the temporary folder \"/x\" (TMPDIR=/x): Permission denied").
std::string MakeScratchFolder(std::string* problem = nullptr);
std::string AbsolutePath(const std::string& path);
std::string PathSeparator();

} // namespace tachyra
