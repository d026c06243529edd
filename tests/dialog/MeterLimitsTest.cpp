// The meter at the 64-bit limits: rows of the largest files a system reports
// sum past what a signed 64-bit KB figure holds, and the meter says so
// instead of wrapping.
#include "tests/support/DialogFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace {
constexpr int kTotalEdit = 1005;
constexpr int kTargetEdit = 1006;
constexpr int kUnitCombo = 1008;
constexpr int kMediaCombo = 1009;
constexpr int kDifferenceBox = 1016;
constexpr int kKB = 0;
constexpr int kDvdR = 0;
constexpr int kCustomSize = 4;
constexpr long long kDvdRKB = 4596100;
constexpr long long kLargest = std::numeric_limits<long long>::max();

// Sparse files of the largest size need a file system that takes them
// (tmpfs does); none is made where it would not.
class HugeFiles {
public:
    HugeFiles()
    {
        char pattern[] = "/dev/shm/lumora-meter-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            m_path = pattern;
    }
    ~HugeFiles()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    HugeFiles(const HugeFiles&) = delete;
    HugeFiles& operator=(const HugeFiles&) = delete;

    bool Make(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string file = m_path + "/huge" + std::to_string(i) + ".bin";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            const bool ok = ::ftruncate(fd, kLargest) == 0;
            ::close(fd);
            if (!ok)
                return false;
        }
        return true;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class MeterLimits : public DialogFixture {};

TEST_F(MeterLimits, ASumPastTheLimitIsShownAsAtLeastAndComesBackExactly)
{
    HugeFiles files;
    if (files.path().empty() || !files.Make(1025))
        GTEST_SKIP() << "no file system here takes files of 8 EiB";
    Open();
    Scan(files.path());
    ASSERT_EQ(list().GetItemCount(), 1025);
    Select(kMediaCombo, kDvdR);
    Select(kUnitCombo, kKB);
    for (int i = 0; i < 1025; ++i)
        Check("huge" + std::to_string(i) + ".bin");

    const long long perFile = kLargest / 1024;
    EXPECT_EQ(dialog().total_kb(), kLargest);
    EXPECT_EQ(Text(kTotalEdit).str(), std::to_string(kLargest) + " 以上");
    EXPECT_EQ(Text(kDifferenceBox).str(), "-" + std::to_string(kLargest - kDvdRKB) + " 以上不足");

    // A target typed as far below zero as the box takes: a true figure, still a shortage.
    Select(kMediaCombo, kCustomSize);
    Select(kUnitCombo, kKB);
    Type(kTargetEdit, "-9.2e18");
    EXPECT_EQ(dialog().target_kb(), -9200000000000000000LL);
    EXPECT_EQ(Text(kDifferenceBox).str(), "-18423372036854775807 以上不足");

    // One file fewer fits again: the exact figure, no longer a bound.
    Select(kMediaCombo, kDvdR);
    Check("huge0.bin", false);
    EXPECT_EQ(dialog().total_kb(), 1024 * perFile);
    EXPECT_EQ(Text(kTotalEdit).str(), std::to_string(1024 * perFile));
    EXPECT_EQ(Text(kDifferenceBox).str(), "-" + std::to_string(1024 * perFile - kDvdRKB) + " 不足");
}
} // namespace
