/*
 * Reads a file's modification time as local text and copies that time from one file to another,
 * reporting failures through return values by way of the error_code overloads.
 */
#include "results/TableDate.h"

#include <chrono>
#include <ctime>
#include <filesystem>

namespace tachyra {

std::optional<std::string> FileDate(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // The file clock may count from another epoch and in finer steps, so the time is converted and
    // cast before to_time_t takes it.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written)));
    // Only the UI thread asks, so localtime's one buffer is not shared.
    const std::tm* local = std::localtime(&seconds);
    // The text needs 16 characters and its end mark.
    char text[32] = {};
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local) == 0)
        return std::nullopt;
    return std::string(text);
}

bool CarryFileDate(const std::string& from, const std::string& to)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(from, error);
    if (error)
        return false;
    std::filesystem::last_write_time(to, written, error);
    return !error;
}

} // namespace tachyra
