/*
 * Reads a whole file into memory and splits text into lines, treating the first NUL byte as the
 * end of the text. ReadTextFile checks the kind of file before opening it and reports failures as
 * Error with the full path; ReadTextFileLines passes its result on to SplitTextLines.
 */
#include "common/TextFile.h"

#include "common/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tachyra {

namespace {

std::string FullPath(const std::string& path)
{
    // The error_code form reports failure without a filesystem exception, so the message can fall
    // back on the path as given.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

// Code 0 means that no cause was recorded; strerror would describe it as success.
std::string Reason(int code) { return code != 0 ? std::strerror(code) : "Unknown error"; }

[[noreturn]] void ThrowOpen(const std::string& path, int code)
{
    throw Error("Cannot open file \"" + FullPath(path) + "\". " + Reason(code));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::string ReadTextFile(const std::string& path)
{
    // Some systems open a folder for reading without complaint; it is no file.
    // Nor is a FIFO, whose opening would wait for a writer, or a device.
    std::error_code ignored;
    // A missing path passes both checks below, and the failing fopen then supplies the reason.
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    if (std::filesystem::is_directory(status))
        ThrowOpen(path, EISDIR);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Error("Cannot open file \"" + FullPath(path) + "\". It is not a regular file");

    // Cleared so that an older error is not reported if fopen fails without setting errno.
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        ThrowOpen(path, errno);

    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short read means the end or an error; ferror tells which after the loop.
        if (got < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        ThrowOpen(path, errno);

    if (const auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    return bytes;
}

std::vector<std::string> SplitTextLines(std::string_view text)
{
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // "\r\n" counts as one break, a lone "\r" or "\n" as one too: "a\r\n\nb" gives "a", ""
            // and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A break at the very end opens no further line, so "a\n" gives just "a", unlike SplitAt.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> ReadTextFileLines(const std::string& path) { return SplitTextLines(ReadTextFile(path)); }

} // namespace tachyra
