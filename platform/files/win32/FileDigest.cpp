/*
 * Looks at files through Win32 handles and computes the SHA-256 of one that is held open. A look
 * opens the path, reads type, identity, size and times from the handle, and closes it again. A
 * held file keeps its handle, so its later looks and its hash concern the file that was opened,
 * whatever the path names by then. Failures come back as a state and a reason in the look, not as
 * exceptions.
 */
#include "platform/files/FileDigest.h"
#include "common/Sha256.h"
#include "platform/files/win32/SystemError.h"

#include <vector>

#include <windows.h>

namespace tachyra {

namespace {

constexpr DWORD ReadSize = 1 << 20;

// Both a missing file and a missing folder on the way to it count as Missing; any other error
// code, such as access denied, gives Unreadable.
FileLook Failed(DWORD code)
{
    FileLook look;
    look.state = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileState::Missing
                                                                              : FileState::Unreadable;
    look.reason = SystemErrorText(code);
    return look;
}

std::int64_t Ticks(LARGE_INTEGER time) { return time.QuadPart; }

// The look of an open handle: a file on a disk, its number on its volume, its
// size and times.
FileLook LookOf(HANDLE file)
{
    FileLook look;
    // Asked first, since a path can also open a pipe or a console, which has no file index or
    // times to read.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        look.state = FileState::NotRegular;
        look.reason = "it is not a regular file";
        return look;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Two queries are needed: the first gives volume, index and size, and only the second gives
    // the change time.
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return Failed(::GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        look.state = FileState::NotRegular;
        look.reason = "it is a folder";
        return look;
    }
    look.state = FileState::Regular;
    look.identity.device = info.dwVolumeSerialNumber;
    look.identity.number = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Windows splits the size into 32-bit halves: high 1 and low 1073741824 make 4294967296 +
    // 1073741824 = 5368709120 bytes. The cast comes before the shift, which would otherwise
    // overflow 32 bits.
    look.identity.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    look.identity.modified = Ticks(basic.LastWriteTime);
    look.identity.changed = Ticks(basic.ChangeTime);
    return look;
}

// A look lets others go on sharing the file as they please; a held file may
// be read by others, and nothing else.
enum class Sharing { Any, ReadOnly };

HANDLE Open(const std::string& path, Sharing sharing = Sharing::Any)
{
    const DWORD share = sharing == Sharing::Any ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                : FILE_SHARE_READ;
    // Folders open only with backup semantics; they are told apart afterwards.
    return ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

FileLook LookAtFile(const std::string& path)
{
    const HANDLE file = Open(path);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(::GetLastError());
    FileLook look = LookOf(file);
    ::CloseHandle(file);
    return look;
}

HeldFile::HeldFile(const std::string& path)
{
    const HANDLE file = Open(path, Sharing::ReadOnly);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD code = ::GetLastError();
        look_ = Failed(code);
        if (code == ERROR_SHARING_VIOLATION)
            look_.reason = "another program has it open to change it (" + look_.reason + ")";
        return;
    }
    look_ = LookOf(file);
    // Only a regular file keeps its handle; for anything else look_ still says why.
    if (look_.state != FileState::Regular) {
        ::CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

void HeldFile::close()
{
    // Setting handle_ to Closed afterwards makes a second call harmless.
    if (handle_ != Closed)
        ::CloseHandle(Native(handle_));
    handle_ = Closed;
}

int HeldFile::descriptor() const { return -1; }

FileLook HeldFile::lookNow() const { return held() ? LookOf(Native(handle_)) : look_; }

FileHash HeldFile::hash() const
{
    FileHash result;
    result.look = look_;
    if (!held())
        return result;
    const HANDLE file = Native(handle_);
    LARGE_INTEGER start{};
    // Reading moves the handle's file position, so each hash starts by going back to the first
    // byte.
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        result.look.state = FileState::Unreadable;
        result.look.reason = SystemErrorText(::GetLastError());
        return result;
    }
    Sha256 hash;
    std::vector<char> buffer(ReadSize);
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer.data(), ReadSize, &count, nullptr)) {
            result.look.state = FileState::Unreadable;
            result.look.reason = SystemErrorText(::GetLastError());
            return result;
        }
        // A successful read of zero bytes is the end of the file.
        if (count == 0)
            break;
        hash.add(buffer.data(), count);
    }
    // Checked after the last read, so that a change midway gives a reason instead of a digest of
    // mixed contents.
    if (!unchanged()) {
        result.look.state = FileState::Unreadable;
        result.look.reason = "it changed while it was read";
        return result;
    }
    result.sha256 = HexDigest(hash.finish());
    return result;
}

} // namespace tachyra
