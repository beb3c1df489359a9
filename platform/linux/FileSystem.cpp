#include "platform/ExecutableFolder.h"
#include "platform/FileSystem.h"
#include "platform/PartFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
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

bool DirectoryExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CopyFileReplace(const std::string& from, const std::string& to)
{
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

bool DeleteFileAt(const std::string& path)
{
    // unlink refuses folders, as deleting a file should.
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

bool RenameReplace(const std::string& from, const std::string& to)
{
    return !from.empty() && !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

std::string MakeScratchFolder()
{
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error)
        temp = "/tmp";
    std::string pattern = (temp / "tachyra-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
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

std::intptr_t CreateFileBeside(const std::string& target, std::string& path)
{
    path = target + ".part-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkostemp makes the file private; the target is an ordinary data file.
    ::fchmod(fd, 0644);
    return fd;
}

bool WriteToFile(std::intptr_t file, const char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t wrote = ::write(static_cast<int>(file), data + done, length - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool FlushAndCloseFile(std::intptr_t file)
{
    const bool flushed = ::fsync(static_cast<int>(file)) == 0;
    return ::close(static_cast<int>(file)) == 0 && flushed;
}

void CloseFile(std::intptr_t file) { ::close(static_cast<int>(file)); }

} // namespace tachyra
