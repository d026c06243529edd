/*
 * Tests the auto-fill command (1025) and the disc plan (1026) on real files. Results are checked
 * against a brute-force best fill by data, and against lumora::imaging::ImageSectorsFor, which
 * counts the sectors of a whole image including its file system. The tests cover refusals, rows
 * checked before the command, a restriction to highlighted rows, files too large or vanished, and
 * memos.
 */
#include <algorithm>
#include <filesystem>
#include <set>

#include "imaging/ImageLayout.h"
#include "tests/dialog/AutoFillFixture.h"

namespace {
using namespace auto_fill;

// The best fill a brute force finds, in KB of whole 2048-byte sectors.
std::uint64_t BestFillKB(const std::vector<std::uint64_t>& bytes, std::uint64_t capacityKB)
{
    // Tries every subset, 2^n of them, so n must stay well under 32; the tests pass four files.
    std::uint64_t best = 0;
    for (std::uint32_t mask = 0; mask < (1u << bytes.size()); ++mask) {
        std::uint64_t kb = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (mask & (1u << i))
                kb += (bytes[i] + 2047) / 2048 * 2;
        }
        if (kb <= capacityKB)
            best = std::max(best, kb);
    }
    return best;
}

TEST_F(AutoFill, RefusesWithoutRowsOrWithoutTarget)
{
    Open();
    Click(kAutoFill);
    Click(kPlanDiscs);
    // With no rows, both commands refuse with the same message.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> { "ファイルがありません。先に手順（１）でフォルダを読み込んでください。",
                                                          "ファイルがありません。先に手順（１）でフォルダを読み込んでください。" }));

    m_files.MakeFile("a.bin", 10 * MB);
    Scan(m_files.str());
    Select(1009, kCustomSize);
    // A custom size with an empty target is refused before anything is checked.
    Type(1006, "");
    Click(kAutoFill);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string> { "目標値が設定されていません。ディスクの種類を選ぶか、任意サイズを入力してください。" });
    EXPECT_TRUE(CheckedNames().empty());
}

TEST_F(AutoFill, FillsTheDiscAsFullAsItsFileSystemAllowsAndTheMeterShowsNoShortage)
{
    // 300 + 200 + 150 MB is the CD-R 650 to the sector, with no room left for
    // the disc's file system; 300 + 150 + 100 + 60 MB is the fullest that fits.
    ScanFiles({ { "300.bin", 300 * MB }, { "200.bin", 200 * MB }, { "150.bin", 150 * MB }, { "100.bin", 100 * MB },
                { "60.bin", 60 * MB } });
    Select(1009, kCdR650);
    Click(kAutoFill);
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "300.bin", "150.bin", "100.bin", "60.bin" }));
    // 300 + 150 + 100 + 60 MB = 610 MB = 624640 KB.
    EXPECT_EQ(Text(1005), "624640");
    // The CD-R 650 target is 665600 KB, so 40960 KB are left.
    EXPECT_EQ(Text(1016), "40960 余裕");
    // 624640 / 665600 is 0.938, shown truncated as 93.
    EXPECT_EQ(dialog().Control<ProgressModel>(1024)->position(), 93);
    EXPECT_GT(m_desktop.waitCursorShows, 0);

    std::vector<lumora::imaging::ImageEntry> chosen;
    for (const std::string& name : CheckedNames())
        chosen.push_back({ name, std::filesystem::file_size(m_files.path() / name) });
    // ImageSectorsFor counts 2048-byte sectors, so the 665600 KB target is 332800 of them.
    EXPECT_LE(lumora::imaging::ImageSectorsFor(chosen), 665600u / 2);
}

TEST_F(AutoFill, AnExactDataFitStillLeavesRoomForTheFileSystem)
{
    // The data alone would fill the disc to the sector.
    ScanFiles({ { "a.bin", 325 * MB }, { "b.bin", 325 * MB }, { "c.bin", 1 * MB } });
    Select(1009, kCdR650);
    Click(kAutoFill);
    std::vector<lumora::imaging::ImageEntry> chosen;
    for (const std::string& name : CheckedNames())
        chosen.push_back({ name, std::filesystem::file_size(m_files.path() / name) });
    // One of the two halves and the small file: either half is as good.
    EXPECT_EQ(CheckedNames().size(), 2u);
    EXPECT_TRUE(CheckedNames().contains("c.bin"));
    EXPECT_LE(lumora::imaging::ImageSectorsFor(chosen), 665600u / 2);
}

TEST_F(AutoFill, KeepsCheckedRowsAndFillsTheSpaceTheyLeave)
{
    const std::vector<std::uint64_t> free = { 300 * MB, 200 * MB, 150 * MB, 60 * MB + 12345 };
    ScanFiles({ { "300.bin", free[0] }, { "200.bin", free[1] }, { "150.bin", free[2] }, { "60.bin", free[3] },
                { "pinned.bin", 100 * MB } });
    Select(1009, kCdR650);
    Check("pinned.bin");
    Click(kAutoFill);
    EXPECT_TRUE(CheckedNames().contains("pinned.bin"));
    // The pinned 100 MB (102400 KB) plus the best data fill of the other files in the space left.
    const std::uint64_t expected = 100 * 1024 + BestFillKB(free, 665600 - 100 * 1024);
    // The meter counts KB cells, which never exceed the sectors the solver counted.
    EXPECT_LE(dialog().total_kb(), static_cast<long long>(expected));
    // The lower bound allows up to 2 KB per unpinned file, since each file's rounding to KB can
    // fall short of its rounding to whole sectors by less than one sector.
    EXPECT_GE(dialog().total_kb(), static_cast<long long>(expected) - 2 * static_cast<long long>(free.size()));
    // 不足 would mark a shortage in the difference box.
    EXPECT_EQ(std::string(Text(1016)).find("不足"), std::string::npos);
}

TEST_F(AutoFill, RefusesWhenPinnedRowsAlreadyExceedTheTarget)
{
    ScanFiles({ { "a.bin", 400 * MB }, { "b.bin", 400 * MB }, { "c.bin", 10 * MB } });
    Select(1009, kCdR650);
    Check("a.bin");
    Check("b.bin");
    Click(kAutoFill);
    // 400 + 400 MB already exceeds the 650 MB target, so the command refuses.
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "チェック済みのファイルだけで目標値を超えています。チェックを減らしてから実行してください。" });
    // The refusal leaves the user's checks as they were.
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));
}

TEST_F(AutoFill, ChoosesOnlyAmongHighlightedRowsWhenTwoOrMoreAre)
{
    ScanFiles({ { "a.bin", 10 * MB }, { "b.bin", 20 * MB }, { "c.bin", 30 * MB }, { "d.bin", 40 * MB } });
    // Only a.bin and c.bin are highlighted, so two checked names including c.bin means exactly
    // those two.
    list().UserSetHighlight({ RowOf("a.bin"), RowOf("c.bin") });
    Click(kAutoFill);
    // One of the two halves and the small file: either half is as good.
    EXPECT_EQ(CheckedNames().size(), 2u);
    EXPECT_TRUE(CheckedNames().contains("c.bin"));
}

TEST_F(AutoFill, LeavesOutFilesLargerThanTheTargetAndFilesThatVanished)
{
    ScanFiles({ { "huge.bin", 700 * MB }, { "small.bin", 5 * MB }, { "gone.bin", 5 * MB } });
    // Removed after the scan, so it is still a row but has no size on disk; it drops out without
    // being counted in the message.
    std::filesystem::remove(m_files.path() / "gone.bin");
    Select(1009, kCdR650);
    Click(kAutoFill);
    // huge.bin alone exceeds 650 MB and is the one file that the message counts.
    EXPECT_EQ(CheckedNames(), std::set<std::string> { "small.bin" });
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが1個あります。どのディスクにも入らないため、対象から外しました。" });
}

TEST_F(AutoFill, PlanPlacesEveryFileOnceAndRecallsTheFirstDisc)
{
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({ "f" + std::to_string(i) + ".bin", (90 + 37 * static_cast<std::uint64_t>(i)) * MB / 3 });
    files.push_back({ "too-big.bin", 700 * MB });
    ScanFiles(files);
    Select(1009, kCdR650);
    // A row checked before the plan must still be placed on exactly one disc.
    Check("f3.bin");
    Click(kPlanDiscs);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが1個あります。どのディスクにも入らないため、対象から外しました。" });
    ASSERT_GE(dialog().memo_count(), 1);
    // A multiset, so a file placed twice would show up as a duplicate.
    std::multiset<std::string> placed;
    for (int memo = 0; memo < dialog().memo_count(); ++memo) {
        for (const CString& name : dialog().memo_slot(memo).items())
            placed.insert(name.str());
    }
    std::multiset<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.insert("f" + std::to_string(i) + ".bin");
    EXPECT_EQ(placed, expected);
    // Memo 1 is recalled: exactly its files are checked, and none is over the disc.
    std::set<std::string> first;
    for (const CString& name : dialog().memo_slot(0).items())
        first.insert(name.str());
    EXPECT_EQ(CheckedNames(), first);
    // The memo list selects its first entry, the memo that was recalled.
    EXPECT_EQ(Selection(1012), 0);
    EXPECT_EQ(std::string(Text(1016)).find("不足"), std::string::npos);
    auto* memos = dialog().Control<ListBoxModel>(1012);
    EXPECT_EQ(std::string(memos->item(0)).rfind("メモNo.1 ファイル数 ", 0), 0u);
}

TEST_F(AutoFill, PlanKeepsTwentyDiscsAndSaysHowManyWereNeeded)
{
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (int i = 0; i < 25; ++i)
        files.push_back({ "f" + std::to_string(i) + ".bin", 600 * 1024 });
    ScanFiles(files);
    Select(1009, kCustomSize);
    // 600 KB files against a 1024 KB target: two would be 1200 KB, so each disc holds one and 25
    // are needed.
    Type(1006, "1024");
    Click(kPlanDiscs);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "ディスクが25枚必要です。メモは最大20件のため、最初の20枚分をメモにしました。" });
    EXPECT_EQ(dialog().memo_count(), 20);
    // Only 20 memos are kept, and recalling memo 1 checks its single file.
    EXPECT_EQ(CheckedNames().size(), 1u);
}

TEST_F(AutoFill, FilesWhoseImageAloneIsOverTheTargetAreLeftOutAndCounted)
{
    // No image is smaller than 33 sectors (66 KB) of file system beside its data.
    ScanFiles({ { "a.bin", 1000 }, { "b.bin", 10 * 1024 }, { "c.bin", 60 * 1024 }, { "d.bin", 61 * 1024 } });
    // Unit 0 is KB, so the typed targets are in KB: 36 is 18 sectors, 100 is 50 and 130 is 65.
    Select(1008, 0);
    Select(1009, kCustomSize);
    const struct {
        const char* target;
        std::set<std::string> checked;
        const char* message;
    } cases[] = {
        { "36", {}, "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが4個あります。どのディスクにも入らないため、対象から外しました。" },
        { "100", { "a.bin", "b.bin" },
          "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが2個あります。どのディスクにも入らないため、対象から外しました。" },
        // 65 sectors: 33, and 1 and 31 of data to the sector.
        { "130", { "a.bin", "d.bin" }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Click(1018); // クリア
        Type(1006, c.target);
        Click(kAutoFill);
        EXPECT_EQ(CheckedNames(), c.checked);
        // A null message means no message at all.
        EXPECT_EQ(MessageTexts(), c.message ? std::vector<std::string> { c.message } : std::vector<std::string> {});
    }
}

// 127 KB is 130048 bytes; the image of a and b is 33 + 1 + 30 = 64 sectors, 131072 bytes.
TEST_F(AutoFill, SaysWhenTheCheckedFilesAloneMakeAnImageOverTheTarget)
{
    // 1000 B and 60 KB are 62 KB of data, under 127 KB, but their image is
    // 131,072 bytes against 130,048.
    ScanFiles({ { "a.bin", 1000 }, { "b.bin", 60 * 1024 }, { "c.bin", 1 } });
    Select(1008, 0);
    Select(1009, kCustomSize);
    Type(1006, "127");
    Check("a.bin");
    Check("b.bin");
    Click(kAutoFill);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string> { "チェック済みのファイルだけで、ファイルシステムの分を含めるとディスクがいっぱいです。チェックを減らしてから実行してください。" });
    // The refusal leaves the checks as they were.
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));
}
} // namespace
