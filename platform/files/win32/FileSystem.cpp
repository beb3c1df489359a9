/*
 * Wraps the Win32 ANSI calls for paths, whole-file reads and writes, a lock file and scratch
 * folders. Failures come back as values: an empty string, false, or an outcome with the system's
 * error text. Writing goes through one path: the bytes land in a new file beside the target, which
 * is then moved over it, while a device name is written directly. The Why... functions take the
 * same branches as the writers, so that a caller can ask beforehand. Error codes are read right
 * after the call that failed, before any clean-up can change them.
 */
#include "platform/files/FileSystem.h"
#include "platform/files/ExecutableFolder.h"
#include "platform/files/win32/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace tachyra {

std::string WithTrailingSeparator(std::string folder)
{
    // Either slash counts as a separator, so "C:/data/" stays as it is and "C:\data" gains a
    // backslash.
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder.push_back('\\');
    return folder;
}

// Gives an empty string when the system cannot name the module; ExecutableFolder then falls back
// to the current folder.
std::string ExecutablePath()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A result that fills the whole buffer means the path was cut; only a shorter length is
        // the full path without its terminator. With 260 bytes, 259 is accepted and 260 doubles
        // the buffer to 520.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Cut to fit: try again with more room.
        path.resize(path.size() * 2);
    }
}

std::string ExecutableFolder()
{
    const std::string path = ExecutablePath();
    if (path.empty())
        return WithTrailingSeparator(AbsolutePath("."));
    std::size_t separator = path.find_last_of("\\/");
    // The separator is kept, so "C:\Apps\run.exe" gives "C:\Apps\" and a file name can be appended
    // directly.
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

namespace {

// Attributes of a path, or INVALID_FILE_ATTRIBUTES when it is not there.
DWORD AttributesOf(const std::string& path)
{
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(path.c_str());
}

} // namespace

bool FileExists(const std::string& path)
{
    DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::string& path)
{
    // A device name ("NUL", "COM1") has attributes too, but no file on a disk behind it.
    HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                               : ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    // The file type is asked first, so the attributes are read only for something on a disk. The
    // open asks for no read or write access, and its backup flag lets a folder open too, which the
    // attribute test then turns down.
    const bool regular = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information) &&
                         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(file);
    return regular;
}

bool DirectoryExists(const std::string& path)
{
    DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFileAt(const std::string& path) { return !path.empty() && ::DeleteFileA(path.c_str()) != 0; }

// RemoveDirectoryA fails on a folder that still has entries, so this never deletes contents.
bool RemoveEmptyFolder(const std::string& path) { return !path.empty() && ::RemoveDirectoryA(path.c_str()) != 0; }

namespace {

// The code is passed in rather than fetched here, since callers often close or delete something
// between the failure and this call.
ReplaceOutcome Failed(ReplaceOutcome::Failure failure, DWORD code) { return {failure, SystemErrorText(code)}; }

// 48 bits for a fresh name: the clock, the process and a count mixed, so
// that two calls, here or in another process, rarely meet.
unsigned long long FreshNameBits()
{
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    // The process number is shifted above the low 32 bits, where the counter sits, so the two do
    // not cancel each other. The mask then keeps 48 bits, which are the 12 hex digits the callers
    // print.
    const unsigned long long mix = static_cast<unsigned long long>(ticks.QuadPart) * 0x9E3779B97F4A7C15ull ^
                                   (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ counter++;
    return mix & 0xFFFFFFFFFFFFull;
}

// A new file beside `path` under a name nobody has taken (CREATE_NEW).
HANDLE CreateBeside(const std::string& path, std::string& tempPath)
{
    // Only a name that is already taken is worth another try; any other error, such as a missing
    // folder, would repeat for every name and ends the loop at once. The caller reads the reason
    // from GetLastError, so it is set again after the last attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%012llx", FreshNameBits());
        tempPath = path + suffix;
        HANDLE file =
            ::CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5
        // GiB takes three calls when each writes in full. Empty data makes no call and succeeds.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr))
            return false;
        // A successful call that wrote nothing would make this loop run forever, so it is turned
        // into an error with a code of its own.
        if (wrote == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += wrote;
    }
    return true;
}

} // namespace

// Until the move, the old file at the path is untouched; a failure at any step removes the
// temporary file and leaves the old content. The temporary file sits in the same folder, which
// keeps the move a rename within one volume.
ReplaceOutcome WriteFileReplacing(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return Failed(ReplaceOutcome::Failure::Create, ERROR_PATH_NOT_FOUND);
    std::string tempPath;
    HANDLE file = CreateBeside(path, tempPath);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(ReplaceOutcome::Failure::Create, ::GetLastError());

    // The flush runs only after a complete write, so the code read next belongs to whichever of
    // the two failed. When both succeed, the code has no meaning and is not used.
    bool written = WriteAll(file, bytes) && ::FlushFileBuffers(file);
    DWORD code = ::GetLastError();
    // A failing close counts as a failed write, but it does not overwrite the code of an earlier
    // failure, which is the one worth reporting.
    if (!::CloseHandle(file) && written) {
        written = false;
        code = ::GetLastError();
    }
    if (!written) {
        ::DeleteFileA(tempPath.c_str());
        return Failed(ReplaceOutcome::Failure::Write, code);
    }
    // MoveFileEx replaces the entry at `path`, a link included, and refuses a folder.
    if (!::MoveFileExA(tempPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = ::GetLastError();
        ::DeleteFileA(tempPath.c_str());
        return Failed(ReplaceOutcome::Failure::Create, code);
    }
    return {};
}

// Tries the first step of WriteFileReplacing for real, by making a file beside the path and
// deleting it again. An empty result means that no obstacle was found; the existing file is not
// changed.
std::string WhyFileCannotBeReplaced(const std::string& path)
{
    if (path.empty())
        return SystemErrorText(ERROR_PATH_NOT_FOUND);
    // MoveFileEx refuses to replace a folder, with this code.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return SystemErrorText(ERROR_ACCESS_DENIED);
    std::string tempPath;
    HANDLE file = CreateBeside(path, tempPath);
    if (file == INVALID_HANDLE_VALUE)
        return SystemErrorText(::GetLastError());
    ::CloseHandle(file);
    ::DeleteFileA(tempPath.c_str());
    return {};
}

std::string LargerThanText(std::uint64_t maxBytes)
{
    return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

// Links on Windows need rights that a user seldom has: an export's name is
// taken as it is, and a device name ("CON", "NUL") is written through.
std::string EndOfLinks(const std::string& path) { return path; }

namespace {

// OPEN_EXISTING makes sure that asking creates nothing. A name that cannot be opened for writing
// counts as no device, so the caller goes on to the replacing path, which reports the actual
// error.
bool NamesADevice(const std::string& path)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool device = ::GetFileType(file) != FILE_TYPE_DISK;
    ::CloseHandle(file);
    return device;
}

} // namespace

ReplaceOutcome WriteFileWhereNamed(const std::string& path, std::string_view bytes, const std::function<bool()>& stopped)
{
    // The stop request is asked once, before anything is opened; a write that has begun runs to
    // its end.
    if (stopped && stopped())
        return {ReplaceOutcome::Failure::Write, WriteStoppedText};
    if (path.empty() || !NamesADevice(path))
        return WriteFileReplacing(path, bytes);
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(ReplaceOutcome::Failure::Create, ::GetLastError());
    // A device has no old content to keep, so the bytes go straight to it, with no temporary file
    // and no move.
    const bool written = WriteAll(file, bytes);
    const DWORD code = ::GetLastError();
    ::CloseHandle(file);
    return written ? ReplaceOutcome{} : Failed(ReplaceOutcome::Failure::Write, code);
}

// Follows the branch of WriteFileWhereNamed: a device that opened for writing needs no probe
// beside it.
std::string WhyNamedFileCannotBeWritten(const std::string& path)
{
    if (!path.empty() && NamesADevice(path))
        return {};
    return WhyFileCannotBeReplaced(path);
}

// Either all the bytes with ok set, or no bytes and a reason. Other programs may read the file
// meanwhile, but the open fails if one has it open for writing, and none can start writing until
// the handle is closed.
RegularFileRead ReadRegularFile(const std::string& path, Links links, std::uint64_t maxBytes)
{
    RegularFileRead read;
    if (path.empty()) {
        read.reason = SystemErrorText(ERROR_FILE_NOT_FOUND);
        return read;
    }
    // Refused links: the link itself is opened, not what it points to.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it can be named as one.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        read.reason = SystemErrorText(::GetLastError());
        return read;
    }
    // The checks run on the open handle, not on the path, so they describe the very file that is
    // read. The first one that applies sets the reason, and a reason set here keeps the read loop
    // from starting.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file) != FILE_TYPE_DISK)
        read.reason = "it is not a regular file";
    else if (!::GetFileInformationByHandle(file, &information))
        read.reason = SystemErrorText(::GetLastError());
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        read.reason = "it is a folder";
    else if (links == Links::Refuse && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        read.reason = "it is a link";
    char buffer[65536];
    while (read.reason.empty()) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            read.reason = SystemErrorText(::GetLastError());
            break;
        }
        if (got == 0) {
            read.ok = true;
            break;
        }
        // The bytes held never exceed maxBytes, so the subtraction cannot wrap. With a limit of
        // 100000, a first read of 65536 leaves 34464; a second read of 34464 still fits, and one
        // byte more is refused.
        if (static_cast<std::uint64_t>(got) > maxBytes - read.bytes.size()) {
            read.reason = LargerThanText(maxBytes);
            break;
        }
        read.bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    if (!read.ok)
        read.bytes.clear();
    return read;
}

// The open handle is itself the lock: it is kept until destruction, and the system closes it if
// the process ends early. The constructor does not throw for a failed open but records the result
// in state_, with reason_ or holder_ beside it.
ExclusiveFileLock::ExclusiveFileLock(const std::string& path)
{
    // Shared for reading only: a second holder's open fails at once, and the
    // others can still read who holds it.
    HANDLE file = path.empty()
                      ? INVALID_HANDLE_VALUE
                      : ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            state_ = State::HeldElsewhere;
            // The holder has the file open for writing, so this open must share writing or it
            // would fail as the first one did.
            HANDLE reader = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (reader != INVALID_HANDLE_VALUE) {
                // One byte is left out of the read, so the zeroed buffer stays terminated for
                // strtol.
                char text[32] = {};
                DWORD got = 0;
                if (::ReadFile(reader, text, sizeof text - 1, &got, nullptr) && got > 0)
                    holder_ = std::strtol(text, nullptr, 10);
                ::CloseHandle(reader);
            }
            if (holder_ < 0)
                holder_ = 0;
            return;
        }
        // Opening a folder without the backup flag gives "access denied", the same code as a lack
        // of rights; DirectoryExists tells the two apart.
        state_ = code == ERROR_ACCESS_DENIED && DirectoryExists(path) ? State::Refused : State::NotThere;
        reason_ = state_ == State::Refused ? "it is a folder" : SystemErrorText(code);
        return;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // The link flag opened a link itself instead of its target, so it shows up here. For something
    // not on a disk the attributes stay zero, and the reason becomes "it is not a regular file".
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        state_ = State::Refused;
        reason_ = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "it is a link"
                                                                                : "it is not a regular file";
        ::CloseHandle(file);
        return;
    }
    state_ = State::Held;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu\r\n", static_cast<unsigned long>(::GetCurrentProcessId()));
    DWORD wrote = 0;
    // The file position is still 0, so this cuts off the text of an earlier holder before the new
    // number is written. The lock counts as held even if the write fails; the number only informs
    // others.
    if (::SetEndOfFile(file))
        ::WriteFile(file, text, static_cast<DWORD>(length), &wrote, nullptr);
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Returns the new folder without a closing separator, or an empty string with the explanation in
// problem, which may be null.
std::string MakeScratchFolder(std::string* problem)
{
    // GetTempPath takes TMP, else TEMP, else USERPROFILE, else the Windows folder.
    const auto failed = [problem](const std::string& folder, DWORD code) {
        if (problem) {
            std::string chosen;
            for (const char* name : {"TMP", "TEMP"})
                if (const char* value = std::getenv(name); value && chosen.empty())
                    chosen = std::string(name) + "=" + value;
            *problem = "the temporary folder \"" + folder + "\" (" +
                       (chosen.empty() ? std::string("TMP and TEMP are not set") : chosen) +
                       "): " + SystemErrorText(code);
        }
        return std::string();
    };
    char temp[MAX_PATH + 1];
    // When the buffer is too small, the call returns the size it needs, so a length above MAX_PATH
    // means that temp holds no usable path.
    DWORD length = ::GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH)
        return failed("", length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    std::string base = WithTrailingSeparator(std::string(temp, length));
    // CreateDirectoryA fails on a name that is already taken, so a folder
    // someone else made first is never used; the user's temporary folder is
    // private to the user.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "tachyra-%012llx", FreshNameBits());
        std::string folder = base + name;
        if (::CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        if (const DWORD code = ::GetLastError(); code != ERROR_ALREADY_EXISTS)
            return failed(base, code);
    }
    return failed(base, ERROR_ALREADY_EXISTS);
}

// Falls back to the path as given when the system cannot resolve it, so a result is not certain to
// be absolute.
std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    // The sizing call counts the terminator and the filling call does not: for "." in C:\work they
    // return 8 and 7. A second result of 8 or more means that the path grew in between, for
    // instance through a change of the current folder.
    DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::string full(needed, '\0');
    DWORD length = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return full;
}

std::string PathSeparator() { return "\\"; }

} // namespace tachyra
