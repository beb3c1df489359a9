#pragma once
// Child processes for the encoder: started hidden at the highest priority the
// system allows, standard input from the null device, standard output and
// standard error through one pipe read in pieces; and stopping processes by
// their executable's name.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

enum class ChildPriority { RealTime, RaisedNice, Normal, Unknown };
std::string ChildPriorityText(ChildPriority priority);  // "real-time", "raised nice value", "normal"
// What the program needs for its children to get real-time priority here.
std::string WhatGivesRealTimePriority();  // "root or the CAP_SYS_NICE capability", "administrator rights"

struct ProcessRun {
    std::vector<std::string> argv;  // argv[0] is a path (relative to the current directory) or a name
    std::string stdoutFile;         // when not empty, standard output goes to this file, standard error to the pipe
};

// Starts the process and calls onRead with the bytes of each read (at most
// 256 bytes per read, exactly as read) until the pipe reports that no writer
// is left. Returns false, having called nothing, when the pipe or the process
// cannot be made (a program that does not exist included). Does not wait for
// the exit code; every descriptor is closed and the child is reaped on every path.
// `priority`, when given, receives what the child got.
bool RunCaptured(const ProcessRun& run, const std::function<void(std::string_view bytes)>& onRead,
                 ChildPriority* priority = nullptr);

// Every process whose executable file name equals `imageName` (letter case
// ignored, whole name) gets killed. Does not wait; never fails.
void KillProcess(const std::string& imageName);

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
