#include "platform/registry/RegistryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <thread>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora::registry {
namespace {

constexpr char kTmpFallback[] = "/tmp/lumora-";
constexpr std::size_t kCounterSize = sizeof(std::uint64_t);
constexpr std::size_t kMarksSize = sizeof(std::uint64_t) * WorkMarks::kWorkCount;
constexpr int kMaxLinks = 40;
constexpr auto kWaitStep = std::chrono::milliseconds(5);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "the counter is shared between processes");

// A process's mark is its id, read afresh so that a forked child has its own.
std::uint64_t ownMark() { return static_cast<std::uint64_t>(::getpid()); }

bool isAbsolute(const char* p) { return p != nullptr && p[0] == '/'; }

std::string parentOf(const std::string& file)
{
    auto slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

std::string homeFromPasswd()
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// A shared folder like /tmp is only usable if nobody else could have planted it.
bool ownedPrivately(const std::string& dir)
{
    struct stat st{};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0077) == 0;
}

// Like rename(2), but fails with EEXIST instead of replacing `to`.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: link refuses to replace, too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void pushParts(std::deque<std::string>& todo, const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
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
bool ownedByUserAlone(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & S_IWOTH) == 0; }

// Maps the first `size` bytes of a small file of the user's that nobody else
// may write, made (and grown) as needed. nullptr when that cannot be had.
void* mapPrivateWords(const std::string& path, std::size_t size, FileId& id)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    void* map = MAP_FAILED;
    // Whoever else could write it could hide commits from us; then ask SQLite every time.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
        (st.st_size >= static_cast<off_t>(size) || ::ftruncate(fd, static_cast<off_t>(size)) == 0))
        map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    id = FileId{st.st_dev, st.st_ino};
    return map;
}

}  // namespace

int resolveOwnStorePath(const std::string& file, std::string& resolved)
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
    pushParts(todo, file);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            done = parentOf(done);  // done holds no link, so ".." is its parent
            continue;
        }
        const std::string next = joined(done, part);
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
        if (st.st_uid != geteuid() && st.st_uid != 0) return EACCES;
        if (++links > kMaxLinks) return ELOOP;
        std::vector<char> text(4096);
        const ssize_t n = readlink(next.c_str(), text.data(), text.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return ELOOP;
        const std::string target(text.data(), static_cast<std::size_t>(n));
        if (target[0] == '/') done = "/";
        pushParts(todo, target);
    }
    struct stat folder{};
    if (lstat(parentOf(done).c_str(), &folder) != 0) return errno;
    if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
    if (!ownedByUserAlone(folder)) return EACCES;
    struct stat st{};
    if (lstat(done.c_str(), &st) == 0 && !ownedByUserAlone(st)) return EACCES;
    resolved = done;
    return 0;
}

bool WaitBudget::waitStep()
{
    if (left_.count() <= 0) return false;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left_, kWaitStep));
    left_ -= std::chrono::steady_clock::now() - start;
    return true;
}

std::string defaultStorePath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); isAbsolute(xdg)) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); isAbsolute(home)) {
        base = std::string(home) + "/.config";
    } else if (std::string pwHome = homeFromPasswd(); !pwHome.empty()) {
        base = pwHome + "/.config";
    } else {
        base = kTmpFallback + std::to_string(geteuid());
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/lumora/registry.db";
}

int ensureParentFolder(const std::string& file)
{
    const std::string dir = parentOf(file);
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    } else {
        for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
            if (pos != dir.size() && dir[pos] != '/') continue;
            if (mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return errno;
        }
    }
    if (dir.rfind(kTmpFallback, 0) == 0) {
        const std::string top = dir.substr(0, dir.find('/', sizeof kTmpFallback - 1));
        if (!ownedPrivately(top)) return EACCES;
    }
    return 0;
}

std::optional<FileId> fileIdOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::string moveAside(const std::string& path)
{
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        const int err = renameNoReplace(path, target);
        if (err == EEXIST) continue;
        if (err != 0) return {};
        // The WAL belongs to the damaged file; the shared-memory index is rebuilt on demand.
        if (access((path + "-wal").c_str(), F_OK) == 0) renameNoReplace(path + "-wal", target + "-wal");
        if (access((path + "-journal").c_str(), F_OK) == 0)
            renameNoReplace(path + "-journal", target + "-journal");
        ::unlink((path + "-shm").c_str());
        return target;
    }
    return {};
}

FolderLock::FolderLock(const std::string& file, const std::function<bool()>& waitStep)
{
    fd_ = ::open(parentOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;  // Without the lock we still work; races then rely on SQLite's own locking.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;  // no locks here: as without the folder
        if (!waitStep()) {
            held_ = false;
            return;
        }
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

std::string commitCounterPath(const std::string& store) { return store + ".commits"; }

bool CommitCounter::open(const std::string& path)
{
    close();
    void* map = mapPrivateWords(path, kCounterSize, id_);
    if (map == nullptr) return false;
    word_ = static_cast<std::uint64_t*>(map);
    path_ = path;
    return true;
}

void CommitCounter::close()
{
    if (word_) ::munmap(word_, kCounterSize);
    word_ = nullptr;
}

bool CommitCounter::sameFileStill() const
{
    const auto id = fileIdOf(path_);
    return word_ && id && *id == id_;
}

std::uint64_t CommitCounter::value() const
{
    return word_ ? std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire) : 0;
}

std::uint64_t CommitCounter::raise()
{
    return word_ ? std::atomic_ref<std::uint64_t>(*word_).fetch_add(1, std::memory_order_acq_rel) : 0;
}

std::string workMarksPath(const std::string& store) { return store + ".marks"; }

bool WorkMarks::open(const std::string& path)
{
    close();
    FileId id;
    words_ = static_cast<std::uint64_t*>(mapPrivateWords(path, kMarksSize, id));
    return words_ != nullptr;
}

void WorkMarks::close()
{
    if (words_) ::munmap(words_, kMarksSize);
    words_ = nullptr;
}

void WorkMarks::begin(Work work)
{
    if (words_) std::atomic_ref<std::uint64_t>(words_[work]).store(ownMark(), std::memory_order_release);
}

void WorkMarks::end(Work work)
{
    if (!words_) return;
    // Only our own mark: the next holder may have written its own already.
    std::uint64_t mine = ownMark();
    std::atomic_ref<std::uint64_t>(words_[work]).compare_exchange_strong(mine, 0, std::memory_order_acq_rel);
}

bool WorkMarks::othersAt(Work work) const
{
    if (!words_) return false;
    const std::uint64_t mark = std::atomic_ref<std::uint64_t>(words_[work]).load(std::memory_order_acquire);
    if (mark == 0 || mark == ownMark() || mark > static_cast<std::uint64_t>(INT32_MAX)) return false;
    // A copy killed at work leaves its mark; a dead process is waited for no longer.
    return ::kill(static_cast<pid_t>(mark), 0) == 0 || errno == EPERM;
}

}  // namespace lumora::registry
