/*
 * Tests the reading of file rows and the folder scan. ReadFileRow gives the cells of one row only
 * for a regular file or a link to one: name, size in KB, MB and GB, date and path. It can ask the
 * system by path or use the FileLook from a scan. ForEachFolderEntry calls a visitor with the full
 * path of each entry, including . and .., and ReadFileRow decides which of them are rows.
 * ProposedOutputFolder names a new folder from the source and a local time. Each test works in its
 * own TempFolder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/FileCells.h"
#include "catalogue/FolderScan.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr std::uint64_t KB = 1024;

TEST(ReadFileRow, CellsOfRegularFilesAndLinksToThem)
{
    TempFolder files;
    // Below one KB the KB cell still shows 1, and below one MB the MB cell shows 1. For 3 MiB + 5
    // bytes the KB cell is 3072, so the 5 bytes are dropped. For 3 TiB (3 << 40 bytes), the cells
    // are 3221225472 KB, 3145728 MB and 3072.00 GB.
    const struct {
        const char* name;
        std::uint64_t size;
        const char* kb;
        const char* mb;
        const char* gb;
    } cases[] = {
        { "empty.txt", 0, "1", "1", "0.00" },
        { "one.bin", 1, "1", "1", "0.00" },
        { "exact.bin", 2 * KB, "2", "1", "0.00" },
        { "mb.bin", 3 * KB * KB + 5, "3072", "3", "0.00" },
        { "three-tb.bin", 3ULL << 40, "3221225472", "3145728", "3072.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = files.MakeFile(c.name, c.size);
        const std::optional<FileRowCells> cells = ReadFileRow(CString(path.string()));
        ASSERT_TRUE(cells);
        EXPECT_EQ(cells->name.str(), c.name);
        EXPECT_EQ(cells->kb.str(), c.kb);
        EXPECT_EQ(cells->mb.str(), c.mb);
        EXPECT_EQ(cells->gb.str(), c.gb);
        EXPECT_EQ(cells->path.str(), path.string());
        EXPECT_EQ(cells->date.GetLength(), 16);  // "yyyy/mm/dd hh:mm"
    }
    const auto link = files.path() / "link.bin";
    // A link to a file is a row with the link's own name and the target's size.
    std::filesystem::create_symlink(files.path() / "mb.bin", link);
    const std::optional<FileRowCells> linked = ReadFileRow(CString(link.string()));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name.str(), "link.bin");
    EXPECT_EQ(linked->kb.str(), "3072");
}

TEST(ReadFileRow, WhatIsNoFileForADiscGivesNoRow)
{
    TempFolder files;
    std::filesystem::create_directory(files.path() / "folder");
    // A FIFO, a folder, a link to a folder, a dangling link and a path that does not exist all
    // give no row.
    ASSERT_EQ(::mkfifo((files.path() / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(files.path() / "folder", files.path() / "link-to-folder");
    std::filesystem::create_symlink(files.path() / "missing", files.path() / "dangling");
    for (const char* name : { "folder", "pipe", "link-to-folder", "dangling", "never-there" })
        EXPECT_FALSE(ReadFileRow(CString((files.path() / name).string()))) << name;
}

// A folder that a killed copy or list export wrote into: what they left under
// their temporary names is no row, while a user's files that only look alike
// still are.
TEST(FolderScan, TemporariesLeftByKilledJobsGiveNoRow)
{
    // A name is dropped only when it matches in full: a leading dot, the marker and exactly six
    // letters or digits after it, with nothing following. Five or seven characters, a dash among
    // them, no leading dot, nothing or only a dot before the partial marker, or any suffix each
    // leave it a row.
    TempFolder files;
    const struct {
        const char* name;
        bool row;
    } cases[] = {
        { ".lumora-list-Ab3xY9", false },
        { ".a.bin.lumora-partial-QWERTY", false },
        { ".写真 1.jpg.lumora-partial-000000", false },
        { "..lumora-partial-zzzzzz", true },
        { ".lumora-image-k2L9mP", false },
        { "a.bin", true },
        { ".lumora-list-Ab3xY", true },
        { ".lumora-list-Ab3xY9x", true },
        { ".lumora-list-Ab3-Y9", true },
        { "lumora-list-Ab3xY9", true },
        { "a.bin.lumora-partial-QWERTY", true },
        { ".lumora-partial-QWERTY", true },
        { ".a.bin.lumora-partial-QWERTY.txt", true },
        { ".lumora-image-k2L9mP.iso", true },
        { ".lumora-listing", true },
    };
    // Multisets, so an entry reported twice would fail the comparison.
    std::multiset<std::string> expected;
    for (const auto& c : cases) {
        files.MakeFile(c.name, 3000);
        if (c.row)
            expected.insert(files.str() + "/" + c.name);
    }
    std::multiset<std::string> rows;
    // The scan visits every entry; only those that ReadFileRow accepts are counted as rows.
    ForEachFolderEntry(CString(files.str()), [&](const CString& path) {
        if (ReadFileRow(path))
            rows.insert(path.str());
    });
    EXPECT_EQ(rows, expected);
}

TEST(FolderScan, VisitsEveryEntryOnceWithItsFullPath)
{
    TempFolder files;
    files.MakeFile("a.bin");
    files.MakeFile("\x95\x5C.txt");  // a Shift-JIS name whose second byte is a backslash
    std::filesystem::create_directory(files.path() / "sub");
    std::multiset<std::string> seen;
    // Given without a final separator, as a user types it.
    ForEachFolderEntry(CString(files.str()), [&](const CString& path) { seen.insert(path.str()); });
    const std::string base = files.str() + "/";
    // . and .. are passed too, and the sub-folder is reported without being entered.
    EXPECT_EQ(seen, (std::multiset<std::string> { base + ".", base + "..", base + "a.bin", base + "\x95\x5C.txt",
                                                  base + "sub" }));
    std::multiset<std::string> again;
    // A final separator does not double the one placed before each name.
    ForEachFolderEntry(CString(files.str() + "/"), [&](const CString& path) { again.insert(path.str()); });
    EXPECT_EQ(again, seen);
}

TEST(FolderScan, AMissingOrUnreadableFolderVisitsNothing)
{
    TempFolder files;
    int visits = 0;
    // A missing path and a plain file given as a folder both visit nothing, and neither throws.
    ForEachFolderEntry(CString((files.path() / "missing").string()), [&](const CString&) { ++visits; });
    ForEachFolderEntry(CString(files.MakeFile("plain.txt").string()), [&](const CString&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(FolderScan, ProposedOutputFolderIsTheSourceWithALocalTimeStamp)
{
    // The stamp uses local time, so TZ is set to UTC for a fixed result, and the old value is put
    // back afterwards.
    const char* oldTz = std::getenv("TZ");
    const std::string kept = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const CTime christmas(1103970600);  // 2004-12-25 10:30:00 UTC
    // The stamp is "pack" followed by yymmddhhmmss; 1103970600 gives 041225103000. A final slash
    // on the source is not doubled, and an empty source puts the folder at the root.
    EXPECT_EQ(ProposedOutputFolder("/data/videos", christmas).str(), "/data/videos/pack041225103000");
    EXPECT_EQ(ProposedOutputFolder("/data/videos/", christmas).str(), "/data/videos/pack041225103000");
    EXPECT_EQ(ProposedOutputFolder("", christmas).str(), "/pack041225103000");
    if (oldTz)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
TEST(FolderScan, AFolderTypedThroughALinkAndDotDotIsTheFolderItsPathsName)
{
    TempFolder files;
    files.MakeFileWithText("top/a.txt", "top file");
    files.MakeFileWithText("top/deep/inner/b.txt", "inner file");
    files.MakeFileWithText("top/deep/c.txt", "deep file");
    // ln points at top/deep/inner. Taken by name, top/ln/.. is top; resolving the link first would
    // give top/deep, whose c.txt must not appear.
    std::filesystem::create_symlink(files.path() / "top" / "deep" / "inner", files.path() / "top" / "ln");
    std::set<std::string> names;
    ForEachFolderEntry(CString((files.path() / "top" / "ln" / "..").string()), [&](const CString& path) {
        const std::optional<FileRowCells> row = ReadFileRow(path);
        if (row)
            names.insert(row->path.str());
    });
    // The files of top, each with its own path: not those of deep.
    EXPECT_EQ(names, (std::set<std::string> { (files.path() / "top" / "a.txt").string() }));
}

// The scan reads each row from what the folder search learnt; the rows must
// be those that asking the system again by path gives.
TEST(FolderScan, RowsFromTheSearchEqualRowsReadByPath)
{
    TempFolder files;
    const struct {
        const char* name;
        std::uint64_t size;
    } made[] = {
        { "plain.txt", 100 }, { "empty.bin", 0 }, { "three-tb.bin", 3ULL << 40 }, { ".hidden", 3000 },
        { "\x95\x5C.txt", 2047 }, { "\xE5\x86\x99\xE7\x9C\x9F.jpg", 134217728 }, { ".lumora-list-Ab3xY9", 10 },
        { "sub/inner.txt", 10 },
    };
    // sub/inner.txt also makes the folder sub, so sub is one of the visited entries.
    for (const auto& m : made)
        files.MakeFile(m.name, m.size);
    ASSERT_EQ(::mkfifo((files.path() / "pipe").c_str(), 0600), 0);
    // Relative link targets resolve against the folder holding the link.
    std::filesystem::create_symlink("three-tb.bin", files.path() / "link.bin");
    std::filesystem::create_symlink("sub", files.path() / "folder-link");
    std::filesystem::create_symlink("nowhere", files.path() / "dangling");
    auto cellsOf = [](const FileRowCells& c) {
        return std::vector<std::string> { c.name.str(), c.kb.str(), c.mb.str(), c.gb.str(), c.date.str(), c.path.str() };
    };
    std::map<std::string, std::vector<std::string>> byLook;
    std::map<std::string, std::vector<std::string>> byPath;
    int visits = 0;
    // This visitor takes two arguments, so the scan also passes what it learnt of each entry.
    ForEachFolderEntry(CString(files.str()), [&](const CString& path, const FileLook& look) {
        ++visits;
        if (const std::optional<FileRowCells> row = ReadFileRow(path, look))
            byLook[path.str()] = cellsOf(*row);
        if (const std::optional<FileRowCells> row = ReadFileRow(path))
            byPath[path.str()] = cellsOf(*row);
    });
    // 2 + 8 + 4 = 14: . and .., seven top-level files plus sub (inner.txt itself is not visited),
    // the FIFO and three links.
    EXPECT_EQ(visits, 2 + static_cast<int>(std::size(made)) + 4);  // . and .., the files and sub, the FIFO and links
    // The two readings must agree both on which entries are rows and on every cell of those rows.
    EXPECT_EQ(byLook, byPath);
    const std::string base = files.str() + "/";
    std::set<std::string> rows;
    for (const auto& [path, cells] : byLook)
        rows.insert(path.substr(base.size()));
    // .hidden stays a row while the list temporary does not; the pipe, the folder link and the
    // dangling link give none.
    EXPECT_EQ(rows, (std::set<std::string> { "plain.txt", "empty.bin", "three-tb.bin", ".hidden", "\x95\x5C.txt",
                                             "\xE5\x86\x99\xE7\x9C\x9F.jpg", "link.bin" }));
    EXPECT_EQ(byLook[base + "link.bin"][1], "3221225472");
    // 134217728 bytes is 128 MiB, or 0.125 GB, which rounds up to 0.13.
    EXPECT_EQ(byLook[base + "\xE5\x86\x99\xE7\x9C\x9F.jpg"][3], "0.13");
}

} // namespace
