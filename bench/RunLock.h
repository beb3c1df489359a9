#pragma once
// One run at a time in a program folder: two encodes at once would each take
// processor time from the other, and store results that say less than the
// machine can. A run, or a whole series, holds the folder's run lock
// (x264/Run.lock in the current folder) from its start to its end; the runs
// of a series share the series' lock. A second program that wants to run
// there is told which one holds it, and does not start.
#include <string>

namespace tachyra {

class RunLock {
public:
    // Takes the lock, or shares the one this program already holds. Throws
    // Error, with words for the user, when another program's run holds it or
    // the file at its place cannot be a lock. Without an x264 folder to hold
    // it (a folder that is no program folder), the run goes on without it and
    // its own checks say what is missing.
    RunLock();
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
};

// True when a run of another program holds the lock of the current folder:
// its encoder is not this program's to stop.
bool AnotherRunHoldsTheFolder();

// What a second program is told: "another run of the program is using this
// folder (pid N) ...".
std::string AnotherRunText(long holder);

} // namespace tachyra
