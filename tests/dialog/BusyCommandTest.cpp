// 自動選択 and 振り分け read every size from the disk again: on a worker, under
// the wait cursor, with the desktop let paint while the reads run, and with
// the sizes the files have now.
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/dialog/AutoFillFixture.h"
#include "tests/support/SlowLooks.h"

namespace {
using namespace auto_fill;

class BusyCommand : public AutoFill {
protected:
    void TearDown() override
    {
        SetSystemCallsForTesting(nullptr);
        AutoFill::TearDown();
    }
    // The files of every memo, and the checked ones.
    std::vector<std::set<std::string>> Outcome()
    {
        std::vector<std::set<std::string>> outcome{CheckedNames()};
        for (int memo = 0; memo < dialog().memo_count(); ++memo) {
            std::set<std::string>& names = outcome.emplace_back();
            for (const CString& name : dialog().memo_slot(memo).items())
                names.insert(name.str());
        }
        return outcome;
    }
};

TEST_F(BusyCommand, SlowReadsRunOffTheDialogsThreadUnderTheWaitCursorWhileItPaints)
{
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (int i = 0; i < 24; ++i)
        files.push_back({"f" + std::to_string(i) + ".bin", (1 + static_cast<std::uint64_t>(i % 7)) * 100 * 1024});
    ScanFiles(files);
    Select(1008, 0); // KB
    Select(1009, kCustomSize);
    Type(1006, "3000");

    for (const int command : {kAutoFill, kPlanDiscs}) {
        SCOPED_TRACE(command == kAutoFill ? "自動選択" : "振り分け");
        // What the command gives with the real calls is what it must give with slow ones.
        SetSystemCallsForTesting(nullptr);
        Click(1018); // クリア
        Click(1023); // メモクリア
        Click(command);
        const std::vector<std::set<std::string>> expected = Outcome();
        const std::vector<std::string> expectedTexts = MessageTexts();
        ASSERT_FALSE(expected.front().empty());

        SlowLooks slow(std::chrono::milliseconds(10));
        std::vector<bool> waitCursorAtLook;
        std::vector<int> paintsAtLook;
        slow.onLook = [&] {
            waitCursorAtLook.push_back(m_desktop.waitCursor);
            paintsAtLook.push_back(m_desktop.busyPaints.load());
        };
        SetSystemCallsForTesting(&slow);
        Click(1018);
        Click(1023);
        const int shownBefore = m_desktop.waitCursorShows;
        Click(command);
        SetSystemCallsForTesting(nullptr);

        const std::vector<SlowLooks::Seen> seen = slow.seen();
        ASSERT_EQ(seen.size(), files.size()) << "each size is read once";
        for (const SlowLooks::Seen& look : seen)
            EXPECT_NE(look.thread, std::this_thread::get_id());
        EXPECT_EQ(waitCursorAtLook, std::vector<bool>(files.size(), true));
        EXPECT_GT(paintsAtLook.back(), paintsAtLook.front()) << "the dialog's thread let the desktop paint";
        // 振り分け recalls its first memo under a wait cursor of its own.
        EXPECT_EQ(m_desktop.waitCursorShows, shownBefore + (command == kAutoFill ? 1 : 2));
        EXPECT_FALSE(m_desktop.waitCursor);
        EXPECT_EQ(Outcome(), expected);
        EXPECT_EQ(MessageTexts(), expectedTexts);
    }
}

TEST_F(BusyCommand, SizesAreReadAsTheFilesAreNow)
{
    // Two files of 1 MB fit a custom 2200 KB target together, file system
    // included, until one of them grows after the scan.
    struct Case {
        const char* name;
        std::uint64_t bBytes; // b.bin after the scan; 0: removed
        std::set<std::string> checked;
    };
    const Case cases[] = {
        {"unchanged", MB, {"a.bin", "b.bin"}},
        {"grown", 2 * MB, {"b.bin"}},
        {"shrunk", MB / 2, {"a.bin", "b.bin"}},
        {"removed", 0, {"a.bin"}},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_files.MakeFile("a.bin", MB);
        m_files.MakeFile("b.bin", MB);
        Scan(m_files.str());
        Select(1008, 0);
        Select(1009, kCustomSize);
        Type(1006, "2200");
        if (c.bBytes == 0)
            std::filesystem::remove(m_files.path() / "b.bin");
        else
            std::filesystem::resize_file(m_files.path() / "b.bin", c.bBytes);
        Click(kAutoFill);
        EXPECT_EQ(CheckedNames(), c.checked);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    }
}

} // namespace
