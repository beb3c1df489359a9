#include "platform/files/FolderTrust.h"

#include "platform/files/FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The access list of `path` (not following a link), as the kernel keeps it
// in its extended attribute: a version, then entries of a tag, permissions
// and an id. Who besides the mode's owner, group and others it lets write,
// in words; "" when nobody. The mask entry bounds every named entry.
std::string WhoElseTheAccessListLetsWrite(const std::string& path)
{
    constexpr std::uint16_t NamedUser = 0x02, NamedGroup = 0x08, Mask = 0x10, Write = 0x02;
    char bytes[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    if (size < 4)
        return {}; // no list (or no support for one): the mode says it all
    const auto entries = (static_cast<std::size_t>(size) - 4) / 8;
    const auto field16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
    };
    const auto field32 = [&](std::size_t at) {
        return std::uint32_t(field16(at)) | std::uint32_t(field16(at + 2)) << 16;
    };
    std::uint16_t mask = Write;
    for (std::size_t i = 0; i < entries; ++i)
        if (field16(4 + 8 * i) == Mask)
            mask = field16(4 + 8 * i + 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 4 + 8 * i;
        const std::uint16_t tag = field16(at);
        if (!(field16(at + 2) & mask & Write))
            continue;
        const std::uint32_t id = field32(at + 4);
        if (tag == NamedUser && id != ::geteuid() && id != 0)
            return UserName(id);
        if (tag == NamedGroup && !GroupIsTheUsersOwn(id))
            return "group " + std::to_string(id);
    }
    return {};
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
    // An access list can let a user or group write that the mode never shows.
    const std::string listed = WhoElseTheAccessListLetsWrite(path);
    if (!othersWrite && !groupWrites && listed.empty())
        return {};
    if (onTheWay && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return {};
    if (!othersWrite && !groupWrites)
        return "\"" + path + "\" may be changed by other users (its access list lets " + listed + " write it)";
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
