#include "platform/machine/CpuTimes.h"

// Windows has no counter of time taken by a hypervisor, and the encoder's
// time would need its process handle: the figures are not available there.
namespace tachyra {

std::optional<SystemCpuTimes> ReadSystemCpuTimes(const std::string&) { return std::nullopt; }

std::optional<ProcessCpuTimes> ReadProcessCpuTimes() { return std::nullopt; }

} // namespace tachyra
