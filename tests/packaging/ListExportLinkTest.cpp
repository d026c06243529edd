// Linux alone: a list written through a symbolic link keeps the target's mode bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "packaging/ListExport.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

TEST(ListExport, ThroughALinkKeepingTheModeOrRefusedWithTheOldListIntact)
{
    TempFolder files;
    const fs::path target = files.MakeFileWithText("real.csv", "old");
    ::chmod(target.c_str(), 0640);
    const fs::path link = files.path() / "link.csv";
    fs::create_symlink(target, link);
    ASSERT_TRUE(WriteList(CString(link.string()), {"/x"}, ","));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(target), "/x,");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A folder can't be a list; a missing folder can't hold one.
    EXPECT_FALSE(WriteList(CString(files.str()), {"/x"}, ","));
    EXPECT_FALSE(WriteList(CString((files.path() / "missing" / "list.csv").string()), {"/x"}, ","));
    EXPECT_EQ(ReadWholeFile(target), "/x,");
    EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 2);
}
} // namespace
