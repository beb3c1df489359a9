/*
 * Tells in words why a path cannot be written or read. WhyFileCannotBeCreated finds out by
 * creating a short-lived file beside the path and returns an empty string when that works.
 * ReadRegularFile takes a whole file into memory and sets ok only after the last read has
 * succeeded. Both turn Windows error codes into text through SystemText and leave closing to
 * Handle.
 */
#include "platform/FileChecks.h"

#include <atomic>
#include <cstdio>

#include <windows.h>

namespace tachyra {

namespace {

std::string SystemText(DWORD code)
{
    char* text = nullptr;
    // Windows allocates the text itself, so the buffer argument is really the address of the
    // pointer, and LocalFree has to wait until the text is copied. Without the ignore-inserts
    // flag, a message with placeholders such as %1 would look for arguments that are not passed.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : "Error " + std::to_string(code);
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The empty value is INVALID_HANDLE_VALUE, not null, because that is what CreateFileA returns on
// failure.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

} // namespace

std::string WhyFileCannotBeCreated(const std::string& path)
{
    if (path.empty())
        return SystemText(ERROR_PATH_NOT_FOUND);
    // The probe could succeed beside an existing folder, so that case has to be caught first.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "It is a folder";
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".probe-%lx-%x", ::GetCurrentProcessId(), counter++);
    // The probe is gone when its handle is closed.
    const Handle probe(::CreateFileA((path + suffix).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe.valid())
        return SystemText(::GetLastError());
    return {};
}

RegularFileRead ReadRegularFile(const std::string& path)
{
    RegularFileRead read;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it can be named as one.
    const Handle file(path.empty() ? INVALID_HANDLE_VALUE
                                   : ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        // An empty path never reached CreateFileA, so the thread's last error would have nothing
        // to do with it.
        read.reason = SystemText(path.empty() ? ERROR_FILE_NOT_FOUND : ::GetLastError());
        return read;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        read.reason = "it is not a regular file";
        return read;
    }
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        read.reason = SystemText(::GetLastError());
        return read;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        read.reason = "it is a folder";
        return read;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            read.reason = SystemText(::GetLastError());
            // A failed read drops the blocks already collected, so a partial file is not handed
            // back.
            read.bytes.clear();
            return read;
        }
        if (got == 0)
            break;
        read.bytes.append(buffer, got);
    }
    read.ok = true;
    return read;
}

} // namespace tachyra
