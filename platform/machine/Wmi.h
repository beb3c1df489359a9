#pragma once
// The machine-management properties the probe reads, with their contract:
// the text form of the property on the first object of the class whose value
// is not null, or "" when there is none or anything fails. Never throws.
// The properties:
//   Win32_ComputerSystem.NumberOfProcessors      packages
//   Win32_Processor.NumberOfCores                cores of the first package
//   Win32_Processor.NumberOfLogicalProcessors    logical processors of the first package
#include <string>

namespace tachyra {

std::string GetWmiProperty(const std::string& server, const std::string& className, const std::string& propertyName);

} // namespace tachyra
