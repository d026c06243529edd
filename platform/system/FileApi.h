#pragma once
// The Windows file API that the program calls (attributes, sizes and times,
// full paths, directory search): paths in UTF-8, on Linux mapped onto POSIX
// calls (FileApiPosix.cpp), on Windows onto the W functions
// (platform/win32/FileApiWin32.cpp).
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/text/CString.h"
#include "platform/types/WinTypes.h"

#ifndef INVALID_FILE_ATTRIBUTES
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
#endif
#ifndef FILE_ATTRIBUTE_READONLY
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
#endif
#ifndef FILE_ATTRIBUTE_HIDDEN
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
#endif
#ifndef FILE_ATTRIBUTE_ARCHIVE
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
#endif
#ifndef FILE_ATTRIBUTE_DEVICE
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
#endif

// Attributes of what a path names, following links. FIFOs, sockets and
// devices carry FILE_ATTRIBUTE_DEVICE: they are not files to put on a disc.
DWORD GetFileAttributesA(LPCSTR path);

struct FileSizeAndTime {
    std::int64_t size = 0;
    // Creation (birth) time where the file system keeps one, else the
    // modification time; seconds since 1970 UTC.
    std::int64_t creationTime = 0;
    bool hasCreationTime = false;
};
// Read from the file's metadata only: no file is opened, so a FIFO never blocks.
std::optional<FileSizeAndTime> ReadFileSizeAndTime(const char* path);

// One look at a file, links followed: what GetFileAttributesA and
// ReadFileSizeAndTime answer for it, read with a single system call.
struct FileLook {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::optional<FileSizeAndTime> sizeAndTime;
};

// The absolute form of a path: a relative one is joined to the current
// directory, and "." and ".." are folded without resolving links.
CString GetFullPathName(const CString& path);

// Creates every missing folder of a path up to its last separator.
BOOL MakeSureDirectoryPathExists(LPCSTR path);

// A directory search: the entries of one folder in the order the system
// returns them, "." and ".." included.
class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // pattern is a folder path with separator followed by "*".
    BOOL FindFile(const CString& pattern);
    // Makes the next entry current; nonzero while another follows it.
    BOOL FindNextFile();
    CString GetFilePath() const;
    CString GetFileName() const { return m_current; }
    // The current entry's attributes, size and time, as the search finds them:
    // one look relative to the open folder, so paths of any length work.
    const FileLook& GetLook() const;
    void Close();

private:
    bool ReadAhead();
    // The open search: a DIR on Linux; a search handle and the entry it
    // fills on Windows, where an entry's look comes with its name.
    void* m_directory = nullptr;
    void* m_entry = nullptr;
    void TakeEntry();
    FileLook m_nextLook;
    mutable FileLook m_look;
    mutable bool m_looked = false;
    CString m_folder;
    CString m_current;
    CString m_next;
    bool m_hasNext = false;
};
