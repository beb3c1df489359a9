// Tachyra's encoder adapter, staged as x264/x264 in the program folder.
// To run another encoder: configure the build with
//   -DTACHYRA_STOCK_ENCODER=/absolute/path/to/x264
// and build again, or put a patched encoder build that knows
// "--demuxer-threads" in place of this file.
//
// The benchmark passes "--demuxer-threads N", which only patched encoder
// builds know; this drops that option and its value and runs the stock
// encoder found when the program folder was made, by its absolute path (never
// a search of PATH), with everything else unchanged. It is a program and not a
// script, and it execs, so that every process of a run is named "x264", and
// the running encoder keeps the first argument it was started with
// ("x264/x264"), by which the program knows it as one of its own.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#ifndef TACHYRA_STOCK_ENCODER
#define TACHYRA_STOCK_ENCODER ""
#endif

int main(int argc, char** argv)
{
    const char* const stock = TACHYRA_STOCK_ENCODER;
    if (stock[0] != '/') {
        std::fprintf(stderr, "x264 [error]: no stock x264 encoder was found when this program folder was made;"
                             " install x264 and build again\n");
        return 127;
    }
    // A build pointed at this very file would run itself for ever.
    char self[PATH_MAX];
    char target[PATH_MAX];
    if (::realpath("/proc/self/exe", self) && ::realpath(stock, target) && std::strcmp(self, target) == 0) {
        std::fprintf(stderr, "x264 [error]: the stock encoder %s is this adapter itself\n", stock);
        return 127;
    }

    std::vector<char*> arguments;
    arguments.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demuxer-threads") == 0) {
            ++i; // and its value
            continue;
        }
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execv(stock, arguments.data());
    std::fprintf(stderr, "x264 [error]: cannot run the stock encoder %s: %s\n", stock, std::strerror(errno));
    return 127;
}
