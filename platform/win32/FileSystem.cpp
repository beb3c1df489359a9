/*
 * Wraps the Windows calls for paths, folders and files, reporting failure through return values,
 * with empty paths mostly turned away before Windows sees them. CreateFileBeside, WriteToFile and
 * FlushAndCloseFile work in that order on one new file, whose handle travels as an integer;
 * RenameReplace can then put it over the target. Each such handle must be ended once, by
 * FlushAndCloseFile or by CloseFile.
 */
#include "platform/ExecutableFolder.h"
#include "platform/FileSystem.h"
#include "platform/PartFile.h"

#include <atomic>
#include <cstdio>

#include <windows.h>

namespace tachyra {

// Either slash counts as a separator, so "C:/a/" stays as it is and "C:\a" gains a backslash. An
// empty folder becomes a lone backslash.
std::string WithTrailingSeparator(std::string folder)
{
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder.push_back('\\');
    return folder;
}

std::string ExecutableFolder()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return WithTrailingSeparator(AbsolutePath("."));
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves the path whole.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Cut to fit: try again with more room.
        path.resize(path.size() * 2);
    }
    // Keeps the separator: "C:\Apps\x.exe" gives "C:\Apps\".
    std::size_t separator = path.find_last_of("\\/");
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

bool DirectoryExists(const std::string& path)
{
    DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyFileReplace(const std::string& from, const std::string& to)
{
    return !from.empty() && !to.empty() && ::CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool DeleteFileAt(const std::string& path)
{
    return !path.empty() && ::DeleteFileA(path.c_str()) != 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return !path.empty() && ::RemoveDirectoryA(path.c_str()) != 0;
}

bool RenameReplace(const std::string& from, const std::string& to)
{
    // Without the flag that allows copying, a move of a file to another volume fails.
    // Write-through makes the call return only once the move has reached the disk.
    return !from.empty() && !to.empty() &&
           ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string MakeScratchFolder()
{
    char temp[MAX_PATH + 1];
    DWORD length = ::GetTempPathA(sizeof temp, temp);
    // When the buffer is too small the call returns the size it needs, so a length above MAX_PATH
    // means temp holds no usable path.
    if (length == 0 || length > MAX_PATH)
        return {};
    std::string base = WithTrailingSeparator(std::string(temp, length));
    static std::atomic<unsigned> counter{0};
    // CreateDirectoryA fails on a name that is already taken, so a folder
    // someone else made first is never used; the user's temporary folder is
    // private to the user.
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER ticks{};
        ::QueryPerformanceCounter(&ticks);
        // Multiplication binds before the exclusive-or. The counter separates calls that read the
        // same tick, and the process id separates programs; the mask below keeps 48 bits, which
        // are the 12 hex digits of the name.
        unsigned long long mix = static_cast<unsigned long long>(ticks.QuadPart) * 0x9E3779B97F4A7C15ull ^
                                 (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ counter++;
        char name[32];
        std::snprintf(name, sizeof name, "tachyra-%012llx", mix & 0xFFFFFFFFFFFFull);
        std::string folder = base + name;
        if (::CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        // Another name helps only when this one is taken; other errors would just repeat.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    // With no buffer the call returns the room needed including the final null, but on success the
    // length without it: "C:\a" gives 5, then 4. A second result of 5 or more means the path grew
    // in between, for instance through a change of current folder, and the input is returned
    // unchanged.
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

// The name is the target's plus a suffix, so the file lies in the same folder and a later rename
// stays on one volume. CREATE_NEW refuses a name in use, and share mode 0 keeps others from
// opening the file until it is closed. On failure the result is -1 and path still holds the last
// name tried.
std::intptr_t CreateFileBeside(const std::string& target, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part-%lx-%x-%llx", ::GetCurrentProcessId(), counter++,
                      static_cast<unsigned long long>(::GetTickCount64()));
        path = target + suffix;
        const HANDLE file =
            ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return reinterpret_cast<std::intptr_t>(file);
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return -1;
}

bool WriteToFile(std::intptr_t file, const char* data, std::size_t length)
{
    while (length > 0) {
        DWORD wrote = 0;
        // WriteFile counts in 32 bits, so larger data goes out in steps of at most 1 GiB; 2.5 GiB
        // takes at least three.
        const DWORD step = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        // Success with nothing written is treated as failure, as the loop would otherwise never
        // end.
        if (!::WriteFile(reinterpret_cast<HANDLE>(file), data, step, &wrote, nullptr) || wrote == 0)
            return false;
        data += wrote;
        length -= wrote;
    }
    return true;
}

bool FlushAndCloseFile(std::intptr_t file)
{
    const bool flushed = ::FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
    // CloseHandle stands first so that it runs even when the flush failed; the other way round,
    // the short circuit would leak the handle.
    return ::CloseHandle(reinterpret_cast<HANDLE>(file)) != 0 && flushed;
}

void CloseFile(std::intptr_t file) { ::CloseHandle(reinterpret_cast<HANDLE>(file)); }

} // namespace tachyra
