#pragma once
// The check that the test clip is the reference clip (report/ClipReference.h):
// before every run, and wherever the clip is made or linked. The size comes
// first; the SHA-256 is read once per file and remembered with the file's
// identity (platform/FileDigest.h), so that a later check of the same,
// unchanged file costs a look at the file, and any change reads it again.
#include "platform/files/FileDigest.h"
#include "report/ClipReference.h"

#include <cstdint>
#include <string>

namespace tachyra {

// The check compares with CurrentClipReference() (report/ClipReference.h).

struct ClipVerdict {
    bool reference = false; // it is the reference clip
    bool missing = false;   // there is no file (or a link to none)
    bool hashed = false;    // the check read the file (nothing was remembered for it)
    std::string problem;    // when neither: what is wrong, in words for the user
};
// `memo` is the file in which the check remembers what it read ("" to
// remember nothing); it is written only when the file was read, and only the
// running user's own memo, which no other user may change, is believed.
// The check looks at and reads the open file `clip`; the path's form opens it.
ClipVerdict CheckClip(const HeldFile& clip, const std::string& memo);
ClipVerdict CheckClip(const std::string& clip, const std::string& memo);

// The same as a yes or no for the first start (platform's ClipChecker): ""
// when `clip` is the reference clip, else what is wrong with it.
std::string ClipProblem(const std::string& clip, const std::string& memo);

// How the user gets the reference clip at `clip` (a full path): in a build's
// program folder with the clip tool; installed, by starting the program again.
std::string HowToMakeTheClip(const std::string& clip);

// Before a run: "" when x264/SVT_1080p50.mkv of the current directory is the
// reference clip, no other user may change it, and no first start is making
// it; otherwise the message. On "" `clip` holds the file that was checked,
// which the run hands to the encoder (else nothing is held).
std::string WhyTheRunCannotUseTheClip(HeldFile& clip);

// After the encode: "" when the clip that `clip` holds is as it was when it
// was checked; otherwise the message of a run that stores nothing.
std::string WhyTheClipChangedDuringTheRun(const HeldFile& clip);

} // namespace tachyra
