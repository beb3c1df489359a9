#include "platform/FolderTrust.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

std::string UserName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    const std::string number = "user " + std::to_string(uid);
    return entry && entry->pw_name ? number + " (" + entry->pw_name + ")" : number;
}

bool OwnerIsTrusted(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

// A group that holds the running user alone (a user's own group, as with a
// umask of 002) writes as the user does.
bool GroupIsTheUsersOwn(gid_t gid)
{
    if (gid != ::getegid())
        return false;
    const group* entry = ::getgrgid(gid);
    const passwd* user = ::getpwuid(::geteuid());
    if (!entry || !user || !entry->gr_name || !user->pw_name || std::strcmp(entry->gr_name, user->pw_name) != 0)
        return false;
    for (char** member = entry->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    return true;
}

std::string Mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why others may change `info`; "" when they may not. `onTheWay`: a folder
// that only leads to the file, where the sticky bit keeps others from
// replacing an entry that is not theirs.
std::string WhyOthersMayWrite(const std::string& path, const struct stat& info, bool onTheWay)
{
    if (!OwnerIsTrusted(info))
        return "\"" + path + "\" belongs to " + UserName(info.st_uid) + ", not to the user running the program (" +
               UserName(::geteuid()) + ")";
    if (S_ISLNK(info.st_mode))
        return {};
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0;
    const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !GroupIsTheUsersOwn(info.st_gid);
    if (!othersWrite && !groupWrites)
        return {};
    if (onTheWay && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return {};
    return "\"" + path + "\" may be changed by other users (mode " + Mode(info.st_mode) + ")";
}

// Walks `path` from the root, following links (each link and what it leads
// to is checked), up to the first part that is not there. `last` is where the
// walk ends, with links followed. `endOnTheWay`: the path's end, too, only
// leads further (the target of a link in the middle of a path).
std::string WalkPath(const fs::path& path, bool endOnTheWay, int& hops, fs::path& last)
{
    fs::path at = "/";
    std::vector<fs::path> parts(path.begin(), path.end());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const fs::path& part = parts[i];
        if (part == "/" || part.empty() || part == ".")
            continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            last = next;
            return {}; // not there (yet): the program makes it
        }
        const bool end = i + 1 == parts.size();
        if (S_ISLNK(info.st_mode)) {
            if (std::string why = WhyOthersMayWrite(next.string(), info, true); !why.empty())
                return why;
            if (++hops > 40)
                return "\"" + path.string() + "\": " + std::strerror(ELOOP);
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            if (error)
                return "\"" + next.string() + "\": " + error.message();
            fs::path reached;
            const fs::path full = target.is_absolute() ? target : at / target;
            if (std::string why = WalkPath(full, !end || endOnTheWay, hops, reached); !why.empty())
                return why;
            at = reached;
            if (end)
                break;
            continue;
        }
        if (std::string why = WhyOthersMayWrite(next.string(), info, !end || endOnTheWay); !why.empty())
            return why;
        at = next;
    }
    last = at;
    return {};
}

std::string WhyUnsafe(const std::string& path)
{
    int hops = 0;
    fs::path last;
    return WalkPath(fs::path(AbsolutePath(path)), false, hops, last);
}

} // namespace

std::string WhyProgramFolderIsUnsafe(const std::string& folder)
{
    const std::string absolute = AbsolutePath(folder);
    for (const std::string& path : {absolute, (fs::path(absolute) / "x264").string()})
        if (std::string why = WhyUnsafe(path); !why.empty())
            return why;
    return {};
}

std::string WhyProgramFileIsUnsafe(const std::string& file) { return WhyUnsafe(file); }

std::string WhyFileIsNotTheUsersOwn(const std::string& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        return "\"" + file + "\": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "\"" + file + "\" is not a regular file";
    if (info.st_uid != ::geteuid())
        return "\"" + file + "\" belongs to " + UserName(info.st_uid) + ", not to the user running the program (" +
               UserName(::geteuid()) + ")";
    return WhyOthersMayWrite(file, info, false);
}

} // namespace tachyra
