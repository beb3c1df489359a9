// What a held file does alike on each system; opening, looking, reading and
// closing the handle are the system's own (linux/, win32/).
#include "platform/files/FileDigest.h"

#include <utility>

namespace tachyra {

FileHash HashFile(const std::string& path) { return HeldFile(path).hash(); }

HeldFile::~HeldFile() { close(); }

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_), look_(std::move(other.look_))
{
    other.handle_ = Closed;
    other.look_ = FileLook{};
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        look_ = std::move(other.look_);
        other.handle_ = Closed;
        other.look_ = FileLook{};
    }
    return *this;
}

bool HeldFile::unchanged() const
{
    const FileLook now = lookNow();
    return now.state == FileState::Regular && now.identity == look_.identity;
}

} // namespace tachyra
