#pragma once
// A report as a client sent it: checked with the same code as tachyra-verify,
// and what the server keeps of it when it is intact.
#include "report/ReportCheck.h"
#include "storage/FigureText.h"
#include "storage/Storage.h"

#include <string>
#include <string_view>

namespace tachyra::server {

struct ReceivedReport {
    bool accepted = false;
    ReportVerdict verdict = ReportVerdict::NoReport; // Intact, Edited, NoReport or Unfit
    std::string reason;                              // in the checker's words, "" when accepted
    NewReport report;                                // filled when accepted
};

// Checks the bytes with the key and takes the label, the frame rate, the
// result line and the encoder's version line out of an intact report. A
// report whose label could not stand as a row of the results table (it must
// end with its only ")", be printable ASCII, and be at most MaxLabelLength
// bytes), whose frame rate is not written as the encoder writes it or lies
// outside the range a run can give, or whose "encoded" line counts other
// frames than the reference clip's (FrameCountProblem, report/ReportCheck.h),
// is refused as unfit. The bytes are read once: the check's lines give the
// label, the scan and the content key.
//
// The verification code shows only that the covered lines were not edited
// by someone without the key; the key is in every build, so a report can be
// forged. These checks and the hold for review (storage/Storage.h) limit what
// a forged one can do to the table.
ReceivedReport ReadReport(std::string_view bytes, std::string_view key);

inline constexpr std::size_t MaxLabelLength = 256;

// The frame rates a run of the clip can give, in tenths, as its result line
// has them. Below 0.1 fps the result line says 0, which no run stores, and
// the 500 frames would take well over an hour; the fastest machines encode
// the 1080p clip at a few hundred frames a second, so 1000 leaves room for
// years of faster processors and keeps every row's rate to 4 digits.
inline constexpr int64_t MinFpsTenths = 1;
inline constexpr int64_t MaxFpsTenths = 10000;

} // namespace tachyra::server
