/*
 * Implements FileApi.h on Windows: UTF-8 paths become wide ones through SystemPath before each W
 * call, and names and times come back as UTF-8 and Unix seconds. CFileFind reads one entry ahead.
 * FindFile opens the search and leaves the first entry waiting, and each FindNextFile makes the
 * waiting entry current and fetches the next.
 */
#include "platform/system/FileApi.h"

#include "platform/win32/Win32.h"

#include <optional>
#include <string>

#include "platform/text/CodePage.h"
#include "platform/win32/WideText.h"

namespace {
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t kFileTimeToUnixSeconds = 11'644'473'600;

std::int64_t UnixSecondsFrom(const FILETIME& time)
{
    const auto ticks = static_cast<std::int64_t>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime);
    // FILETIME counts 100-nanosecond ticks since 1601, e.g. 116444736000000000 ticks give
    // 11644473600 s, so 0.
    return ticks / kFileTimeTicksPerSecond - kFileTimeToUnixSeconds;
}

std::int64_t SizeFrom(DWORD high, DWORD low)
{
    return static_cast<std::int64_t>((static_cast<ULONGLONG>(high) << 32) | low);
}

FileSizeAndTime SizeAndTimeFrom(DWORD sizeHigh, DWORD sizeLow, const FILETIME& creation)
{
    FileSizeAndTime result;
    result.size = SizeFrom(sizeHigh, sizeLow);
    result.creationTime = UnixSecondsFrom(creation);
    result.hasCreationTime = true;
    return result;
}

// The form of a path that every W call takes whatever its length.
std::optional<std::wstring> SystemPath(std::string_view utf8)
{
    const std::optional<std::wstring> wide = WideFromUtf8(utf8);
    // A failed conversion or an empty path yields nullopt, so no W call is made for it.
    return wide && !wide->empty() ? SystemWidePath(*wide) : std::nullopt;
}
} // namespace

DWORD GetFileAttributesA(LPCSTR path)
{
    // A null or unconvertible path reads as no file.
    const std::optional<std::wstring> wide = path ? SystemPath(path) : std::nullopt;
    return wide ? ::GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

std::optional<FileSizeAndTime> ReadFileSizeAndTime(const char* path)
{
    const std::optional<std::wstring> wide = path ? SystemPath(path) : std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!wide || !::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return SizeAndTimeFrom(data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime);
}

CString GetFullPathName(const CString& path)
{
    const std::optional<std::wstring> wide = WideFromUtf8(path.view());
    const std::optional<std::wstring> full = wide && !wide->empty() ? FullWidePath(*wide) : std::nullopt;
    // A path that cannot be converted or resolved is returned unchanged.
    return full ? CString(Utf8FromWide(*full)) : path;
}

BOOL MakeSureDirectoryPathExists(LPCSTR path)
{
    if (!path)
        return FALSE;
    const std::string_view text(path);
    const std::size_t last = FindLastSeparator(text);
    // With no separator, the path names no folder, so there is nothing to make.
    if (last == std::string_view::npos)
        return TRUE;
    // The drive ("C:") or the share ("\\server\share") is there or not; only
    // the folders after it are made.
    std::size_t first = 0;
    if (text.size() >= 2 && text[1] == ':')
        first = 2;
    else if (text.starts_with("\\\\") || text.starts_with("//")) {
        // For a share, first is the separator after the share name, e.g. \\srv\share\a\b gives 11.
        // With none there, first is the path's end and no folder is made.
        const std::size_t server = text.find_first_of(kPathSeparators, 2);
        first = server == std::string_view::npos ? text.size() : text.find_first_of(kPathSeparators, server + 1);
        if (first == std::string_view::npos)
            first = text.size();
    }
    // Each separator after first ends a prefix that is created in turn, outermost first. The one
    // at first is skipped, since what precedes it is the drive, the share or nothing.
    for (std::size_t pos = first; pos <= last; pos += CharacterLength(text, pos, SystemCodePage())) {
        if (kPathSeparators.find(text[pos]) == std::string_view::npos || pos == first)
            continue;
        const std::optional<std::wstring> folder = SystemPath(text.substr(0, pos));
        if (!folder)
            return FALSE;
        // An existing folder is fine; any other failure stops at once and leaves the folders
        // already made.
        if (!::CreateDirectoryW(folder->c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
    }
    // The result is whether the folder holding the last name exists now; for "/a" (last 0) the
    // root "/" is checked.
    const DWORD attributes = GetFileAttributesA(std::string(text.substr(0, last == 0 ? 1 : last)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL CFileFind::FindFile(const CString& pattern)
{
    Close();
    const std::string_view text = pattern.view();
    const std::size_t slash = FindLastSeparator(text);
    // Without a folder the search runs in the current one; m_folder is made absolute and ends in a
    // separator so GetFilePath can append a name.
    const CString folder = slash == std::string_view::npos ? CString(".\\") : CString(text.substr(0, slash + 1));
    m_folder = WithFolderSeparator(GetFullPathName(folder));
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    const std::optional<std::wstring> search = SystemPath(m_folder.str() + std::string(name));
    if (!search)
        return FALSE;
    // The basic information (no short names) read in large batches: size,
    // attributes and creation time come from the entry, with no call per file.
    auto* data = new WIN32_FIND_DATAW;
    // From here the buffer belongs to m_entry until Close, and every FindNextFileW reuses it.
    const HANDLE handle = ::FindFirstFileExW(search->c_str(), FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE) {
        delete data;
        return FALSE;
    }
    m_directory = handle;
    m_entry = data;
    // The first entry waits and is not yet current: FindNextFile must be called before GetLook or
    // GetFilePath.
    TakeEntry();
    return TRUE;
}

void CFileFind::TakeEntry()
{
    const auto* data = static_cast<const WIN32_FIND_DATAW*>(m_entry);
    m_next = Utf8FromWide(data->cFileName);
    m_nextLook.attributes = data->dwFileAttributes;
    m_nextLook.sizeAndTime = SizeAndTimeFrom(data->nFileSizeHigh, data->nFileSizeLow, data->ftCreationTime);
    m_hasNext = true;
}

bool CFileFind::ReadAhead()
{
    m_hasNext = false;
    if (m_directory && ::FindNextFileW(static_cast<HANDLE>(m_directory), static_cast<WIN32_FIND_DATAW*>(m_entry)))
        TakeEntry();
    return m_hasNext;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_hasNext)
        return FALSE;
    m_current = m_next;
    m_look = m_nextLook;
    m_looked = true;
    // The result says whether another entry waits, so the call that makes the last entry current
    // returns FALSE and a loop must still use that entry.
    return ReadAhead() ? TRUE : FALSE;
}

const FileLook& CFileFind::GetLook() const
{
    return m_look;
}

CString CFileFind::GetFilePath() const
{
    return m_folder + m_current;
}

void CFileFind::Close()
{
    if (m_directory)
        ::FindClose(static_cast<HANDLE>(m_directory));
    delete static_cast<WIN32_FIND_DATAW*>(m_entry);
    m_entry = nullptr;
    m_directory = nullptr;
    m_hasNext = false;
    m_looked = false;
    m_look = FileLook {};
}
