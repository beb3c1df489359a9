#pragma once
// This test process as /proc shows it: open descriptors, child processes and
// scheduling, for checks that nothing leaks.
#include <string>
#include <vector>

namespace tachyra::test {

int OwnProcessId();
// The descriptors open in this process right now.
int OpenDescriptorCount();

struct ChildProcess {
    int pid = 0;
    char state = '?'; // 'Z' for a zombie
};
// The processes whose parent is `parent` (by default this process).
std::vector<ChildProcess> ChildProcesses(int parent = OwnProcessId());
int ZombieChildCount();
// The process has gone or is a zombie: it runs no more.
bool ProcessEnded(int pid);

// Fields of a /proc/.../stat file, counting from 1 as proc(5) does
// ("policy" is field 41, "nice" field 19). Empty when it cannot be read.
std::vector<std::string> StatFields(const std::string& statText);
std::string ReadStat(const std::string& statPath);

// Whether children of this process can get real-time priority: it holds
// CAP_SYS_NICE (root does, unless it was dropped) or a real-time limit above 0.
bool MayGiveRealTimePriority();
// The command that starts a program without CAP_SYS_NICE, for runs without
// real-time priority; empty when the system has no such tool.
std::vector<std::string> WithoutRealTimeRights();

} // namespace tachyra::test
