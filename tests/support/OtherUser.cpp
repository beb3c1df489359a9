/*
 * Hands folders and links to another user and tells links from what they point to, reporting
 * failure by return value.
 */
#include "support/OtherUser.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace tachyra::test {

bool GiveFolderToOtherUser(const std::string& folder, std::string& reason)
{
    if (::chown(folder.c_str(), OtherUserId, OtherUserId) != 0 || ::chmod(folder.c_str(), 0777) != 0) {
        reason = std::string("handing the folder to user 65534: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PlantLink(const std::string& target, const std::string& link)
{
    // lchown changes the link itself, where chown would follow it to the target. A link whose
    // owner could not be changed stays in place.
    return ::symlink(target.c_str(), link.c_str()) == 0 && ::lchown(link.c_str(), OtherUserId, OtherUserId) == 0;
}

bool IsLink(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(path, error);
}

} // namespace tachyra::test
