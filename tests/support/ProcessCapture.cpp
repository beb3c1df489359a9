#include "support/ProcessCapture.h"

#include <algorithm>

namespace tachyra::test {

Capture Run(const std::vector<std::string>& argv, const std::string& stdoutFile)
{
    Capture capture;
    capture.started = RunCaptured(
        ProcessRun{argv, stdoutFile},
        [&](std::string_view bytes) {
            capture.bytes.append(bytes);
            ++capture.reads;
            capture.largestRead = std::max(capture.largestRead, bytes.size());
        },
        &capture.priority);
    return capture;
}

} // namespace tachyra::test
