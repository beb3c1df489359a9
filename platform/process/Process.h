#pragma once
// Child processes for the encoder: started hidden at the highest priority the
// system allows, standard input from the null device, standard output and
// standard error through one pipe read in pieces, with how each one ended;
// and stopping the encoders that this program started.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

enum class ChildPriority { RealTime, RaisedNice, Normal, Unknown };
std::string ChildPriorityText(ChildPriority priority); // "real-time", "raised nice value", "normal"
// What the program needs for its children to get real-time priority here.
std::string WhatGivesRealTimePriority(); // "root or the CAP_SYS_NICE capability", "administrator rights"

struct ProcessRun {
    std::vector<std::string> argv; // argv[0] is a path (relative to the current directory) or a name
    std::string stdoutFile;        // when not empty, standard output goes to this file, standard error to the pipe
    // Linux: an open descriptor (HeldFile::descriptor) that the child gets as
    // descriptor PassedDescriptor, the one it has besides the standard three;
    // -1 for none. Elsewhere there is none to pass, and it is not looked at.
    int passedDescriptor = -1;
};

// The number at which a child finds ProcessRun::passedDescriptor.
inline constexpr int PassedDescriptor = 3;

// How a child names the file it was passed: "/dev/fd/3" on Linux, where it
// reads the very file that was opened, whatever lies at `path` by then; on
// Windows, where the program holds the file so that nobody may change or
// replace it, `path` itself.
std::string PassedFileArgument(const std::string& path);

// How a child of RunCaptured ended, as far as the system told.
struct ChildEnd {
    enum class Way {
        Unknown,    // not known: its output ended, but it had not ended a few seconds later
        NotStarted, // the program could not be started
        Exited,     // it ended by itself (or was terminated) with an exit status
        Signalled,  // a signal ended it
    };
    Way way = Way::Unknown;
    long long number = 0; // Exited: the exit status; Signalled: the signal's number
    // NotStarted: why, in the system's words ("No such file or directory");
    // Signalled: the signal's name ("SIGKILL"); Exited: the status in hex when
    // it is a Windows exception code ("0xC0000005"), else "".
    std::string detail;
};

// Starts the process and calls onRead with the bytes of each read (at most
// 256 bytes per read, exactly as read) until the pipe reports that no writer
// is left. Returns false, having called nothing, when the pipe or the process
// cannot be made (a program that does not exist included). Every descriptor
// is closed and the child is reaped on every path. `priority`, when given,
// receives what the child got; `end`, when given, how it ended: once its
// output has ended the child is given a few seconds to end, and one that runs
// on after that is reaped later, its end Unknown.
bool RunCaptured(const ProcessRun& run, const std::function<void(std::string_view bytes)>& onRead,
                 ChildPriority* priority = nullptr, ChildEnd* end = nullptr);

// Stops this program's own encoders of the file `encoder` (a path relative to
// the current directory, or absolute). Stopped are every process that
// RunCaptured started and that still runs under that file's name (its last
// part, letter case ignored, whole name), and every other process of this
// user that runs that very file, such as one that an earlier start of the
// program left behind. Any other process of that name, another program's or
// another user's, is left alone. Does not wait; never fails.
void KillProcess(const std::string& encoder);

// Brings console output to the CR LF convention of the logic: on Linux every
// LF that no CR directly precedes (also across reads) becomes CR LF; where
// console programs already write CR LF it passes the bytes through.
class ConsoleNewlines {
public:
    std::string convert(std::string_view bytes);

private:
    bool lastWasCR_ = false;
};

} // namespace tachyra
