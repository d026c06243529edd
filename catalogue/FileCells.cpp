/*
 * Builds the text cells of a file-list row from a path and from the file's size and creation time.
 * The size and time are either read from the system or taken from a folder search's FileLook. Both
 * ReadFileRow overloads first drop this program's left-over temporaries, then RowCells drops
 * folders and devices and fills the name, the three size cells, the date and the path.
 */
#include "catalogue/FileCells.h"

#include <cmath>
#include <string>
#include <string_view>

#include "platform/system/FileApi.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/system/Time.h"
#include "platform/text/CodePage.h"

namespace {
// Integer division truncates, and a quotient of 0 shows as "1": 500 bytes in KB give 0, shown "1";
// 1536 give 1; an unreadable -1 also divides to 0 and shows "1".
CString WholeUnits(std::int64_t size, std::int64_t divisor)
{
    const std::int64_t quotient = size / divisor;
    return quotient == 0 ? CString("1") : CString(std::to_string(quotient));
}
} // namespace

CString NameCell(const CString& fullPath)
{
    const std::string_view path = fullPath.view();
    const std::size_t slash = FindLastSeparator(path);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Neither half of a name this short can be over the limit.
    if (name.size() <= 255)
        return CString(name);
    // Only names over 255 bytes get here. The last dot splits stem and extension, and each is cut
    // to 255 bytes, so a 300-byte stem with ".txt" becomes 255 + 4 = 259 bytes. A name without a
    // dot keeps an empty extension.
    const std::size_t dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    stem = stem.substr(0, 255);
    extension = extension.substr(0, 255);
    return CString(std::string(stem) + std::string(extension));
}

CString KbCell(std::int64_t size)
{
    return WholeUnits(size, 1024);
}

CString MbCell(std::int64_t size)
{
    return WholeUnits(size, 1048576);
}

CString GbCell(std::int64_t size)
{
    // ldexp by -30 divides by 2^30, so 1610612736 bytes give 1.5, shown "1.50".
    return CString(FormatTwoDecimals(std::ldexp(static_cast<double>(size), -30)));
}

namespace {
std::int64_t SizeAndDate(const std::optional<FileSizeAndTime>& info, CString& dateText)
{
    // Without size information the date text is not touched, and -1 stands for the size.
    if (!info)
        return -1;
    dateText = info->hasCreationTime ? FormatFileTimeWithCurrentOffset(info->creationTime, "%Y/%m/%d %H:%M")
                                     : CString();
    return info->size;
}

// What a copy or a list left half written is no file of the user's.
bool IsLeftOverTemporary(const CString& path)
{
    const std::string& text = path.str();
    const std::size_t slash = FindLastSeparator(text);
    return IsLumoraTemporaryName(std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1));
}

std::optional<FileRowCells> RowCells(const CString& path, DWORD attributes,
                                     const std::optional<FileSizeAndTime>& sizeAndTime)
{
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return std::nullopt;
    FileRowCells cells;
    const std::int64_t size = SizeAndDate(sizeAndTime, cells.date);
    cells.name = NameCell(path);
    cells.kb = KbCell(size);
    cells.mb = MbCell(size);
    cells.gb = GbCell(size);
    cells.path = path;
    return cells;
}
} // namespace

std::int64_t GetFileSizeAndDate(const char* path, CString& dateText)
{
    return SizeAndDate(ReadFileSizeAndTime(path), dateText);
}

std::optional<FileRowCells> ReadFileRow(const CString& path)
{
    if (IsLeftOverTemporary(path))
        return std::nullopt;
    // Testing the attributes first spares the size and time read for folders and devices; RowCells
    // tests them again.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return std::nullopt;
    return RowCells(path, attributes, ReadFileSizeAndTime(path));
}

std::optional<FileRowCells> ReadFileRow(const CString& path, const FileLook& look)
{
    if (IsLeftOverTemporary(path))
        return std::nullopt;
    return RowCells(path, look.attributes, look.sizeAndTime);
}
