#pragma once
// The reference test clip, x264/SVT_1080p50.mkv: what tools/make-clip.sh makes
// with its defaults, the same bytes on every machine with Debian 12's ffmpeg
// and x264. Every result in every table is a frame rate on these bytes:
// changing the clip (its tool, its parameters, the source's filters) changes
// every result, so these values change only with a new clip and a new table.
#include <cstdint>
#include <string_view>

namespace tachyra {

struct ClipReference {
    std::uint64_t size = 0;
    std::string_view sha256;  // 64 lower-case hexadecimal digits, as sha256sum prints them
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

} // namespace tachyra
