#pragma once
// The Windows process runner's own details, for its tests: how an argument
// list becomes a command line, and what the last start asked Windows for and
// got back. Wine accepts the real-time class and ignores it, so there only the
// request itself can be checked, not what the child got.
#include <string>
#include <vector>

namespace tachyra {

// The command line CreateProcessA receives for `argv`: each argument quoted
// where needed so that the child's C runtime splits it back unchanged.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

struct ChildStartRecord {
    bool started = false;
    unsigned long creationFlags = 0; // as passed to CreateProcessA
    unsigned long classAtStart = 0;  // GetPriorityClass right after the start (0: unreadable)
    bool askedAgain = false;         // SetPriorityClass called because the class was not real-time
    unsigned long classAfter = 0;    // GetPriorityClass after that (0: unreadable)
};

// The record of the last RunCaptured of this process that started a child.
ChildStartRecord LastChildStart();

} // namespace tachyra
