#pragma once
// Real temporary folders, a scripted user interface and system calls that
// fail chosen calls, for the shell file operation tests.
#include "platform/fileop/ShellFileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fileop_test {

inline constexpr char kPartialTag[] = ".lumora-partial-";

// Bytes that differ at every offset, so that a shifted or repeated block shows.
inline std::string Content(std::size_t size, unsigned seed)
{
    std::string text(size, '\0');
    std::uint32_t x = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text[i] = static_cast<char>(x & 0xFF);
    }
    return text;
}

inline bool WriteAt(int dirFd, const std::string& name, const std::string& data, mode_t mode = 0644)
{
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

inline std::optional<std::string> ReadAt(int dirFd, const std::string& name)
{
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    return data;
}

inline bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    return WriteAt(AT_FDCWD, path, data, mode);
}

inline std::optional<std::string> ReadFile(const std::string& path)
{
    return ReadAt(AT_FDCWD, path);
}

inline std::vector<std::string> ListAt(int dirFd)
{
    std::vector<std::string> names;
    int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> List(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    auto names = ListAt(fd);
    ::close(fd);
    return names;
}

inline bool HasPartial(const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        if (name.find(kPartialTag) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Removes a tree of any depth, working relative to open folders.
inline void RemoveTreeAt(int parentFd, const std::string& name)
{
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        for (const auto& child : ListAt(fd)) {
            struct stat st {};
            if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                RemoveTreeAt(fd, child);
            } else {
                ::unlinkat(fd, child.c_str(), 0);
            }
        }
        ::close(fd);
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    } else {
        ::unlinkat(parentFd, name.c_str(), 0);
    }
}

// A fresh folder under base (TMPDIR or /tmp by default), removed with all it holds.
class TempFolder {
public:
    explicit TempFolder(std::string base = "")
    {
        if (base.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        std::string pattern = base + "/lumora-fileop-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed in " + base);
        }
        path_ = buffer.data();
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::size_t slash = path_.rfind('/');
        int parent = ::open(path_.substr(0, slash == 0 ? 1 : slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        RemoveTreeAt(parent, path_.substr(slash + 1));
        ::close(parent);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string Make(const std::string& name) const
    {
        std::string path = path_ + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }

private:
    std::string path_;
};

inline struct stat StatOf(const std::string& path, bool follow = true)
{
    struct stat st {};
    if (follow) {
        ::stat(path.c_str(), &st);
    } else {
        ::lstat(path.c_str(), &st);
    }
    return st;
}

inline bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets a file's modification time to a fixed past moment with nanoseconds.
inline void SetOldTimes(const std::string& path)
{
    struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The pFrom / pTo form: each path NUL-terminated, one more NUL at the end.
inline std::string DoubleNul(const std::vector<std::string>& paths)
{
    std::string list;
    for (const auto& path : paths) {
        list += path;
        list += '\0';
    }
    list += '\0';
    return list;
}

struct Request {
    std::string from;
    std::string to;
    SHFILEOPSTRUCTA op{};
};

inline int Shell(UINT func, const std::vector<std::string>& sources, const std::string& folder,
               BOOL* aborted = nullptr, FILEOP_FLAGS flags = FOF_ALLOWUNDO, LPCSTR title = nullptr)
{
    std::string from = DoubleNul(sources);
    std::string to = DoubleNul({folder});
    SHFILEOPSTRUCTA op{};
    op.wFunc = func;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = flags;
    op.lpszProgressTitle = title;
    op.fAnyOperationsAborted = 77;  // must be overwritten
    int rc = SHFileOperationA(&op);
    if (aborted != nullptr) {
        *aborted = op.fAnyOperationsAborted;
    }
    return rc;
}

// A user who answers as told and remembers what was shown.
class ScriptedUi : public FileOperationUi {
public:
    bool replaceAnswer = false;
    int cancelAtUpdate = 0;  // 1-based; 0 = never cancel

    int confirms = 0;
    std::vector<std::string> confirmArgs;
    std::vector<std::string> errors;
    int begins = 0;
    int ends = 0;
    std::string title;
    std::string progressSource;
    std::uint64_t total = 0;
    std::vector<std::uint64_t> updates;

    bool ConfirmReplace(const std::string& source, const std::string& existingTarget) override
    {
        ++confirms;
        confirmArgs = {source, existingTarget};
        return replaceAnswer;
    }
    void BeginProgress(const std::string& progressTitle, const std::string& source,
                       std::uint64_t totalBytes) override
    {
        ++begins;
        title = progressTitle;
        progressSource = source;
        total = totalBytes;
    }
    bool UpdateProgress(std::uint64_t bytesDone) override
    {
        updates.push_back(bytesDone);
        return cancelAtUpdate == 0 || static_cast<int>(updates.size()) < cancelAtUpdate;
    }
    void EndProgress() override { ++ends; }
    void ReportError(const std::string& text) override { errors.push_back(text); }
};

enum class Op {
    Open, Close, Fstat, FstatAt, Read, Write, CopyFileRange, Fsync, Writeback, Fchmod, Futimens, Rename, Link, Unlink,
    Access, RealPath, Seek, Truncate, SyncFs
};
// What a call works on, as the tests name it.
enum class Role { Any, Source, Temp, Target, SourceDir, TargetDir, Other };

inline const char* OpName(Op op)
{
    static const char* const names[] = {"Open", "Close", "Fstat", "FstatAt", "Read", "Write", "CopyFileRange",
                                        "Fsync", "Writeback", "Fchmod", "Futimens", "Rename", "Link", "Unlink",
                                        "Access", "RealPath", "Seek", "Truncate", "SyncFs"};
    return names[static_cast<int>(op)];
}

inline const char* RoleName(Role role)
{
    static const char* const names[] = {"Any", "Source", "Temp", "Target", "SourceDir", "TargetDir", "Other"};
    return names[static_cast<int>(role)];
}

struct Fault {
    Op op;
    Role role;
    int nth;  // the nth matching call fails (1-based); 0 = every matching call
    int err;
};

struct Call {
    Op op;
    Role role;
    long result;
    unsigned flags;  // rename flags
};

// The real system calls, except for those the test chose to fail. It names
// each call's file by looking at the folder it is in, so that faults can aim
// at "the temporary file" or "the source" rather than at a call number.
class FaultSystemCalls : public SystemCalls {
public:
    FaultSystemCalls(const std::string& sourceFolder, const std::string& targetFolder, const std::string& name)
        : name_(name)
    {
        ::stat(sourceFolder.c_str(), &sourceDir_);
        ::stat(targetFolder.c_str(), &targetDir_);
    }

    std::vector<Fault> faults;
    std::size_t maxTransfer = 0;  // caps each read, write and copy: short transfers
    bool fakeClock = false;
    std::chrono::milliseconds clockStep{1000};
    std::deque<std::uint64_t> randoms;
    // Runs before each call (after it is named), to change the world under the operation.
    std::function<void(const Call&)> before;
    // Runs after each stat that succeeded, to change what the operation sees.
    std::function<void(const Call&, struct stat*)> afterStat;

    std::vector<Call> trace;
    std::vector<int> hits;  // per fault: how many calls it failed

    int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override
    {
        Role role = NameRole(dirFd, path);
        if (role == Role::Other) {
            struct stat st {};
            if (::fstatat(dirFd, path, &st, 0) == 0) {
                role = DirRole(st);
            }
        }
        if (int rc = Enter(Op::Open, role); rc != 0) {
            return rc;
        }
        int fd = DefaultSystemCalls().OpenAt(dirFd, path, flags, mode);
        if (fd >= 0) {
            fdRoles_[fd] = role;
        }
        return Leave(fd);
    }
    int Close(int fd) override
    {
        Role role = FdRole(fd);
        fdRoles_.erase(fd);
        int injected = Enter(Op::Close, role);
        int rc = DefaultSystemCalls().Close(fd);  // closed either way, as Linux does
        return Leave(injected != 0 ? injected : rc);
    }
    int Fstat(int fd, struct stat* st) override
    {
        if (int rc = Enter(Op::Fstat, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Seen(DefaultSystemCalls().Fstat(fd, st), st));
    }
    int FstatAt(int dirFd, const char* path, struct stat* st, int flags) override
    {
        if (int rc = Enter(Op::FstatAt, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(Seen(DefaultSystemCalls().FstatAt(dirFd, path, st, flags), st));
    }
    int AccessAt(int dirFd, const char* path, int mode) override
    {
        if (int rc = Enter(Op::Access, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().AccessAt(dirFd, path, mode));
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        if (int rc = Enter(Op::RealPath, Role::Other); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().RealPath(path, resolved));
    }
    ssize_t Read(int fd, void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Op::Read, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Read(fd, buffer, Cap(count)));
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Op::Write, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Write(fd, buffer, Cap(count)));
    }
    ssize_t CopyFileRange(int inFd, int outFd, std::size_t count) override
    {
        if (int rc = Enter(Op::CopyFileRange, FdRole(outFd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().CopyFileRange(inFd, outFd, Cap(count)));
    }
    int Fsync(int fd) override
    {
        if (int rc = Enter(Op::Fsync, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Fsync(fd));
    }
    int StartWriteback(int fd, off_t offset, off_t count) override
    {
        if (int rc = Enter(Op::Writeback, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().StartWriteback(fd, offset, count));
    }
    int Fchmod(int fd, mode_t mode) override
    {
        if (int rc = Enter(Op::Fchmod, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Fchmod(fd, mode));
    }
    int Futimens(int fd, const struct timespec times[2]) override
    {
        if (int rc = Enter(Op::Futimens, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Futimens(fd, times));
    }
    int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) override
    {
        if (int rc = Enter(Op::Rename, NameRole(oldDirFd, oldPath), flags); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().RenameAt(oldDirFd, oldPath, newDirFd, newPath, flags));
    }
    int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) override
    {
        if (int rc = Enter(Op::Link, NameRole(oldDirFd, oldPath)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().LinkAt(oldDirFd, oldPath, newDirFd, newPath));
    }
    int UnlinkAt(int dirFd, const char* path) override
    {
        if (int rc = Enter(Op::Unlink, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().UnlinkAt(dirFd, path));
    }
    off_t Seek(int fd, off_t offset, int whence) override
    {
        if (int rc = Enter(Op::Seek, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Seek(fd, offset, whence));
    }
    int Ftruncate(int fd, off_t length) override
    {
        if (int rc = Enter(Op::Truncate, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().Ftruncate(fd, length));
    }
    int SyncFs(int fd) override
    {
        if (int rc = Enter(Op::SyncFs, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(DefaultSystemCalls().SyncFs(fd));
    }
    std::chrono::steady_clock::time_point Now() override
    {
        if (!fakeClock) {
            return DefaultSystemCalls().Now();
        }
        clock_ += clockStep;
        return std::chrono::steady_clock::time_point(clock_);
    }
    std::uint64_t Random() override
    {
        if (randoms.empty()) {
            return DefaultSystemCalls().Random();
        }
        std::uint64_t value = randoms.front();
        randoms.pop_front();
        return value;
    }

    // Index in the trace of the first (or last) call of op on role; -1 if none.
    long First(Op op, Role role) const
    {
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].op == op && trace[i].role == role) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    long Last(Op op, Role role) const
    {
        for (std::size_t i = trace.size(); i-- > 0;) {
            if (trace[i].op == op && trace[i].role == role) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    int Count(Op op, Role role) const
    {
        int n = 0;
        for (const auto& call : trace) {
            n += call.op == op && call.role == role;
        }
        return n;
    }

private:
    int Enter(Op op, Role role, unsigned flags = 0)
    {
        Call call{op, role, 0, flags};
        if (before) {
            before(call);
        }
        hits.resize(faults.size());
        int& seen = seen_[{static_cast<int>(op), static_cast<int>(role)}];
        ++seen;
        int& seenAny = seen_[{static_cast<int>(op), static_cast<int>(Role::Any)}];
        ++seenAny;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const Fault& fault = faults[i];
            if (fault.op != op || (fault.role != Role::Any && fault.role != role)) {
                continue;
            }
            int count = fault.role == Role::Any ? seenAny : seen;
            if (fault.nth == 0 || fault.nth == count) {
                ++hits[i];
                call.result = -fault.err;
                trace.push_back(call);
                return -fault.err;
            }
        }
        trace.push_back(call);
        return 0;
    }
    int Seen(int result, struct stat* st)
    {
        if (result == 0 && afterStat) {
            afterStat(trace.back(), st);
        }
        return result;
    }
    template <typename T>
    T Leave(T result)
    {
        trace.back().result = static_cast<long>(result);
        return result;
    }
    std::size_t Cap(std::size_t count) const { return maxTransfer != 0 ? std::min(count, maxTransfer) : count; }
    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    Role DirRole(const struct stat& st) const
    {
        if (!S_ISDIR(st.st_mode)) {
            return Role::Other;
        }
        if (Same(st, targetDir_)) {
            return Role::TargetDir;
        }
        return Same(st, sourceDir_) ? Role::SourceDir : Role::Other;
    }
    Role NameRole(int dirFd, const char* path) const
    {
        std::string name = path;
        if (name.find(kPartialTag) != std::string::npos) {
            return Role::Temp;
        }
        if (name != name_ || dirFd == AT_FDCWD) {
            return Role::Other;
        }
        struct stat st {};
        if (::fstat(dirFd, &st) != 0) {
            return Role::Other;
        }
        if (Same(st, sourceDir_)) {
            return Role::Source;
        }
        return Same(st, targetDir_) ? Role::Target : Role::Other;
    }
    Role FdRole(int fd) const
    {
        auto it = fdRoles_.find(fd);
        return it == fdRoles_.end() ? Role::Other : it->second;
    }

    std::string name_;
    struct stat sourceDir_ {};
    struct stat targetDir_ {};
    std::map<int, Role> fdRoles_;
    std::map<std::pair<int, int>, int> seen_;
    std::chrono::steady_clock::duration clock_{};
};

// Installs system calls and a user interface for one test, and takes them away after.
class Installed {
public:
    Installed(SystemCalls* fs, FileOperationUi* ui)
    {
        SetSystemCallsForTesting(fs);
        SetFileOperationUi(ui);
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    ~Installed()
    {
        SetSystemCallsForTesting(nullptr);
        SetFileOperationUi(nullptr);
    }
};

} // namespace fileop_test
