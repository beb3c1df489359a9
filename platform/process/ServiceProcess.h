#pragma once
// What a long-running service asks of the system about its own process: a
// reader of its output that goes away must not end it, it needs a descriptor
// for every connection it holds open, and it should know when it runs with
// every right of the machine.
#include <cstddef>

namespace tachyra {

// Writing to a pipe or socket whose reader is gone fails with an error
// instead of ending the process.
void IgnoreBrokenPipe();

struct OpenFileLimit {
    std::size_t soft = 0; // what the process may open now
    std::size_t hard = 0; // what it may raise `soft` to by itself
};

// Raises the limit on open files towards `wanted`, as far as the hard limit
// allows; never lowers it. Answers the limit as it then stands.
OpenFileLimit RaiseOpenFileLimit(std::size_t wanted);

// Whether the process runs as the superuser (root; on Windows an elevated
// administrator).
bool RunsAsSuperuser();

} // namespace tachyra
