#include "platform/process/Process.h"

namespace tachyra {

// Linux console programs end their lines with LF alone; the logic expects the
// CR LF of a Windows console. A CR that ended the previous call still counts.
std::string ConsoleNewlines::convert(std::string_view bytes)
{
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        if (c == '\n' && !lastWasCR_)
            converted.push_back('\r');
        converted.push_back(c);
        lastWasCR_ = c == '\r';
    }
    return converted;
}

} // namespace tachyra
