/*
 * Test helpers for the shell file operation tests. File, listing and timestamp helpers use *at
 * system calls relative to open folders on POSIX, or std::filesystem on Windows, and TempFolder
 * gives each test a folder that is removed afterwards. ShellCall builds the double-NUL path lists
 * and SHFILEOPSTRUCTA for SHFileOperationA. ScriptedUi answers prompts as configured and records
 * every callback. FaultSystemCalls wraps the real calls, names each call's file by role, records
 * it in trace and fails calls that match a Fault. Installed puts both into place, and the tests
 * declare it after the objects it points to, so it resets the hooks before they are destroyed.
 */
#pragma once
// Real temporary folders, a scripted user interface and system calls that
// fail chosen calls, for the shell file operation tests.
#include "platform/fileop/FileOperationBatch.h"
#include "platform/fileop/ShellFileOperation.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/syscalls/SystemCalls.h"
#include "tests/support/TempFolder.h"
#include "tests/support/VariedBytes.h"

namespace fileop_test {

// FaultSystemCalls treats any name containing this tag as the temporary file, and HasPartial looks
// for it in folder listings.
inline constexpr char kPartialTag[] = ".lumora-partial-";

using test_support::Content;

#ifndef _WIN32
// A single write call is used, so a short write returns false. Close runs even after a failed
// write, and the result is false if either step fails. With O_CREAT, the process umask applies to
// the mode.
inline bool WriteAt(int dirFd, const std::string& name, const std::string& data, mode_t mode = 0644)
{
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

// Reads in 64 KiB pieces until end of file. A missing file and a read error both give nullopt,
// while an empty file gives an empty string.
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

// AT_FDCWD resolves relative paths against the current folder.
inline bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    return WriteAt(AT_FDCWD, path, data, mode);
}

inline std::optional<std::string> ReadFile(const std::string& path)
{
    return ReadAt(AT_FDCWD, path);
}

// Reopens "." relative to dirFd, so the caller keeps its own handle. The new handle belongs to the
// DIR after fdopendir and is closed by closedir; it is closed by hand only if fdopendir fails. The
// names are sorted so that two listings compare equal whatever the folder's order, and any open
// error gives an empty list.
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

// A path that is missing or not a folder gives an empty list.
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

// Removes a tree of any depth, working relative to open folders.
inline void RemoveTreeAt(int parentFd, const std::string& name)
{
    // O_NOFOLLOW makes opening a symbolic link fail, so a link to a folder is unlinked itself
    // rather than entered. A plain file also fails to open as a folder and is unlinked.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        for (const auto& child : ListAt(fd)) {
            struct stat st {};
            // AT_SYMLINK_NOFOLLOW reports a link as a link, so only real folders are recursed
            // into. Errors from unlinkat are ignored.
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
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in place, which is
    // why a writable buffer is used. Failure throws, so a TempFolder always has a created path.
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
        // When the folder sits directly under "/", the slash is at 0, and the parent becomes "/"
        // instead of an empty path.
        std::size_t slash = path_.rfind('/');
        int parent = ::open(path_.substr(0, slash == 0 ? 1 : slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        RemoveTreeAt(parent, path_.substr(slash + 1));
        ::close(parent);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // A mkdir error is ignored, so an existing folder or a failed create still returns the path.
    std::string Make(const std::string& name) const
    {
        std::string path = path_ + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }

private:
    std::string path_;
};

// When the stat call fails, a zeroed struct is returned. With follow false, a link is described as
// itself.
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
    // lstat counts a dangling link as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets a file's modification time to a fixed past moment with nanoseconds.
inline void SetOldTimes(const std::string& path)
{
    // The first timespec is the access time and the second the modification time. Both have
    // nonzero nanoseconds, so a copy that drops sub-second precision shows as a mismatch.
    struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

#else
// The same helpers over the portable library: Windows has no folder handles
// for these, nor mode bits.
inline bool WriteFile(const std::string& path, const std::string& data, unsigned = 0644)
{
    // The mode is ignored here; only the bytes are written.
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Reports the stream state after the flush, so a failed open or write returns false.
    return static_cast<bool>(out.flush());
}

inline std::optional<std::string> ReadFile(const std::string& path)
{
    // Only an open failure gives nullopt; a read error part way is not told apart.
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

inline std::vector<std::string> List(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form does not throw, and a missing folder yields an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(path), error)) {
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool Exists(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow links, matching lstat on POSIX.
    return std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), error));
}

// A fresh folder, removed with all it holds.
class TempFolder {
public:
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::string Make(const std::string& name) const
    {
        const std::string path = m_path + "/" + name;
        std::error_code error;
        std::filesystem::create_directory(PathFromUtf8(path), error);
        return path;
    }

private:
    ::TempFolder m_folder;
    // Declared after m_folder, so it is initialised from the already constructed folder.
    std::string m_path = m_folder.str();
};

// Sets a file's modification time to a fixed past moment with nanoseconds
// (Windows keeps tenths of microseconds).
inline void SetOldTimes(const std::string& path)
{
    // Uses the real calls with a no-follow write open. The fractions are multiples of 100 ns, so
    // the times read back equal to what was set.
    SystemCalls& calls = DefaultSystemCalls();
    const SysHandle file = calls.Open(kCurrentFolder, path.c_str(), OpenMode::WriteNoFollow);
    if (file >= 0) {
        calls.SetTimes(file, {1500000000, 123456700}, {1400000000, 987654300});
        calls.Close(file);
    }
}
#endif

// What the system tells of a path, through the real calls.
inline FileStatus LookOf(const std::string& path, bool follow = true)
{
    // The return code of LookAt is ignored; on failure the caller gets a default FileStatus.
    FileStatus status;
    DefaultSystemCalls().LookAt(kCurrentFolder, path.c_str(), &status, follow);
    return status;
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

// The pFrom / pTo form: each path NUL-terminated, one more NUL at the end.
inline std::string DoubleNul(const std::vector<std::string>& paths)
{
    // For example, {"a", "b"} gives "a\0b\0\0", and an empty list gives "\0". std::string keeps
    // the embedded NULs.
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

// One call, in a batch when one is given.
inline int ShellCall(FileOperationBatch* batch, UINT func, const std::vector<std::string>& sources,
                     const std::string& folder, BOOL* aborted = nullptr, FILEOP_FLAGS flags = FOF_ALLOWUNDO,
                     LPCSTR title = nullptr)
{
    // op stores c_str pointers into from and to, so both strings must live until SHFileOperationA
    // returns.
    std::string from = DoubleNul(sources);
    std::string to = DoubleNul({folder});
    SHFILEOPSTRUCTA op{};
    op.wFunc = func;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = flags;
    op.lpszProgressTitle = title;
    // A value that is neither TRUE nor FALSE, so a call that leaves the field untouched fails the
    // tests' aborted checks.
    op.fAnyOperationsAborted = 77;  // must be overwritten
    int rc = batch != nullptr ? SHFileOperationA(&op, *batch) : SHFileOperationA(&op);
    // The aborted flag is copied out only when the caller asks for it.
    if (aborted != nullptr) {
        *aborted = op.fAnyOperationsAborted;
    }
    return rc;
}

inline int Shell(UINT func, const std::vector<std::string>& sources, const std::string& folder, BOOL* aborted = nullptr,
                 FILEOP_FLAGS flags = FOF_ALLOWUNDO, LPCSTR title = nullptr)
{
    return ShellCall(nullptr, func, sources, folder, aborted, flags, title);
}

// The batch form always uses FOF_ALLOWUNDO and no title.
inline int Shell(FileOperationBatch& batch, UINT func, const std::vector<std::string>& sources,
                 const std::string& folder, BOOL* aborted = nullptr)
{
    return ShellCall(&batch, func, sources, folder, aborted);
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

    // Keeps only the arguments of the most recent prompt, while confirms counts all of them.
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
    // Every update is recorded before the answer. With cancelAtUpdate 3, updates 1 and 2 return
    // true and update 3 returns false, as does any update after it.
    bool UpdateProgress(std::uint64_t bytesDone) override
    {
        updates.push_back(bytesDone);
        return cancelAtUpdate == 0 || static_cast<int>(updates.size()) < cancelAtUpdate;
    }
    void EndProgress() override { ++ends; }
    void ReportError(const std::string& text) override { errors.push_back(text); }
};

// The order of these values must match the names in OpName, which indexes them by value.
enum class Op {
    Open,
    Close,
    Fstat,
    FstatAt,
    Read,
    Write,
    CopyFileRange,
    Fsync,
    Writeback,
    Fchmod,
    Futimens,
    Rename,
    Link,
    Unlink,
    Access,
    RealPath,
    Seek,
    Truncate,
    SyncFs,
    List
};
// What a call works on, as the tests name it.
enum class Role { Any, Source, Temp, Target, SourceDir, TargetDir, Other };

// Indexed by the enum value, so each Op needs a name at its position.
inline const char* OpName(Op op)
{
    static const char* const names[] = {"Open",   "Close",     "Fstat",  "FstatAt",  "Read",   "Write", "CopyFileRange",
                                        "Fsync",  "Writeback", "Fchmod", "Futimens", "Rename", "Link",  "Unlink",
                                        "Access", "RealPath",  "Seek",   "Truncate", "SyncFs", "List"};
    return names[static_cast<int>(op)];
}

inline const char* RoleName(Role role)
{
    // The order matches Role.
    static const char* const names[] = {"Any", "Source", "Temp", "Target", "SourceDir", "TargetDir", "Other"};
    return names[static_cast<int>(role)];
}

// A Fault with Role::Any matches the op on every role and counts its calls across all roles.
struct Fault {
    Op op;
    Role role;
    int nth;  // the nth matching call fails (1-based); 0 = every matching call
    SysError err;
};

// result stays 0 until Leave stores the real return, or until Enter stores the injected error.
struct Call {
    Op op;
    Role role;
    long long result;
    RenameMode mode; // of a rename
};

// The real system calls, except for those the test chose to fail. It names
// each call's file by looking at the folder it is in, so that faults can aim
// at "the temporary file" or "the source" rather than at a call number.
class FaultSystemCalls : public SystemCalls {
public:
    // Both folders must already exist: their identities are taken once through the real calls, and
    // NameRole and DirRole compare against them.
    FaultSystemCalls(const std::string& sourceFolder, const std::string& targetFolder, const std::string& name)
        : name_(name)
    {
        Real().LookAt(kCurrentFolder, sourceFolder.c_str(), &sourceDir_, true);
        Real().LookAt(kCurrentFolder, targetFolder.c_str(), &targetDir_, true);
    }

    std::vector<Fault> faults;
    std::size_t maxTransfer = 0;  // caps each read, write and copy: short transfers
    // When set, each Now call advances the clock by clockStep, so every copy looks slow to the
    // code being tested.
    bool fakeClock = false;
    std::chrono::milliseconds clockStep{1000};
    // Queued values are handed out by Random before it falls back to the real source.
    std::deque<std::uint64_t> randoms;
    // Runs before each call (after it is named), to change the world under the operation.
    std::function<void(const Call&)> before;
    // Runs after each look that succeeded, to change what the operation sees.
    std::function<void(const Call&, FileStatus*)> afterStat;

    // One entry per intercepted call, failed ones included, in call order.
    std::vector<Call> trace;
    // Resized in Enter to the current number of faults, so faults added after construction get a
    // counter too.
    std::vector<int> hits;  // per fault: how many calls it failed

    SysHandle Open(SysHandle dirFd, const char* path, OpenMode mode, std::uint32_t permissions) override
    {
        // A name that is neither the temporary file nor the file under test is checked with an
        // untraced real lookup. If it is a folder, DirRole names it, so opens of the source or
        // target folder get SourceDir or TargetDir.
        Role role = NameRole(dirFd, path);
        if (role == Role::Other) {
            FileStatus st;
            if (Real().LookAt(dirFd, path, &st, true) == 0) {
                role = DirRole(st);
            }
        }
        if (int rc = Enter(Op::Open, role); rc != 0) {
            return rc;
        }
        const SysHandle fd = Real().Open(dirFd, path, mode, permissions);
        if (fd >= 0) {
            // Later calls on this handle inherit the role through FdRole.
            fdRoles_[fd] = role;
        }
        return Leave(fd);
    }
    int Close(SysHandle fd) override
    {
        Role role = FdRole(fd);
        // The role is dropped before closing, so a handle number the system reuses later gets the
        // role of its new Open.
        fdRoles_.erase(fd);
        int injected = Enter(Op::Close, role);
        int rc = Real().Close(fd); // closed either way, as Linux does
        return Leave(injected != 0 ? injected : rc);
    }
    int Look(SysHandle fd, FileStatus* st) override
    {
        if (int rc = Enter(Op::Fstat, FdRole(fd)); rc != 0) {
            return rc;
        }
        // Seen runs before Leave, so afterStat sees the traced call with its result still 0.
        return Leave(Seen(Real().Look(fd, st), st));
    }
    int LookAt(SysHandle dirFd, const char* path, FileStatus* st, bool followLink) override
    {
        if (int rc = Enter(Op::FstatAt, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(Seen(Real().LookAt(dirFd, path, st, followLink), st));
    }
    int CanWrite(SysHandle dirFd, const char* path) override
    {
        if (int rc = Enter(Op::Access, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(Real().CanWrite(dirFd, path));
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        if (int rc = Enter(Op::RealPath, Role::Other); rc != 0) {
            return rc;
        }
        return Leave(Real().RealPath(path, resolved));
    }
    std::int64_t Read(SysHandle fd, void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Op::Read, FdRole(fd)); rc != 0) {
            return rc;
        }
        // Cap shortens each transfer, so a 300 KiB copy takes several reads and writes.
        return Leave(Real().Read(fd, buffer, Cap(count)));
    }
    std::int64_t Write(SysHandle fd, const void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Op::Write, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().Write(fd, buffer, Cap(count)));
    }
    std::int64_t CopyRange(SysHandle inFd, SysHandle outFd, std::size_t count) override
    {
        // The role comes from the output handle, so faults on copy_file_range aim at the temporary
        // file.
        if (int rc = Enter(Op::CopyFileRange, FdRole(outFd)); rc != 0) {
            return rc;
        }
        return Leave(Real().CopyRange(inFd, outFd, Cap(count)));
    }
    int Flush(SysHandle fd) override
    {
        if (int rc = Enter(Op::Fsync, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().Flush(fd));
    }
    int StartWriteback(SysHandle fd, std::uint64_t offset, std::uint64_t count) override
    {
        if (int rc = Enter(Op::Writeback, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().StartWriteback(fd, offset, count));
    }
    int SetPermissions(SysHandle fd, std::uint32_t mode) override
    {
        if (int rc = Enter(Op::Fchmod, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().SetPermissions(fd, mode));
    }
    int SetTimes(SysHandle fd, FileTime accessed, FileTime modified) override
    {
        if (int rc = Enter(Op::Futimens, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().SetTimes(fd, accessed, modified));
    }
    int Rename(SysHandle oldDirFd, const char* oldPath, SysHandle newDirFd, const char* newPath,
               RenameMode mode) override
    {
        // The role is taken from the old name. The mode is recorded in the trace for tests that
        // check how a rename was done.
        if (int rc = Enter(Op::Rename, NameRole(oldDirFd, oldPath), mode); rc != 0) {
            return rc;
        }
        return Leave(Real().Rename(oldDirFd, oldPath, newDirFd, newPath, mode));
    }
    int Link(SysHandle oldDirFd, const char* oldPath, SysHandle newDirFd, const char* newPath) override
    {
        if (int rc = Enter(Op::Link, NameRole(oldDirFd, oldPath)); rc != 0) {
            return rc;
        }
        return Leave(Real().Link(oldDirFd, oldPath, newDirFd, newPath));
    }
    int Remove(SysHandle dirFd, const char* path) override
    {
        if (int rc = Enter(Op::Unlink, NameRole(dirFd, path)); rc != 0) {
            return rc;
        }
        return Leave(Real().Remove(dirFd, path));
    }
    std::int64_t Seek(SysHandle fd, std::int64_t offset, SeekFrom from) override
    {
        if (int rc = Enter(Op::Seek, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().Seek(fd, offset, from));
    }
    int Truncate(SysHandle fd, std::uint64_t length) override
    {
        if (int rc = Enter(Op::Truncate, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().Truncate(fd, length));
    }
    int FlushFileSystem(SysHandle fd) override
    {
        if (int rc = Enter(Op::SyncFs, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().FlushFileSystem(fd));
    }
    int List(SysHandle fd, std::vector<std::string>* names) override
    {
        if (int rc = Enter(Op::List, FdRole(fd)); rc != 0) {
            return rc;
        }
        return Leave(Real().List(fd, names));
    }
    std::chrono::steady_clock::time_point Now() override
    {
        // With the fake clock, the default step of 1000 ms makes the first call return 1 s past
        // the epoch and the second 2 s.
        if (!fakeClock) {
            return Real().Now();
        }
        clock_ += clockStep;
        return std::chrono::steady_clock::time_point(clock_);
    }
    std::uint64_t Random() override
    {
        if (randoms.empty()) {
            return Real().Random();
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
        // Counting down with i-- > 0 stops after index 0 without the unsigned value wrapping.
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
            // The bool adds 1 for each matching call.
            n += call.op == op && call.role == role;
        }
        return n;
    }

private:
    static SystemCalls& Real() { return DefaultSystemCalls(); }
    // before runs first, on a call whose result is still 0. The per-role and Any counters both
    // grow before any fault is checked, so nth counts every matching call, including failed ones.
    // The first matching fault wins: it is traced with its error and returned, and the real call
    // is skipped. For example, {Write, Temp, 4, NoSpace} fails only the fourth write to the
    // temporary file, while nth 0 fails every match.
    int Enter(Op op, Role role, RenameMode mode = RenameMode::Replace)
    {
        Call call{op, role, 0, mode};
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
                call.result = SysFail(fault.err);
                trace.push_back(call);
                return SysFail(fault.err);
            }
        }
        // When no fault matches, the call is traced with result 0, and the wrapper then runs the
        // real call and records its result through Leave.
        trace.push_back(call);
        return 0;
    }
    // afterStat is called only after a successful lookup and may edit what the operation sees.
    int Seen(int result, FileStatus* st)
    {
        if (result == 0 && afterStat) {
            afterStat(trace.back(), st);
        }
        return result;
    }
    // Writes into trace.back(), which relies on Enter having just pushed this call.
    template <typename T>
    T Leave(T result)
    {
        trace.back().result = static_cast<long long>(result);
        return result;
    }
    // A maxTransfer of 0 means no cap.
    std::size_t Cap(std::size_t count) const { return maxTransfer != 0 ? std::min(count, maxTransfer) : count; }
    // Two statuses are the same file when both the volume and the index match.
    static bool Same(const FileStatus& a, const FileStatus& b) { return a.volume == b.volume && a.index == b.index; }
    Role DirRole(const FileStatus& st) const
    {
        if (st.kind != FileKind::Folder) {
            return Role::Other;
        }
        if (Same(st, targetDir_)) {
            return Role::TargetDir;
        }
        return Same(st, sourceDir_) ? Role::SourceDir : Role::Other;
    }
    // A name containing the partial tag is Temp in any folder. Otherwise only the exact file name,
    // opened relative to a real folder handle, is named, and the folder is identified through an
    // untraced real Look. For example, "data.bin" under the output folder's handle is Target.
    // Paths relative to the current folder are always Other.
    Role NameRole(SysHandle dirFd, const char* path) const
    {
        std::string name = path;
        if (name.find(kPartialTag) != std::string::npos) {
            return Role::Temp;
        }
        if (name != name_ || dirFd == kCurrentFolder) {
            return Role::Other;
        }
        FileStatus st;
        if (Real().Look(dirFd, &st) != 0) {
            return Role::Other;
        }
        if (Same(st, sourceDir_)) {
            return Role::Source;
        }
        return Same(st, targetDir_) ? Role::Target : Role::Other;
    }
    Role FdRole(SysHandle fd) const
    {
        auto it = fdRoles_.find(fd);
        // Handles never seen in Open, or already closed, are Other.
        return it == fdRoles_.end() ? Role::Other : it->second;
    }

    std::string name_;
    FileStatus sourceDir_;
    FileStatus targetDir_;
    std::map<SysHandle, Role> fdRoles_;
    // Keyed by the int values of (op, role); the Role::Any entry counts the op over all roles.
    std::map<std::pair<int, int>, int> seen_;
    // Starts at zero and grows only when fakeClock is set.
    std::chrono::steady_clock::duration clock_{};
};

// Installs system calls and a user interface for one test, and takes them away after.
class Installed {
public:
    // Installs the hooks for the lifetime of this object, and the destructor resets both to
    // nullptr. Copying is deleted so the reset happens only once.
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
