#include "bench/SeriesFiles.h"

#include "common/Error.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TextFileWrite.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

// A run's report or result file; larger ones are not the run's.
constexpr std::uint64_t MostRunFileBytes = 16 * 1024 * 1024;

[[noreturn]] void ThrowCannotCreate(const std::string& path, const std::string& reason)
{
    throw Error("Cannot create file \"" + AbsolutePath(path) + "\". " + reason);
}

// Puts `from` in place of `to` by a rename; across file systems (x264/ a link
// to another disk, say) its bytes are put in place whole instead.
void MoveInPlace(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return;
    if (error != std::errc::cross_device_link)
        ThrowCannotCreate(to, error.message());
    const RegularFileRead read = ReadRegularFile(from, Links::Refuse, MostRunFileBytes);
    if (!read.ok)
        ThrowCannotCreate(to, read.reason);
    WriteTextFile(to, read.bytes);
}

} // namespace

bool IsSeriesFolderName(const std::string& name)
{
    const std::string prefix = ".series-";
    if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

void RemoveLeftSeriesFolders(const std::string& programFolder)
{
    std::error_code error;
    const fs::path folder = programFolder.empty() ? fs::path(".") : fs::path(programFolder);
    std::vector<fs::path> left;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        // symlink_status: a link of that name is not a series' folder, and is never followed.
        if (IsSeriesFolderName(it->path().filename().string()) && fs::is_directory(it->symlink_status(statusError)))
            left.push_back(it->path());
    }
    for (const fs::path& series : left) {
        // A series writes files only; each entry goes by itself (a link is
        // removed, not followed), and a folder in it keeps the series' folder.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(series, error), end; !error && it != end; it.increment(error)) {
            std::error_code statusError;
            if (!fs::is_directory(it->symlink_status(statusError)))
                entries.push_back(it->path());
        }
        for (const fs::path& entry : entries)
            fs::remove(entry, error);
        fs::remove(series, error);
    }
}

SeriesFiles::SeriesFiles(const std::string& programFolder)
{
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long bits = (static_cast<unsigned long long>(random()) << 32) ^ random();
        char name[40];
        std::snprintf(name, sizeof name, ".series-%012llx", bits & 0xFFFFFFFFFFFFull);
        const fs::path folder = programFolder.empty() ? fs::path(name) : fs::path(programFolder) / name;
        // false without an error: the name is taken, by a folder or anything else.
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, error);
            folder_ = folder.string();
            return;
        }
        if (error)
            break;
    }
    throw Error("Cannot create the folder for the runs of the series in \"" +
                AbsolutePath(programFolder.empty() ? "." : programFolder) + "\". " +
                (error ? error.message() : std::string("No free name was found")));
}

SeriesFiles::~SeriesFiles()
{
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string SeriesFiles::fileOf(bool warmUp, int number, const char* kind) const
{
    return (fs::path(folder_) / ((warmUp ? "warm-up-" : "run-") + std::to_string(number) + kind)).string();
}

std::string SeriesFiles::reportOf(bool warmUp, int number) const { return fileOf(warmUp, number, ".report"); }

std::string SeriesFiles::resultOf(bool warmUp, int number) const { return fileOf(warmUp, number, ".result"); }

void SeriesFiles::store(int number, const std::string& reportPath, const std::string& resultPath) const
{
    MoveInPlace(reportOf(false, number), reportPath);
    MoveInPlace(resultOf(false, number), resultPath);
}

} // namespace tachyra
