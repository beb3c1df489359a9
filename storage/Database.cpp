/*
 * Turns a database's textual address into an open Storage and keeps an SQLite database's files
 * closed to other users. ParseDatabaseUrl settles the kind once, and the functions that show or
 * open the database choose by that kind alone. MakeDatabasePrivate works on paths by itself: it
 * opens and checks every part first, and only then changes modes. Its errors carry shell commands
 * the operator can paste, which is why paths and user names are quoted for the shell.
 */
#include "storage/Database.h"

#include "storage/PostgresConnection.h"
#include "storage/PostgresStorage.h"
#include "storage/SqliteStorage.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tachyra::server {

namespace {

// A path as one word of a shell command the operator may paste.
std::string ShellWord(const std::string& text)
{
    constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:@%,=";
    // An empty text goes on to the quoting, since it would vanish from the command as a bare word;
    // it comes out as ''.
    if (!text.empty() && text.find_first_not_of(plain) == std::string::npos)
        return text;
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The name of a user, or the number as text when the lookup fails or finds no entry; chown takes
// either. The entry's strings lie in `buffer`, so the name is copied out on return.
std::string UserName(uid_t user)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(user);
}

// Owns one file descriptor and closes it once; copying is barred because two owners would close
// the same number twice. A negative value stands for a failed open and is kept for the caller to
// test.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// For SQLite the location is the path after the 7 characters of "sqlite:"; for PostgreSQL it is
// the whole text, scheme included. Anything else throws, and a text with "://" goes through
// ShownPostgresUrl before the message quotes it.
DatabaseUrl ParseDatabaseUrl(const std::string& text)
{
    const std::string_view value = text;
    if (value.starts_with("sqlite:")) {
        const std::string path(value.substr(7));
        if (path.empty())
            throw std::invalid_argument(
                "'sqlite:' needs the database file's path, as in sqlite:server-data/reports.sqlite");
        return {DatabaseUrl::Kind::Sqlite, path};
    }
    if (value.starts_with("postgresql://") || value.starts_with("postgres://"))
        return {DatabaseUrl::Kind::Postgresql, text};
    throw std::invalid_argument("a database is sqlite:PATH or postgresql://..., not '" +
                                (value.find("://") == std::string_view::npos ? text : ShownPostgresUrl(text)) + "'");
}

std::string ShownDatabaseUrl(const DatabaseUrl& url)
{
    return url.kind == DatabaseUrl::Kind::Sqlite ? "sqlite:" + url.location : ShownPostgresUrl(url.location);
}

// The caller owns the storage. `timeout` reaches PostgreSQL only; for SQLite it is ignored.
std::unique_ptr<Storage> OpenDatabase(const DatabaseUrl& url, Opening opening, std::chrono::milliseconds timeout)
{
    if (url.kind == DatabaseUrl::Kind::Sqlite)
        return std::make_unique<SqliteStorage>(url.location, opening);
    return std::make_unique<PostgresStorage>(url.location, opening, timeout);
}

// Takes away group's and others' access to the database file, its companions and, unless
// `dataFolder` is empty, the folder. Throws when a part cannot be examined, belongs to another
// user or cannot be changed.
void MakeDatabasePrivate(const std::string& file, const std::string& dataFolder)
{
    struct Part {
        std::string path;
        bool folder = false;
        std::unique_ptr<Descriptor> opened;
        mode_t mode = 0;
    };
    std::vector<Part> parts;
    if (!dataFolder.empty())
        parts.push_back({dataFolder, true, {}, 0});
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes,
    // and the log holds the same data as the database itself.
    for (const char* suffix : {"", "-wal", "-shm"})
        parts.push_back({file + suffix, false, {}, 0});

    // First every part looked at, then changed: a refusal changes nothing.
    const uid_t self = ::geteuid();
    std::vector<std::string> foreign; // of another user: left as they are
    uid_t foreignOwner = 0;
    // The descriptors stay open in `parts` until the function ends, because the second loop
    // changes modes through them. O_PATH needs no read permission on the object, so a file of mode
    // 0 can be examined too.
    for (Part& part : parts) {
        // The object itself, whatever takes its name meanwhile; SQLite
        // follows a link at the database's name, and so does this.
        part.opened = std::make_unique<Descriptor>(
            ::open(part.path.c_str(), O_PATH | O_CLOEXEC | (part.folder ? O_DIRECTORY : 0)));
        if (part.opened->get() < 0) {
            // A file that does not exist yet is passed over, its negative descriptor telling the
            // second loop to skip it; a missing folder is an error.
            if (errno == ENOENT && !part.folder)
                continue;
            throw std::runtime_error("cannot look at the owner and mode of " + part.path + ": " + std::strerror(errno));
        }
        struct stat info {};
        if (::fstat(part.opened->get(), &info) != 0)
            throw std::runtime_error("cannot look at the owner and mode of " + part.path + ": " + std::strerror(errno));
        if (!part.folder && !S_ISREG(info.st_mode))
            throw std::runtime_error(part.path + " is not a regular file; the server keeps its database there");
        // The set-id and sticky bits are kept along with the permissions, so that the chmod below
        // puts them back unchanged.
        part.mode = info.st_mode & 07777;
        if (info.st_uid != self) {
            foreign.push_back(part.path);
            foreignOwner = info.st_uid;
        }
    }
    if (!foreign.empty()) {
        std::string listed, words;
        for (const std::string& path : foreign) {
            listed += (listed.empty() ? "" : ", ") + path;
            // Each word brings its own leading space, so the list can follow both "chown USER" and
            // "chmod go=" directly.
            words += ' ' + ShellWord(path);
        }
        const std::string user = UserName(self);
        const bool one = foreign.size() == 1;
        throw std::runtime_error(listed + (one ? " belongs" : " belong") + " to the user " + UserName(foreignOwner) +
                                 ", not to " + user + ", who runs the server: give " + (one ? "it" : "them") +
                                 " to the server's user (chown " + ShellWord(user) + words + "; chmod go=" + words +
                                 ") or start the server as its owner");
    }
    for (const Part& part : parts) {
        // A part already closed to group and others is left untouched, so no chmod is tried on it
        // even where the file system is read-only.
        if (part.opened->get() < 0 || (part.mode & 077) == 0)
            continue;
        // Through the descriptor's name in /proc: the object looked at above.
        const std::string own = "/proc/self/fd/" + std::to_string(part.opened->get());
        // Only the low six permission bits are cleared: 0644 becomes 0600 and 0755 becomes 0700.
        // fchmod does not take an O_PATH descriptor, hence the name in /proc.
        int changed = ::chmod(own.c_str(), part.mode & ~mode_t(077));
        if (changed != 0 && errno == ENOENT)
            changed = ::chmod(part.path.c_str(), part.mode & ~mode_t(077));
        if (changed != 0 && errno == EROFS)
            throw std::runtime_error(part.path + " is not writable: it is on a read-only file system, and the server " +
                                     "writes its database there");
        if (changed != 0)
            throw std::runtime_error("cannot make " + part.path +
                                     " private to the server's user: " + std::strerror(errno) +
                                     "; make it so (chmod go= " + ShellWord(part.path) + ") and start the server again");
    }
}

} // namespace tachyra::server
