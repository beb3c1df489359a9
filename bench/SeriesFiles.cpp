#include "bench/SeriesFiles.h"

#include "common/Error.h"
#include "platform/FileSystem.h"
#include "platform/TextFileWrite.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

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
