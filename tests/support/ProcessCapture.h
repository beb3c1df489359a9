#pragma once
// A child run through the process runner with everything it wrote collected,
// and how it came in: plain C++, shared by the Linux and the Windows tests.
#include "platform/process/Process.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tachyra::test {

struct Capture {
    bool started = false;
    std::string bytes;
    int reads = 0;
    std::size_t largestRead = 0;
    ChildPriority priority = ChildPriority::Unknown;
    ChildEnd end; // RunToEnd only
};

Capture Run(const std::vector<std::string>& argv, const std::string& stdoutFile = {});
// The same, and how the child ended.
Capture RunToEnd(const std::vector<std::string>& argv);

} // namespace tachyra::test
