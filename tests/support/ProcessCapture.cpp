/*
 * Runs a child through RunCaptured and gathers its output in a Capture. Run and RunToEnd share one
 * helper, which asks for the child's end on behalf of RunToEnd alone.
 */
#include "support/ProcessCapture.h"

#include <algorithm>

namespace tachyra::test {

namespace {

Capture Captured(const std::vector<std::string>& argv, const std::string& stdoutFile, bool toEnd)
{
    Capture capture;
    capture.started = RunCaptured(
        ProcessRun{argv, stdoutFile},
        [&](std::string_view bytes) {
        capture.bytes.append(bytes);
        // Chunks of 3 and 5 bytes give reads 2 and largestRead 5.
        ++capture.reads;
        capture.largestRead = std::max(capture.largestRead, bytes.size());
        },
        &capture.priority, toEnd ? &capture.end : nullptr);
    return capture;
}

} // namespace

Capture Run(const std::vector<std::string>& argv, const std::string& stdoutFile)
{
    return Captured(argv, stdoutFile, false);
}

Capture RunToEnd(const std::vector<std::string>& argv) { return Captured(argv, {}, true); }

} // namespace tachyra::test
