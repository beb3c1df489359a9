#pragma once
// Whether the program may use a program folder: the encoder in it runs at
// real-time priority and the program writes its files there, so a folder or
// an encoder that another user owns or may change could make it run that
// user's code (as root, say, with a user's XDG_DATA_HOME kept) or write
// through that user's links. Root's own files count as the user's: the
// system's folders and an installed encoder belong to root.
#include <string>

namespace tachyra {

// "" when `folder` and its x264 folder (as far as they exist) and every
// folder and link on the way to them belong to the user running the program
// or to root, and no other user may write to them (a folder on the way may
// be one that all may write to when only an entry's owner may remove it, as
// /tmp). Otherwise why not, in words, naming the file and its owner or mode.
std::string WhyProgramFolderIsUnsafe(const std::string& folder);

// The same for a file the program runs from it (the encoder): the file it
// ends at once links are followed, and everything on the way to it.
std::string WhyProgramFileIsUnsafe(const std::string& file);

// "" when `file` itself (a link is not followed) is a regular file of the
// user running the program that no other user may change: a note the
// program keeps for itself, which it may take as its own words only then.
// Otherwise why not.
std::string WhyFileIsNotTheUsersOwn(const std::string& file);

} // namespace tachyra
