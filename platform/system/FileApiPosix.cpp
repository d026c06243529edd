#include "platform/system/FileApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/text/CodePage.h"

namespace {
// For a path too long for one system call: opens its leading folders piece by
// piece, each relative to the one before, and leaves in rest the part that is
// relative to the folder returned. AT_FDCWD when the path was short enough
// already, -1 when a piece can't be opened.
int OpenLeadingFolders(std::string& rest)
{
    int dir = AT_FDCWD;
    while (rest.size() >= PATH_MAX) {
        const std::size_t slash = FindLastSeparator(std::string_view(rest).substr(0, PATH_MAX));
        const std::size_t next = slash == std::string::npos ? slash : rest.find_first_not_of('/', slash);
        if (slash == std::string::npos || next == std::string::npos)
            break;
        const std::string piece = slash == 0 ? "/" : rest.substr(0, slash);
        const int fd = ::openat(dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir != AT_FDCWD)
            ::close(dir);
        dir = fd;
        if (dir < 0)
            return -1;
        rest.erase(0, next);
    }
    return dir;
}

// A path too long for one system call is followed piece by piece.
int StatAnyLength(const char* path, struct stat* info)
{
    if (::stat(path, info) == 0)
        return 0;
    if (errno != ENAMETOOLONG)
        return -1;
    std::string rest = path;
    const bool folderOnly = rest.size() > 1 && rest.back() == '/';
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    const int dir = OpenLeadingFolders(rest);
    if (dir == -1)
        return -1;
    int rc = -1;
    if (rest.size() < PATH_MAX)
        rc = ::fstatat(dir, rest.c_str(), info, 0);
    if (dir != AT_FDCWD)
        ::close(dir);
    if (rc == 0 && folderOnly && !S_ISDIR(info->st_mode))
        rc = -1;
    return rc;
}

// A folder too long for one system call is opened piece by piece, each piece
// relative to the folder before it; -1 when it can't be opened.
int OpenFolderAnyLength(const std::string& folder)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(folder.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    std::string rest = folder;
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    const int dir = OpenLeadingFolders(rest);
    if (dir == -1)
        return -1;
    const int opened = rest.size() < PATH_MAX ? ::openat(dir, rest.c_str(), flags) : -1;
    if (dir != AT_FDCWD)
        ::close(dir);
    return opened;
}

DWORD AttributesOf(mode_t mode, const char* path)
{
    DWORD attributes = 0;
    if (S_ISDIR(mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' && p[1])
            name = p + 1;
    }
    if (name[0] == '.' && name[1] != '\0' && !(name[1] == '.' && name[2] == '\0'))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Size and time as ReadFileSizeAndTime takes them from a statx answer.
std::optional<FileSizeAndTime> SizeAndTimeOf(const struct statx& info)
{
    if (!(info.stx_mask & STATX_SIZE))
        return std::nullopt;
    FileSizeAndTime result;
    result.size = static_cast<std::int64_t>(info.stx_size);
    if (info.stx_mask & STATX_BTIME) {
        result.creationTime = info.stx_btime.tv_sec;
        result.hasCreationTime = true;
    } else if (info.stx_mask & STATX_MTIME) {
        result.creationTime = info.stx_mtime.tv_sec;
        result.hasCreationTime = true;
    }
    return result;
}
} // namespace

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat info;
    if (!path || StatAnyLength(path, &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(info.st_mode, path);
}

std::optional<FileSizeAndTime> ReadFileSizeAndTime(const char* path)
{
    struct statx info;
    if (::statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    return SizeAndTimeOf(info);
}

CString GetFullPathName(const CString& path)
{
    std::string joined;
    if (!path.str().starts_with('/')) {
        std::vector<char> cwd(4096);
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return path;
            cwd.resize(cwd.size() * 2);
        }
        joined = cwd.data();
        joined += '/';
    }
    joined += path.str();
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    // A trailing separator (a folder path) is kept, as the Windows call keeps it.
    bool trailing = !joined.empty() && (joined.back() == '/' || joined.ends_with("/.") || joined.ends_with("/.."));
    if (result.empty() || trailing)
        result += '/';
    return CString(result);
}

BOOL MakeSureDirectoryPathExists(LPCSTR path)
{
    if (!path)
        return FALSE;
    std::string text(path);
    std::size_t last = FindLastSeparator(text);
    if (last == std::string::npos)
        return TRUE;
    for (std::size_t pos = 1; pos <= last; ++pos) {
        if (text[pos] != '/' && pos != last)
            continue;
        std::string prefix = text.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/')
            continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return FALSE;
    }
    struct stat info;
    std::string folder = text.substr(0, last == 0 ? 1 : last);
    return (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ? TRUE : FALSE;
}

BOOL CFileFind::FindFile(const CString& pattern)
{
    Close();
    const std::string& text = pattern.str();
    std::size_t slash = FindLastSeparator(text);
    const CString folder = slash == std::string::npos ? CString("./") : CString(text.substr(0, slash + 1));
    // The folder the paths will name: ".." is folded in the text first, as
    // the paths are, so "top/link/.." searches top and not the link's parent.
    m_folder = WithFolderSeparator(GetFullPathName(folder));
    const int fd = OpenFolderAnyLength(m_folder.str());
    DIR* directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!directory) {
        if (fd >= 0)
            ::close(fd);
        return FALSE;
    }
    m_directory = directory;
    return ReadAhead() ? TRUE : (Close(), FALSE);
}

bool CFileFind::ReadAhead()
{
    auto* directory = static_cast<DIR*>(m_directory);
    errno = 0;
    dirent* entry = directory ? ::readdir(directory) : nullptr;
    m_hasNext = entry != nullptr;
    if (entry)
        m_next = entry->d_name;
    return m_hasNext;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_hasNext)
        return FALSE;
    m_current = m_next;
    m_looked = false;
    return ReadAhead() ? TRUE : FALSE;
}

const FileLook& CFileFind::GetLook() const
{
    if (m_looked)
        return m_look;
    m_looked = true;
    m_look = FileLook {};
    auto* directory = static_cast<DIR*>(m_directory);
    struct statx info;
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BTIME | STATX_MTIME;
    // The same answers as GetFileAttributesA and ReadFileSizeAndTime give for
    // GetFilePath(): links are followed, and a failed look is no attributes.
    if (directory && !m_current.IsEmpty() &&
        ::statx(::dirfd(directory), m_current.c_str(), AT_STATX_SYNC_AS_STAT, mask, &info) == 0) {
        m_look.attributes = AttributesOf(info.stx_mode, m_current.c_str());
        m_look.sizeAndTime = SizeAndTimeOf(info);
    }
    return m_look;
}

CString CFileFind::GetFilePath() const
{
    return m_folder + m_current;
}

void CFileFind::Close()
{
    if (m_directory)
        ::closedir(static_cast<DIR*>(m_directory));
    m_directory = nullptr;
    m_hasNext = false;
    m_looked = false;
    m_look = FileLook {};
}
