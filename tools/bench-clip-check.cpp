// What the check of the test clip costs before a run: the first check of a
// clip (it reads and hashes the whole file, once with the file in the page
// cache and once after asking the kernel to drop it), and a later check of
// the same unchanged file (its remembered hash). Prints figures; judges nothing.
//   bench-clip-check [CLIP]   (default x264/SVT_1080p50.mkv, the reference clip)
#include "bench/ClipCheck.h"
#include "common/Settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Asks the kernel to drop the file's pages from its cache (clean pages only).
void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string clip = argc > 1 ? argv[1] : std::string(tachyra::ClipPath);
    std::error_code error;
    const auto size = std::filesystem::file_size(clip, error);
    if (error) {
        std::fprintf(stderr, "bench-clip-check: %s: %s\n", clip.c_str(), error.message().c_str());
        return 1;
    }
    const std::string scratch = (std::filesystem::temp_directory_path() / "bench-clip-check-XXXXXX").string();
    std::vector<char> name(scratch.begin(), scratch.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        std::perror("bench-clip-check: mkdtemp");
        return 1;
    }
    const std::string memo = std::string(name.data()) + "/memo";

    auto check = [&](bool forget) {
        if (forget)
            std::filesystem::remove(memo, error);
        const auto start = Clock::now();
        const tachyra::ClipVerdict verdict = tachyra::CheckClip(clip, memo);
        return std::pair{Milliseconds(Clock::now() - start), verdict};
    };

    DropFromCache(clip);
    const auto [cold, coldVerdict] = check(true);
    const auto [warm, warmVerdict] = check(true);
    std::vector<double> later;
    for (int i = 0; i < 200; ++i)
        later.push_back(check(false).first);
    std::sort(later.begin(), later.end());

    std::printf("clip: %s, %llu bytes: %s\n", clip.c_str(), static_cast<unsigned long long>(size),
                warmVerdict.reference ? "the reference clip"
                                      : ("not the reference clip: " + warmVerdict.problem).c_str());
    std::printf("first check, file dropped from the page cache: %8.1f ms%s\n", cold,
                coldVerdict.hashed ? "" : " (not read)");
    std::printf("first check, file in the page cache:           %8.1f ms%s  (%.0f MB/s)\n", warm,
                warmVerdict.hashed ? "" : " (not read)", warmVerdict.hashed ? size / warm / 1000 : 0.0);
    std::printf("later check of the same file, median of %zu:   %8.3f ms (slowest %.3f ms)\n", later.size(),
                later[later.size() / 2], later.back());
    std::filesystem::remove_all(name.data(), error);
    return 0;
}
