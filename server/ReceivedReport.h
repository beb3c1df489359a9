#pragma once
// A report as a client sent it: checked with the same code as tachyra-verify,
// and what the server keeps of it when it is intact.
#include "server/Storage.h"

#include <string>
#include <string_view>

namespace tachyra::server {

struct ReceivedReport {
    bool accepted = false;
    std::string verdict;  // "intact", "edited", "no report", or "unfit"
    std::string reason;   // in the checker's words, "" when accepted
    NewReport report;     // filled when accepted
};

// Checks the bytes with the key and takes the label, the frame rate, the
// result line and the encoder's version line out of an intact report. A
// report whose label could not stand as a row of the results table (it must
// end with its only ")", hold no control character, and be at most
// MaxLabelLength bytes) is refused as "unfit".
ReceivedReport ReadReport(std::string_view bytes, std::string_view key);

inline constexpr std::size_t MaxLabelLength = 256;

// A frame rate rounded to one decimal the way the run rounds its own.
double RoundLikeTheRun(double fps);

} // namespace tachyra::server
