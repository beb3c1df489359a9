#include "platform/process/Process.h"

namespace tachyra {

// Windows console programs already end their lines with CR LF.
std::string ConsoleNewlines::convert(std::string_view bytes) { return std::string(bytes); }

} // namespace tachyra
