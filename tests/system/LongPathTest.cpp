// Paths far past 260 characters, through the system calls and the file API:
// Windows takes them only in their long form, which the layer makes itself
// (Wine takes them either way, but not a long form made wrongly).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/syscalls/SystemCalls.h"
#include "platform/system/FileApi.h"
#include "tests/support/TempFolder.h"

namespace {

// Four folders of 80 characters under the temporary folder: over 330 in all.
std::string DeepFolder(const TempFolder& root)
{
    std::string path = root.str();
    for (char letter : {'a', 'b', 'c', 'd'})
        path += "/" + std::string(79, letter) + "1";
    return path;
}

std::vector<std::string> Names(SystemCalls& calls, SysHandle folder)
{
    std::vector<std::string> names;
    EXPECT_EQ(calls.List(folder, &names), 0);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(SystemCalls& calls, const std::string& path)
{
    const SysHandle file = calls.Open(kCurrentFolder, path.c_str(), OpenMode::Read);
    if (file < 0)
        return "(not opened)";
    std::string text;
    char buffer[64];
    std::int64_t got = 0;
    while ((got = calls.Read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    calls.Close(file);
    return text;
}

TEST(LongPath, FilesAreMadeWrittenRenamedListedAndRemoved)
{
    TempFolder root;
    const std::string deep = DeepFolder(root);
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(MakeSureDirectoryPathExists((deep + "/").c_str()));
    EXPECT_NE(GetFileAttributesA(deep.c_str()), INVALID_FILE_ATTRIBUTES);

    SystemCalls& calls = DefaultSystemCalls();
    // By its whole path.
    const std::string first = deep + "/first.bin";
    const SysHandle file = calls.Open(kCurrentFolder, first.c_str(), OpenMode::CreateNew, 0666);
    ASSERT_GE(file, 0) << first;
    EXPECT_EQ(calls.Write(file, "long way", 8), 8);
    EXPECT_EQ(calls.Flush(file), 0);
    EXPECT_EQ(calls.Close(file), 0);
    FileStatus status;
    ASSERT_EQ(calls.LookAt(kCurrentFolder, first.c_str(), &status, true), 0);
    EXPECT_EQ(status.kind, FileKind::Regular);
    EXPECT_EQ(status.size, 8u);
    EXPECT_EQ(calls.CanWrite(kCurrentFolder, first.c_str()), 0);
    std::string resolved;
    ASSERT_EQ(calls.RealPath(first.c_str(), &resolved), 0);
    EXPECT_GT(resolved.size(), 300u);
    EXPECT_EQ(ReadAll(calls, resolved), "long way");

    // By names within the open folder.
    const SysHandle folder = calls.Open(kCurrentFolder, deep.c_str(), OpenMode::Folder);
    ASSERT_GE(folder, 0);
    const SysHandle second = calls.Open(folder, "second.bin", OpenMode::CreateNew, 0666);
    ASSERT_GE(second, 0);
    EXPECT_EQ(calls.Write(second, "2", 1), 1);
    EXPECT_EQ(calls.Close(second), 0);
    EXPECT_EQ(calls.Rename(folder, "first.bin", folder, "renamed.bin", RenameMode::NoReplace), 0);
    EXPECT_EQ(calls.Rename(kCurrentFolder, (deep + "/second.bin").c_str(), kCurrentFolder,
                           (deep + "/renamed.bin").c_str(), RenameMode::Replace),
              0);
    EXPECT_EQ(Names(calls, folder), std::vector<std::string>{"renamed.bin"});
    EXPECT_EQ(ReadAll(calls, deep + "/renamed.bin"), "2");
    // "." and ".." are folded before the long form, which takes them as names.
    const std::string last = deep.substr(deep.rfind('/') + 1);
    EXPECT_EQ(ReadAll(calls, deep + "/./../" + last + "/renamed.bin"), "2");

    // The file API's search sees it with its whole path.
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(CString(deep + "/*")));
    std::vector<std::string> found;
    bool more = true;
    while (more) {
        more = finder.FindNextFile() != FALSE;
        const std::string name = finder.GetFileName().str();
        if (name == "." || name == "..")
            continue;
        found.push_back(name);
        ASSERT_TRUE(finder.GetLook().sizeAndTime.has_value());
        EXPECT_EQ(finder.GetLook().sizeAndTime->size, 1);
        EXPECT_EQ(finder.GetFilePath().str().size(), deep.size() + 1 + name.size());
    }
    finder.Close();
    EXPECT_EQ(found, std::vector<std::string>{"renamed.bin"});

    EXPECT_EQ(calls.Remove(folder, "renamed.bin"), 0);
    EXPECT_TRUE(Names(calls, folder).empty());
    EXPECT_TRUE(
        IsSysError(calls.LookAt(kCurrentFolder, (deep + "/renamed.bin").c_str(), &status, true), SysError::NotFound));
    EXPECT_EQ(calls.Close(folder), 0);
}

} // namespace
