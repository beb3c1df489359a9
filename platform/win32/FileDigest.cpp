/*
 * Identifies a file by its volume, number, size and times, and computes its SHA-256. LookAtFile
 * takes one such look; HashFile takes one before reading and another afterwards on the same
 * handle, and sets a digest only when the two agree. Failures travel inside the look, as a state
 * and a reason.
 */
#include "platform/FileDigest.h"
#include "common/Sha256.h"
#include "platform/win32/SystemError.h"

#include <vector>

#include <windows.h>

namespace tachyra {

namespace {

constexpr DWORD ReadSize = 1 << 20;

FileLook Failed(DWORD code)
{
    FileLook look;
    // Just these two codes count as missing; access denied, for example, gives Unreadable.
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
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        look.state = FileState::NotRegular;
        look.reason = "it is not a regular file";
        return look;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The second query is needed for ChangeTime, which BY_HANDLE_FILE_INFORMATION does not carry.
    FILE_BASIC_INFO basic{};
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
    // The 64-bit values arrive as two halves: high 1 and low 2 make 0x100000002. Widening comes
    // before the shift, since a 32-bit value cannot be shifted by 32.
    look.identity.number = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.identity.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    look.identity.modified = Ticks(basic.LastWriteTime);
    look.identity.changed = Ticks(basic.ChangeTime);
    return look;
}

// Sharing read, write and delete keeps other programs from being shut out during a long hash,
// which is why HashFile has to look again at the end. The caller closes the handle.
HANDLE Open(const std::string& path)
{
    // Folders open only with backup semantics; they are told apart afterwards.
    return ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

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

FileHash HashFile(const std::string& path)
{
    FileHash result;
    const HANDLE file = Open(path);
    if (file == INVALID_HANDLE_VALUE) {
        result.look = Failed(::GetLastError());
        return result;
    }
    result.look = LookOf(file);
    if (result.look.state != FileState::Regular) {
        ::CloseHandle(file);
        return result;
    }
    Sha256 hash;
    // One mebibyte is too much for a default thread stack, so the buffer lives on the heap.
    std::vector<char> buffer(ReadSize);
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer.data(), ReadSize, &count, nullptr)) {
            result.look.state = FileState::Unreadable;
            // The error code is read before CloseHandle, which could overwrite it.
            result.look.reason = SystemErrorText(::GetLastError());
            ::CloseHandle(file);
            return result;
        }
        if (count == 0)
            break;
        hash.add(buffer.data(), count);
    }
    const FileLook after = LookOf(file);
    ::CloseHandle(file);
    // A write during the reading could mix old and new content in the digest, so a differing size
    // or time discards it and leaves sha256 unset.
    if (after.state != FileState::Regular || !(after.identity == result.look.identity)) {
        result.look.state = FileState::Unreadable;
        result.look.reason = "it changed while it was read";
        return result;
    }
    result.sha256 = HexDigest(hash.finish());
    return result;
}

} // namespace tachyra
