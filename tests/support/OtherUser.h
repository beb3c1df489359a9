#pragma once
// A folder that another user may write to, and links that user plants in it:
// the setting in which the program must not write through a link. The other
// user is "nobody" (65534); handing files to it needs root.
#include <string>

namespace tachyra::test {

inline constexpr unsigned OtherUserId = 65534;

// Gives `folder` to the other user with write access for it; false (and the
// reason) when this process may not.
bool GiveFolderToOtherUser(const std::string& folder, std::string& reason);

// A symbolic link at `link` that points to `target`, owned by the other user.
bool PlantLink(const std::string& target, const std::string& link);

// Whether `path` itself (not what it may point to) is a symbolic link.
bool IsLink(const std::string& path);

} // namespace tachyra::test
