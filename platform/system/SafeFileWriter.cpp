#include "platform/system/SafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/syscalls/SystemCalls.h"
#include "platform/text/CodePage.h"

namespace {

// Lists are written a row at a time; one system call per row would dominate.
constexpr std::size_t kBufferSize = 64u << 10;
constexpr char kTemporaryPrefix[] = ".lumora-list-";
constexpr char kPartialTag[] = ".lumora-partial-";
constexpr char kImagePrefix[] = ".lumora-image-";
constexpr int kRandomChars = 6;
constexpr int kNameAttempts = 100;
// The same bound as the kernel's on links followed for one path.
constexpr int kMaxLinks = 40;

std::string TemporaryName(std::uint64_t random)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < kRandomChars; ++i) {
        name += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return name;
}

// A mode the folder's file system cannot hold is not worth refusing a list over.
bool Unsupported(int rc)
{
    return IsSysError(rc, SysError::NotPermitted) || IsSysError(rc, SysError::Unsupported);
}

bool RandomTail(std::string_view tail)
{
    if (tail.size() != static_cast<std::size_t>(kRandomChars)) {
        return false;
    }
    for (char c : tail) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path)
{
    std::size_t slash = FindLastSeparator(path);
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// As the kernel's protected-symlinks rule: a link is followed when the user or
// root made it, or the owner of a folder that nobody else may write to.
bool TrustedLink(const FileStatus& link, const FileStatus& folder)
{
    if (link.ownedByCaller || link.owner == 0) {
        return true;
    }
    return link.owner == folder.owner && (folder.permissions & 0022) == 0;
}

// Walks the path as the kernel would and fails with -EACCES at the first link
// it would not trust. Beyond a missing entry nothing is followed, so the walk
// stops there and the rest is taken as it is. A system that reads no link
// texts has none to distrust.
int WalkLinksOnTheWay(SystemCalls& calls, const std::string& path, std::string* resolved)
{
    std::string done;
    if (path.empty() || path[0] != '/') {
        if (calls.RealPath(".", &done) != 0) {
            return 0;
        }
    } else {
        done = "/";
    }
    std::deque<std::string> todo;
    auto push = [&todo](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (end > start) {
                parts.emplace_back(text, start, end - start);
            }
            start = end + 1;
        }
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    push(path);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            done = ParentOf(done);  // done holds no link, so ".." is its parent
            continue;
        }
        const std::string next = Joined(done, part);
        FileStatus entry;
        if (calls.LookAt(kCurrentFolder, next.c_str(), &entry, false) != 0) {
            done = next;
            for (const std::string& rest : todo) {
                done = Joined(done, rest);
            }
            break;
        }
        std::string text;
        const int read =
            entry.kind == FileKind::Link ? calls.ReadLink(next.c_str(), &text) : SysFail(SysError::Invalid);
        if (entry.kind != FileKind::Link || IsSysError(read, SysError::Unsupported)) {
            done = next;
            continue;
        }
        FileStatus folder;
        if (++links > kMaxLinks || calls.LookAt(kCurrentFolder, done.c_str(), &folder, true) != 0) {
            return -ELOOP;
        }
        if (!TrustedLink(entry, folder)) {
            return -EACCES;
        }
        if (read != 0 || text.empty()) {
            return -ELOOP;
        }
        if (text[0] == '/') {
            done = "/";
        }
        push(text);
    }
    if (resolved) {
        *resolved = done;
    }
    return 0;
}

int CheckLinksOnTheWay(SystemCalls& calls, const std::string& path)
{
    return WalkLinksOnTheWay(calls, path, nullptr);
}

bool SameFile(const FileStatus& a, const FileStatus& b)
{
    return a.volume == b.volume && a.index == b.index;
}

} // namespace

int ResolveThroughTrustedLinks(const std::string& path, std::string& resolved)
{
    if (path.empty()) {
        return EINVAL;
    }
    return -WalkLinksOnTheWay(CurrentSystemCalls(), path, &resolved);
}

bool IsLumoraTemporaryName(std::string_view name)
{
    for (std::string_view prefix : {std::string_view(kTemporaryPrefix), std::string_view(kImagePrefix)}) {
        if (StartsWith(name, prefix)) {
            return RandomTail(name.substr(prefix.size()));
        }
    }
    const std::string_view tag = kPartialTag;
    const std::size_t fixed = tag.size() + kRandomChars;
    // "." and a name of at least one character come before the tag.
    if (name.size() < fixed + 2 || name[0] != '.') {
        return false;
    }
    return name.substr(name.size() - fixed, tag.size()) == tag && RandomTail(name.substr(name.size() - kRandomChars));
}

int RemoveStaleTemporaries(SysHandle folder)
{
    SystemCalls& calls = CurrentSystemCalls();
    std::vector<std::string> names;
    if (calls.List(folder, &names) != 0) {
        return 0;
    }
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !IsLumoraTemporaryName(name); }),
                names.end());

    int removed = 0;
    for (const std::string& name : names) {
        FileStatus before;
        if (calls.LookAt(folder, name.c_str(), &before, false) != 0 || before.kind != FileKind::Regular ||
            !before.ownedByCaller || before.links != 1) {
            continue;
        }
        const SysHandle file = calls.Open(folder, name.c_str(), OpenMode::ReadNoFollow);
        if (file < 0) {
            continue;
        }
        FileStatus held;
        FileStatus now;
        // Every writer holds its lock until its file is renamed or removed;
        // a killed one holds none, whatever the age of its file. The file's
        // times tell nothing: a copy carries its source's.
        const bool stale = calls.Look(file, &held) == 0 && SameFile(held, before) && calls.TakeIfUnused(file) == 0 &&
                           calls.LookAt(folder, name.c_str(), &now, false) == 0 && SameFile(now, held);
        if (stale && calls.Remove(folder, name.c_str()) == 0) {
            ++removed;
        }
        calls.Close(file);
    }
    return removed;
}

int RemoveStaleTemporaries(const std::string& folderPath)
{
    SystemCalls& calls = CurrentSystemCalls();
    const SysHandle folder = calls.Open(kCurrentFolder, folderPath.c_str(), OpenMode::Folder);
    if (folder < 0) {
        return 0;
    }
    const int removed = RemoveStaleTemporaries(folder);
    calls.Close(folder);
    return removed;
}

SafeFileWriter::~SafeFileWriter()
{
    Abandon();
}

bool SafeFileWriter::Open(const CString& target)
{
    Abandon();
    SystemCalls& calls = CurrentSystemCalls();
    std::string path = target.str();
    if (path.empty() || CheckLinksOnTheWay(calls, path) != 0) {
        return false;
    }
    std::string resolved;
    if (calls.RealPath(path.c_str(), &resolved) == 0) {
        path = resolved;
    }
    std::size_t slash = FindLastSeparator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }

    FileStatus info;
    int rc = calls.LookAt(kCurrentFolder, path.c_str(), &info, true);
    const bool existing = rc == 0;
    if (rc != 0 && !IsSysError(rc, SysError::NotFound)) {
        return false;
    }
    if (existing && (info.kind != FileKind::Regular || calls.CanWrite(kCurrentFolder, path.c_str()) != 0)) {
        return false;
    }

    m_calls = &calls;
    m_folder = calls.Open(kCurrentFolder, folder.c_str(), OpenMode::Folder);
    if (m_folder < 0) {
        m_folder = -1;
        return false;
    }
    RemoveStaleTemporaries(m_folder);
    // A new list is created as any program creates a file, so the umask and
    // the folder's default rights apply; an old one's mode is restored after.
    const std::uint32_t createMode = existing ? 0600 : 0666;
    SysHandle fd = SysFail(SysError::Exists);
    std::string temporary;
    for (int attempt = 0; attempt < kNameAttempts && IsSysError(fd, SysError::Exists); ++attempt) {
        temporary = TemporaryName(calls.Random());
        fd = calls.Open(m_folder, temporary.c_str(), OpenMode::CreateNew, createMode);
        if (fd >= 0) {
            // The mark tells a sweep that this one is in use (where locks are
            // not had, a sweep cannot take it either). A sweep that took the
            // file between its creation and the mark has removed it. The mark
            // is held through a second handle, which stays open past the
            // close that must be checked before the rename.
            const SysHandle held = calls.HoldAsInUse(fd);
            if (IsSysError(held, SysError::Exists)) {
                calls.Close(fd);
                fd = held;
            } else {
                m_lock = held >= 0 ? held : -1;
            }
        }
    }
    if (fd < 0) {
        const bool folderTakesNoFile = IsSysError(fd, SysError::AccessDenied) || IsSysError(fd, SysError::NotPermitted);
        if (existing && folderTakesNoFile) {
            // Proves now that the list can be written, without changing it yet.
            fd = calls.Open(m_folder, name.c_str(), OpenMode::WriteNoFollow);
            FileStatus opened;
            const bool same =
                fd >= 0 && calls.Look(fd, &opened) == 0 && opened.kind == FileKind::Regular && SameFile(opened, info);
            if (fd >= 0) {
                calls.Close(fd);
            }
            if (same) {
                m_inPlace = true;
                m_name = name;
                return true;
            }
        }
        Abandon();
        return false;
    }
    m_fd = fd;
    m_temporary = temporary;
    m_name = name;
    if (existing) {
        rc = calls.SetPermissions(m_fd, info.permissions);
        if (rc != 0 && !Unsupported(rc)) {
            Abandon();
            return false;
        }
    }
    return true;
}

bool SafeFileWriter::Write(const char* data, std::size_t length)
{
    if (m_fd < 0 && !m_inPlace) {
        return false;
    }
    m_buffer.append(data, length);
    // In place, the old list stays whole until the commit.
    return m_inPlace || m_buffer.size() < kBufferSize || Flush();
}

bool SafeFileWriter::Flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const std::int64_t n = m_calls->Write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n <= 0) {
            Abandon();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool SafeFileWriter::CommitInPlace()
{
    const SysHandle fd = m_calls->Open(m_folder, m_name.c_str(), OpenMode::TruncateNoFollow);
    if (fd < 0) {
        Abandon();
        return false;
    }
    FileStatus opened;
    m_fd = fd;
    bool ok =
        m_calls->Look(m_fd, &opened) == 0 && opened.kind == FileKind::Regular && Flush() && m_calls->Flush(m_fd) == 0;
    if (m_fd >= 0) {
        ok = m_calls->Close(m_fd) == 0 && ok;
        m_fd = -1;
    }
    Abandon();
    return ok;
}

bool SafeFileWriter::Commit()
{
    if (m_inPlace) {
        return CommitInPlace();
    }
    if (m_fd < 0) {
        Abandon();
        return false;
    }
    bool ok = Flush() && m_calls->Flush(m_fd) == 0;
    if (m_fd >= 0) {
        // Closed whatever close answers; a failed close may mean lost bytes.
        ok = m_calls->Close(m_fd) == 0 && ok;
        m_fd = -1;
    }
    if (ok) {
        ok = m_calls->Rename(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), RenameMode::Replace) == 0;
    }
    if (!ok) {
        Abandon();
        return false;
    }
    m_temporary.clear();
    // The list is in place either way; this only makes its name survive a crash.
    m_calls->Flush(m_folder);
    Abandon();
    return true;
}

void SafeFileWriter::Abandon()
{
    if (m_calls == nullptr) {
        return;
    }
    if (m_fd >= 0) {
        m_calls->Close(m_fd);
    }
    if (!m_temporary.empty()) {
        m_calls->Remove(m_folder, m_temporary.c_str());
    }
    if (m_lock >= 0) {
        m_calls->Close(m_lock);
    }
    if (m_folder >= 0) {
        m_calls->Close(m_folder);
    }
    m_fd = -1;
    m_lock = -1;
    m_folder = -1;
    m_temporary.clear();
    m_name.clear();
    m_buffer.clear();
    m_inPlace = false;
    m_calls = nullptr;
}
