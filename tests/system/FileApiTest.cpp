/*
 * Runs the file API on real files in a TempFolder, with names in UTF-8: the CFileFind search,
 * GetFileAttributesA, ReadFileSizeAndTime, MakeSureDirectoryPathExists, GetFullPathName and
 * GetProgramPath. Search walks a folder with CFileFind and maps each entry's name to what the
 * search reported for it. The tests then hold those answers against the calls made by path and
 * against sizes and flags known in advance. The cases cover sizes past 32 bits, names with
 * characters outside one code page, read-only files, missing or cut-off paths, folder creation and
 * the folding of dots.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "platform/system/FileApi.h"
#include "platform/system/ProgramPath.h"
#include "platform/text/CodePage.h"
#include "tests/support/TempFolder.h"

// The file API as both systems answer it, with names in UTF-8. Facts one
// system alone has (FIFOs, links, Windows' own attributes) are tested apart.
namespace {

namespace fs = std::filesystem;

// What the search gave for one entry: its look (attributes and, where there is one, size and time)
// and its full path.
struct Seen {
    FileLook look;
    std::string path;
};

std::map<std::string, Seen> Search(const CString& folder)
{
    std::map<std::string, Seen> seen;
    CFileFind finder;
    // The pattern is the folder, a separator and "*", so every entry is listed, . and .. included.
    // A failed FindFile yields an empty map.
    if (!finder.FindFile(WithFolderSeparator(folder) + "*"))
        return seen;
    bool more = true;
    while (more) {
        // The entry is read even after FindNextFile answers false, because that answer marks the
        // last entry and not the absence of one.
        more = finder.FindNextFile() != FALSE;
        // A name seen twice would mean the search returned an entry again.
        EXPECT_EQ(seen.count(finder.GetFileName().str()), 0u) << finder.GetFileName().str();
        seen[finder.GetFileName().str()] = Seen { finder.GetLook(), finder.GetFilePath().str() };
    }
    return seen;
}

bool IsFolder(DWORD attributes)
{
    // The invalid value is ruled out first, so that a missing path never counts as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(FileApi, TheSearchFindsEveryEntryWithItsSizeAndAttributes)
{
    TempFolder files;
    // Sizes chosen to cover zero, small files, and one byte past 2^32.
    const struct {
        const char* name;
        std::uint64_t size;
    } made[] = {
        { "plain.txt", 100 },
        { "empty.bin", 0 },
        { "\xE8\xA9\xA6\xE9\xA8\x93.txt", 10 },               // 試験.txt
        { "\xE2\x99\xAB song.txt", 7 },                        // ♫: no code page 932 character
        { "four-gb-and-one.bin", (std::uint64_t { 1 } << 32) + 1 },  // past 32 bits
    };
    for (const auto& m : made)
        files.MakeFile(m.name, m.size);
    fs::create_directory(files.path() / "folder");
    fs::create_directory(PathFromUtf8(files.str() + "/\xE6\x97\xA5\xE6\x9C\xAC"));  // 日本
    const fs::path readOnly = files.MakeFile("read-only.txt", 5);
    // Takes the write bits away from everyone, so the layer must report FILE_ATTRIBUTE_READONLY
    // for this file.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const CString folder(files.str());
    const std::map<std::string, Seen> seen = Search(folder);
    // Gives owner rights back right after the search, so the folder can still be removed if an
    // assertion below ends the test.
    fs::permissions(readOnly, fs::perms::owner_all);

    // Five made files plus "folder", 日本, read-only.txt, . and ..: 5 + 5 = 10 entries.
    EXPECT_EQ(seen.size(), std::size(made) + 5) << "the files, two folders, read-only.txt, . and ..";
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
    // Each entry's path must equal the folder's full form, a separator and the name, byte for
    // byte.
    const CString prefix = WithFolderSeparator(GetFullPathName(folder));
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(seen.count(m.name), 1u);
        const Seen& entry = seen.at(m.name);
        EXPECT_EQ(entry.path, (prefix + m.name).str());
        ASSERT_TRUE(entry.look.sizeAndTime.has_value());
        // For four-gb-and-one.bin this is 4294967297, which must arrive whole and not cut down to
        // 1 by a 32-bit field.
        EXPECT_EQ(entry.look.sizeAndTime->size, static_cast<std::int64_t>(m.size));
        EXPECT_FALSE(IsFolder(entry.look.attributes));
        // What the search read from the entry is what the calls by path answer.
        EXPECT_EQ(entry.look.attributes, GetFileAttributesA(entry.path.c_str()));
        const std::optional<FileSizeAndTime> byPath = ReadFileSizeAndTime(entry.path.c_str());
        ASSERT_TRUE(byPath.has_value());
        EXPECT_EQ(byPath->size, static_cast<std::int64_t>(m.size));
        EXPECT_EQ(byPath->creationTime, entry.look.sizeAndTime->creationTime);
        // Made a moment ago, whichever time the system keeps.
        EXPECT_TRUE(byPath->hasCreationTime);
        // Within an hour of now. That allows for clock differences and still rejects a time that
        // was never set, such as zero.
        EXPECT_LT(std::abs(byPath->creationTime - static_cast<std::int64_t>(std::time(nullptr))), 3600);
    }
    for (const char* name : { "folder", "\xE6\x97\xA5\xE6\x9C\xAC" }) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen.count(name), 1u);
        EXPECT_TRUE(IsFolder(seen.at(name).look.attributes));
        EXPECT_TRUE(IsFolder(GetFileAttributesA(seen.at(name).path.c_str())));
    }
    ASSERT_EQ(seen.count("read-only.txt"), 1u);
    EXPECT_NE(seen.at("read-only.txt").look.attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(seen.at("plain.txt").look.attributes & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(FileApi, WhatIsNotThereHasNoAttributesAndNoSearch)
{
    TempFolder files;
    const CString base = WithFolderSeparator(CString(files.str()));
    // A missing file, a path through a missing folder, the empty string, and a name whose UTF-8
    // ends partway through a character. Each must simply look absent.
    const CString missing[] = { base + "missing.txt", base + "missing" + CString(std::string(1, kPathSeparator)) + "x",
                                CString(""), base + "\xE8\xA9" /* cut off */ };
    for (const CString& path : missing) {
        SCOPED_TRACE(path.str());
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(ReadFileSizeAndTime(path.c_str()).has_value());
    }
    // A null path is answered as a missing one.
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
    CFileFind finder;
    // Searching inside a missing folder fails at FindFile and finds nothing.
    EXPECT_FALSE(finder.FindFile(base + "missing" + CString(std::string(1, kPathSeparator)) + "*"));
}

TEST(FileApi, MakesEveryMissingFolderUpToTheLastSeparator)
{
    TempFolder files;
    const std::string sep(1, kPathSeparator);
    const std::string base = WithFolderSeparator(CString(files.str())).str();
    // A file standing where the fourth case needs a folder, so that case must fail.
    files.MakeFile("blocker", 1);
    // A path that ends in a separator makes every folder in it. A trailing file name is not made.
    // A bare name with no separator asks for no folder and succeeds.
    const struct {
        std::string path;
        BOOL made;
        std::string folder;  // a folder that must be there afterwards
    } cases[] = {
        { base + "a" + sep + "b" + sep + "c" + sep + "file.txt", TRUE, base + "a" + sep + "b" + sep + "c" },
        { base + "\xE6\x96\xB0" + sep + "\xE2\x99\xAB" + sep, TRUE, base + "\xE6\x96\xB0" + sep + "\xE2\x99\xAB" },
        { base + "a" + sep + "file.txt", TRUE, base + "a" },
        { base + "blocker" + sep + "x" + sep + "file.txt", FALSE, "" },
        { "no-separator.txt", TRUE, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // MakeSureDirectoryPathExists answers as a Windows BOOL, so it is compared with TRUE or
        // FALSE.
        EXPECT_EQ(MakeSureDirectoryPathExists(c.path.c_str()), c.made);
        if (!c.folder.empty()) {
            EXPECT_TRUE(IsFolder(GetFileAttributesA(c.folder.c_str())));
        }
    }
    EXPECT_EQ(GetFileAttributesA((base + "a" + sep + "b" + sep + "c" + sep + "file.txt").c_str()),
              INVALID_FILE_ATTRIBUTES) << "only folders are made";
}

TEST(FileApi, FullPathsFoldDotsAndKeepATrailingSeparator)
{
    TempFolder files;
    const std::string sep(1, kPathSeparator);
    // base is already in full form, so the expected values are built from what GetFullPathName
    // itself gives for the folder.
    const std::string base = GetFullPathName(CString(files.str())).str();
    // "sub/../x.txt" folds to "x.txt" although sub does not exist, a lone "." drops out, and a
    // trailing separator is kept.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        { base + sep + "sub" + sep + ".." + sep + "x.txt", base + sep + "x.txt" },
        { base + sep + "." + sep + "\xE8\xA9\xA6.txt", base + sep + "\xE8\xA9\xA6.txt" },
        { base + sep + "sub" + sep, base + sep + "sub" + sep },
        { base, base },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFullPathName(CString(c.path)).str(), c.expected) << c.path;
}

} // namespace

namespace {

TEST(ProgramPath, NamesThisTestProgramsOwnFile)
{
    const CString path = GetProgramPath();
    ASSERT_FALSE(path.IsEmpty());
    // A full path is its own full path, so GetFullPathName leaves it unchanged.
    EXPECT_EQ(GetFullPathName(path), path) << "a full path";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const std::size_t slash = FindLastSeparator(path.view());
    ASSERT_NE(slash, std::string_view::npos);
    // Only the start of the file name is compared, so any suffix after the program's name is
    // allowed.
    EXPECT_TRUE(path.view().substr(slash + 1).starts_with("lumora_system_tests")) << path.str();
}

} // namespace
