#pragma once
// Program-wide values. The probe writes the machine values before the main
// window shows and nothing changes them afterwards; OwnFps is only touched on
// the UI thread. So no lock guards them.
#include <cstdint>
#include <string>

namespace tachyra {

inline std::string SystemLabel;
inline double CpuGHz = 0;
inline int64_t ProcessorCount = 0;
inline int64_t CoreCount = 0;
inline int64_t LogicalCount = 0;
inline double OwnFps = 0;

} // namespace tachyra
