#pragma once
// The processor's name as Linux's own files give it, read below a root
// folder ("/" for this machine; the tests hand in trees of other machines).
// x86 kernels name the processor in /proc/cpuinfo; Arm kernels do not, so
// there the name comes from the firmware's SMBIOS processor record, or from
// the cores' identification (implementer and part of MIDR_EL1) with the
// board's name from the device tree.
#include <cstdint>
#include <string>
#include <vector>

namespace tachyra {

// Never "": at worst the machine's architecture name.
std::string SystemProcessorName(const std::string& root);

// The core's marketing name from MIDR_EL1's implementer and part numbers,
// "" when the table does not know it.
std::string ArmCoreName(uint32_t implementer, uint32_t part);

// The cores of a machine, one MIDR_EL1 value each: "Cortex-A76" when they
// are all of one kind, else each kind with its count, the larger part
// numbers (the bigger cores) first: "4x Cortex-A76 + 4x Cortex-A55".
std::string ArmCoresDescription(const std::vector<uint32_t>& midrs);

// The version text of the first SMBIOS processor record (type 4) of a raw
// table (/sys/firmware/dmi/tables/DMI), "" when it has none or only a
// placeholder ("Not Specified", "To Be Filled By O.E.M.").
std::string SmbiosProcessorVersion(const std::string& table);

} // namespace tachyra
