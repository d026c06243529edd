// A file opened to be read from start to end is opened so that reading it
// leaves its access time alone, where the caller may ask that: the flags the
// system keeps for the open file show it.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/syscalls/SystemCalls.h"
#include "tests/support/TempFolder.h"

namespace {

// The flags of an open descriptor as the system lists them.
long OpenFlags(SysHandle handle)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(handle));
    std::string key;
    while (info >> key) {
        if (key == "flags:") {
            std::string octal;
            info >> octal;
            return std::stol(octal, nullptr, 8);
        }
        info.ignore(1024, '\n');
    }
    return -1;
}

TEST(SequentialRead, OnlyAReadFromStartToEndLeavesTheAccessTime)
{
    TempFolder root;
    const std::string path = Utf8FromPath(root.MakeFileWithText("data.bin", "bytes"));
    const struct {
        OpenMode mode;
        bool noAccessTime;
    } cases[] = {
        {OpenMode::Read, true},
        {OpenMode::ReadNoFollow, false},
        {OpenMode::WriteNoFollow, false},
    };
    SystemCalls& calls = DefaultSystemCalls();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const SysHandle file = calls.Open(kCurrentFolder, path.c_str(), c.mode);
        ASSERT_GE(file, 0);
        const long flags = OpenFlags(file);
        ASSERT_GE(flags, 0);
        EXPECT_EQ((flags & O_NOATIME) != 0, c.noAccessTime);
        char buffer[8];
        if (c.mode == OpenMode::Read) {
            EXPECT_EQ(calls.Read(file, buffer, sizeof buffer), 5);
        }
        EXPECT_EQ(calls.Close(file), 0);
    }
}

} // namespace
