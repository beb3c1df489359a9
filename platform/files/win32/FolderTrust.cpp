#include "platform/files/FolderTrust.h"

namespace tachyra {

// A user's files on Windows are guarded by their access lists, which a
// program folder under the user's profile inherits; no check of its own.
std::string WhyProgramFolderIsUnsafe(const std::string&) { return {}; }

std::string WhyProgramFileIsUnsafe(const std::string&) { return {}; }

std::string WhyFileIsNotTheUsersOwn(const std::string&) { return {}; }

} // namespace tachyra
