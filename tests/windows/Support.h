#pragma once
// Helpers of the Windows tests beside the ones they share with the Linux
// tests (tests/support/): processes by name, handles, and this program
// started again as a child.
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <string>
#include <vector>

namespace tachyra::wintest {

using namespace tachyra::test;

// This program's own file.
std::string SelfPath();

// Process identifiers of every running process whose image name is `name`
// (letter case ignored).
std::vector<unsigned long> ProcessesNamed(const std::string& name);
// Handles this process holds now.
unsigned long OwnHandleCount();

// What this program does when started with "--child <mode> ...".
int RunAsChild(const std::vector<std::string>& args);

} // namespace tachyra::wintest
