/*
 * Works out and checks the file-system places the registry store uses. It builds a default path
 * from the environment or the password database, and resolves a given path following only links
 * owned by the user or root, into a folder nobody else may write. It makes missing parent folders
 * with mode 0700 and names the counter and marks files after the store. A damaged store is renamed
 * aside with a time stamp, its WAL and journal with it, without overwriting any existing name.
 * MapPrivateWords maps a small shared file and refuses one that others could write; failures come
 * back as errno, an empty result or nullptr.
 */
#include "platform/registry/RegistryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::registry {
namespace {

// Prefix of the last-resort folder; the effective uid is appended to it, and EnsureParentFolder
// checks the ownership of any folder under this prefix even when it already existed.
constexpr char kTmpFallback[] = "/tmp/lumora-";
// Cap on symbolic links followed while resolving one path; going past it returns ELOOP, which also
// ends link cycles.
constexpr int kMaxLinks = 40;

bool IsAbsolute(const char* p)
{
    // A null pointer, as getenv gives for an unset variable, counts as not absolute, so getenv
    // results can be passed straight in.
    return p != nullptr && p[0] == '/';
}

std::string HomeFromPasswd()
{
    // A fixed 16 KiB area for the entry's strings; an entry needing more makes getpwuid_r fail,
    // and the function then returns empty.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Only an absolute home directory is taken, as DefaultStorePath also asks of XDG_CONFIG_HOME
    // and HOME.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && IsAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// A shared folder like /tmp is only usable if nobody else could have planted it.
bool OwnedPrivately(const std::string& dir)
{
    struct stat st{};
    // lstat, so a link standing in for the folder is not followed; the folder must be a real
    // directory of the effective user with no group or other permission bits at all.
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0077) == 0;
}

// Like rename(2), but fails with EEXIST instead of replacing `to`.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE the kernel fails the rename with EEXIST when the target exists, in one
    // atomic step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the flag or the call is not supported here; any other error, EEXIST
    // included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: link refuses to replace, too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    // Avoids a double slash at the root: Joined("/", "etc") is "/etc", Joined("/a", "b") is
    // "/a/b".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void PushParts(std::deque<std::string>& todo, const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the part after the last slash be taken; start then passes the size and the loop
    // ends.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The user's: no other user may replace what is in it or write to it. A
// group-writable folder is common where each user has a group of their own.
bool OwnedByUserAlone(const struct stat& st)
{
    // Group-writable passes, other-writable does not; ownership is by effective uid.
    return st.st_uid == geteuid() && (st.st_mode & S_IWOTH) == 0;
}

} // namespace

std::string ParentOf(const std::string& file)
{
    auto slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    // Example: "/a/b/db" gives "/a/b".
    return file.substr(0, slash);
}

// Maps the first `size` bytes of a small file of the user's that nobody else
// may write, made (and grown) as needed. nullptr when that cannot be had.
void* MapPrivateWords(const std::string& path, std::size_t size, FileId& id)
{
    // O_NOFOLLOW refuses a link as the last component, O_NONBLOCK keeps the open from blocking on
    // a FIFO placed there, and mode 0600 applies only when the file is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    // Stays MAP_FAILED when any check fails, so the single test below covers every refusal.
    void* map = MAP_FAILED;
    // Whoever else could write it could hide commits from us; then ask SQLite every time.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
        (st.st_size >= static_cast<off_t>(size) || ::ftruncate(fd, static_cast<off_t>(size)) == 0))
        map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    // The mapping stays valid after its descriptor is closed.
    if (map == MAP_FAILED) return nullptr;
    // Recorded so that callers can later tell whether the name still refers to this same file.
    id = FileId{st.st_dev, st.st_ino};
    return map;
}

// Walks the path part by part from the working folder (relative input) or the root, expanding each
// link in place, so done never holds a link. A missing last part is allowed, for a store not made
// yet; a missing part higher up returns ENOENT. Example: "/home/u/link/db" with link pointing to
// "../data" resolves to "/home/data/db".
int ResolveOwnStorePath(const std::string& file, std::string& resolved)
{
    std::string done;
    if (file.empty() || file[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return errno;
        done = cwd;
        std::free(cwd);
    } else {
        done = "/";
    }
    std::deque<std::string> todo;
    PushParts(todo, file);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            done = ParentOf(done); // done holds no link, so ".." is its parent
            continue;
        }
        const std::string next = Joined(done, part);
        struct stat st{};
        if (lstat(next.c_str(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT || !todo.empty()) return err;
            done = next;  // a store not made yet
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        // A link made by another user than root is never followed, since its owner could point it
        // anywhere.
        if (st.st_uid != geteuid() && st.st_uid != 0) return EACCES;
        if (++links > kMaxLinks) return ELOOP;
        std::vector<char> text(4096);
        const ssize_t n = readlink(next.c_str(), text.data(), text.size());
        // A target that fills the whole buffer may have been cut short, so such a link is refused
        // like a loop.
        if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return ELOOP;
        const std::string target(text.data(), static_cast<std::size_t>(n));
        // An absolute target restarts from the root; a relative one goes on from the folder that
        // holds the link.
        if (target[0] == '/') done = "/";
        PushParts(todo, target);
    }
    // The resolved folder is checked, not the one named, so a link cannot lead the store into a
    // folder others may write.
    struct stat folder{};
    if (lstat(ParentOf(done).c_str(), &folder) != 0)
        return errno;
    if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
    if (!OwnedByUserAlone(folder))
        return EACCES;
    struct stat st{};
    if (lstat(done.c_str(), &st) == 0 && !OwnedByUserAlone(st))
        return EACCES;
    resolved = done;
    return 0;
}

std::string DefaultStorePath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(xdg)) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        base = std::string(home) + "/.config";
    } else if (std::string pwHome = HomeFromPasswd(); !pwHome.empty()) {
        base = pwHome + "/.config";
    } else {
        base = kTmpFallback + std::to_string(geteuid());
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/lumora/registry.db";
}

int EnsureParentFolder(const std::string& file)
{
    const std::string dir = ParentOf(file);
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    } else {
        // Calls mkdir on each prefix that ends before a slash and on the whole path, ignoring
        // EEXIST. Example: "/a/b" tries "/a", then "/a/b".
        for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
            if (pos != dir.size() && dir[pos] != '/') continue;
            if (mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return errno;
        }
    }
    // Someone else could have made the /tmp folder first, so its ownership and mode are checked
    // even when it already existed.
    if (dir.rfind(kTmpFallback, 0) == 0) {
        // The top folder is the prefix plus the uid digits, up to the next slash: kTmpFallback +
        // "1000/x" gives kTmpFallback + "1000".
        const std::string top = dir.substr(0, dir.find('/', sizeof kTmpFallback - 1));
        if (!OwnedPrivately(top))
            return EACCES;
    }
    return 0;
}

std::optional<FileId> FileIdOf(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link gives the identity of the file it points to; a missing file
    // gives nullopt.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::string MoveAside(const std::string& path)
{
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    // Local time, to the second; two moves within the same second get "-2", "-3" and so on, up to
    // "-99".
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        const int err = RenameNoReplace(path, target);
        if (err == EEXIST) continue;
        // Any failure other than a taken name gives up at once.
        if (err != 0) return {};
        // The WAL belongs to the damaged file; the shared-memory index is rebuilt on demand.
        if (access((path + "-wal").c_str(), F_OK) == 0)
            RenameNoReplace(path + "-wal", target + "-wal");
        if (access((path + "-journal").c_str(), F_OK) == 0)
            RenameNoReplace(path + "-journal", target + "-journal");
        ::unlink((path + "-shm").c_str());
        return target;
    }
    // Every one of the 99 names was taken.
    return {};
}

std::string CommitCounterPath(const std::string& store)
{
    // Example: "/x/registry.db" gives "/x/registry.db.commits".
    return store + ".commits";
}

std::string WorkMarksPath(const std::string& store)
{
    return store + ".marks";
}

}  // namespace lumora::registry
