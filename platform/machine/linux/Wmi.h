#pragma once
// Linux answers the management properties from the sysfs CPU topology,
// falling back to /proc/cpuinfo; its tests hand in trees of their own.
#include "platform/machine/Wmi.h"

namespace tachyra {

// GetWmiProperty, reading the topology below `sysCpuRoot` (normally
// "/sys/devices/system/cpu") and `cpuinfoPath` (normally "/proc/cpuinfo").
std::string GetWmiPropertyFrom(const std::string& sysCpuRoot, const std::string& cpuinfoPath, const std::string& server,
                               const std::string& className, const std::string& propertyName);

} // namespace tachyra
