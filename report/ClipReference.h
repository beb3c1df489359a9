#pragma once
// The reference test clip, x264/SVT_1080p50.mkv: what tools/make-clip.sh makes
// with its defaults, the same bytes on every machine with Debian 12's ffmpeg
// and x264. Every result in every table is a frame rate on these bytes:
// changing the clip (its tool, its parameters, the source's filters) changes
// every result, so these values change only with a new clip and a new table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tachyra {

struct ClipReference {
    std::uint64_t size = 0;
    std::string_view sha256; // 64 lower-case hexadecimal digits, as sha256sum prints them
};

inline constexpr ClipReference ReferenceClip{38544081,
                                             "3c8bd8e0b0efbd81a7e331bb26048db3894064c6ec668045d1980816baf81278"};

// How tools/make-clip.sh makes it (its defaults; the script says why each is so).
inline constexpr int ReferenceClipWidth = 1920;
inline constexpr int ReferenceClipHeight = 1080;
inline constexpr int ReferenceClipFramesPerSecond = 50;
inline constexpr int ReferenceClipFrames = 500;
// Source: testsrc2, blended (overlay, 0.6) with a game of life (480x270, seed
// 2026, mold 10) blown up four times, temporal noise 8; ffmpeg -cpuflags 0.
// Encode: libx264 -preset fast -crf 21.9, threads=16, mbtree=0,
// asm=MMX2,SSE,SSE2,SSE2Fast; bitexact, no metadata; Matroska. About 30.8 Mbit/s.

// The reference that the runs check their clip against and whose whole frame
// count an encode must report: the built-in one. A build with its tests
// (TACHYRA_TEST_HOOKS, which CMake sets when TACHYRA_TESTS is on) takes
// instead the one that TACHYRA_TEST_CLIP_REFERENCE names, "SIZE:SHA256" or
// "SIZE:SHA256:FRAMES", so that the tests can run on a clip of a few frames;
// without a frame count a run's frames are not checked. A build without its
// tests, the packages' programs, never takes the variable: set, it is said
// once on standard error that it is ignored.
struct ClipReferenceInUse {
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::int64_t> frames; // the frames of the whole clip, when known
    bool forTests = false;
};
ClipReferenceInUse CurrentClipReference();

// Whether a report's clip, named by its SHA-256 or by the frame count of its
// "encoded" line, is the reference clip: the built-in one, or the test
// reference of a build with its tests (any frame count, when it gives none).
bool IsReferenceClipSha256(std::string_view sha256);
bool IsReferenceClipFrameCount(std::int64_t frames);

} // namespace tachyra
