#pragma once
// The texts of a file row's cells.
#include <cstdint>
#include <optional>

#include "platform/system/FileApi.h"
#include "platform/text/CString.h"

inline constexpr int kColumnName = 0;
inline constexpr int kColumnKB = 1;
inline constexpr int kColumnMB = 2;
inline constexpr int kColumnGB = 3;
inline constexpr int kColumnDate = 4;
inline constexpr int kColumnPath = 5;

// The file's name with its extension: the last component of the path.
CString NameCell(const CString& fullPath);
// Size in KB (MB), rounded down but never below 1; the true 64-bit figure.
CString KbCell(std::int64_t size);
CString MbCell(std::int64_t size);
// Size in GB with two decimals; small files show 0.00.
CString GbCell(std::int64_t size);

// Size and creation date of a file; -1 when they can't be read, and the date
// text is then left as it was.
std::int64_t GetFileSizeAndDate(const char* path, CString& dateText);

// The six cells of the row for a path; nullopt for what is no file for a disc
// (a folder, an unreadable entry, a FIFO, socket or device, or a temporary
// file that one of this program's writers left).
struct FileRowCells {
    CString name;
    CString kb;
    CString mb;
    CString gb;
    CString date;
    CString path;
};
std::optional<FileRowCells> ReadFileRow(const CString& path);
// The same from what a folder search already learnt of the path's entry.
std::optional<FileRowCells> ReadFileRow(const CString& path, const FileLook& look);
