/*
 * Decides which clip size, digest and frame count a run is held to, and answers whether a digest
 * or a frame count belongs to that clip. Only a build with TACHYRA_TEST_HOOKS parses the
 * environment variable, and text that does not parse falls back to the built-in values. Both
 * predicates try the built-in constants first, so the real clip is accepted even while a test
 * reference is set.
 */
#include "report/ClipReference.h"
#include "common/Sha256.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace tachyra {

namespace {

constexpr const char* TestSetting = "TACHYRA_TEST_CLIP_REFERENCE";

ClipReferenceInUse BuiltIn()
{
    return {ReferenceClip.size, std::string(ReferenceClip.sha256), ReferenceClipFrames, false};
}

#ifdef TACHYRA_TEST_HOOKS

bool AllDigits(std::string_view text)
{
    // Eighteen digits fit both 64-bit types, so std::stoull and std::stoll on text that passed
    // here cannot throw.
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "SIZE:SHA256" or "SIZE:SHA256:FRAMES"; nothing when the text is neither.
std::optional<ClipReferenceInUse> TestReference(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !AllDigits(text.substr(0, colon)))
        return std::nullopt;
    const std::string_view rest = text.substr(colon + 1);
    const std::size_t second = rest.find(':');
    // Without a second colon the count is npos and the digest is all of the rest, so both forms
    // share this path.
    const std::string_view sha256 = rest.substr(0, second);
    if (!IsHexDigest(sha256))
        return std::nullopt;
    ClipReferenceInUse reference{std::stoull(std::string(text.substr(0, colon))), std::string(sha256), std::nullopt,
                                 true};
    if (second != std::string_view::npos) {
        const std::string_view frames = rest.substr(second + 1);
        // A trailing colon leaves empty text here, which refuses the whole setting rather than
        // dropping the count.
        if (!AllDigits(frames))
            return std::nullopt;
        reference.frames = std::stoll(std::string(frames));
    }
    return reference;
}

#endif

} // namespace

ClipReferenceInUse CurrentClipReference()
{
    const char* test = std::getenv(TestSetting);
    if (!test || !*test)
        return BuiltIn();
#ifdef TACHYRA_TEST_HOOKS
    // Not a reference: the built-in one holds.
    return TestReference(test).value_or(BuiltIn());
#else
    static std::once_flag said;
    std::call_once(said, [] {
        std::cerr << TestSetting << " is set and ignored: only a build with its tests takes it. The clip is "
                  << "checked against the reference clip." << std::endl;
    });
    return BuiltIn();
#endif
}

bool IsReferenceClipSha256(std::string_view sha256)
{
    if (sha256 == ReferenceClip.sha256)
        return true;
    const ClipReferenceInUse reference = CurrentClipReference();
    return reference.forTests && sha256 == reference.sha256;
}

bool IsReferenceClipFrameCount(std::int64_t frames)
{
    if (frames == ReferenceClipFrames)
        return true;
    const ClipReferenceInUse reference = CurrentClipReference();
    // A test reference without a frame count accepts every number.
    return reference.forTests && (!reference.frames || frames == *reference.frames);
}

} // namespace tachyra
