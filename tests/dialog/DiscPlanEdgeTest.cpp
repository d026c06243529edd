/*
 * Drives the disc-planning dialog through edge cases: files that fit no disc, checked files that
 * have vanished, typed targets far larger than the data, and many long-named files whose directory
 * records take room. Each test makes files, opens the dialog and scans, then picks the unit, the
 * custom size and a typed target and presses plan or auto-fill. It then reads the shown messages,
 * memo list, memo slots and checks. MessageTexts drains the desktop's message queue, so each call
 * returns only what appeared since the previous one.
 */
#include <set>

#include "imaging/ImageLayout.h"
#include "tests/support/DialogFixture.h"

namespace {
constexpr int kAutoFill = 1025;
constexpr int kPlanDiscs = 1026;
constexpr int kAddMemo = 1011;
constexpr int kMemoList = 1012;
constexpr int kMedia = 1009;
constexpr int kUnit = 1008;
constexpr int kTarget = 1006;
constexpr int kCustomSize = 4;
constexpr std::uint64_t MB = 1024 * 1024;

class DiscPlanEdges : public DialogFixture {
protected:
    // Labels in list order, so comparing two snapshots also catches memos that were reordered, not
    // only added or lost.
    std::vector<std::string> MemoLabels()
    {
        auto* memos = dialog().Control<ListBoxModel>(kMemoList);
        std::vector<std::string> labels;
        for (int i = 0; i < memos->GetCount(); ++i)
            labels.push_back(memos->item(i).str());
        return labels;
    }
    std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : m_desktop.TakeMessages())
            texts.push_back(m.text.str());
        return texts;
    }
};

TEST_F(DiscPlanEdges, APlanThatCannotBeMadeKeepsMemosAndChecks)
{
    m_files.MakeFile("a.bin", 3 * MB);
    m_files.MakeFile("b.bin", 4 * MB);
    Open();
    Scan(m_files.str());
    Check("a.bin");
    Click(kAddMemo);
    Check("b.bin");
    Click(kAddMemo);
    // Snapshot taken once both memos exist, so the failed plans below can be shown to leave them
    // exactly as they were.
    const std::vector<std::string> memosBefore = MemoLabels();
    ASSERT_EQ(memosBefore.size(), 2u);

    // Every file is larger than a 1 MB target.
    Select(kUnit, 1);
    // Unit index 1 with the custom size makes the typed "1" a 1 MB target. The 3 MB and 4 MB files
    // each exceed it, so the message counts 2 and nothing is planned.
    Select(kMedia, kCustomSize);
    Type(kTarget, "1");
    Click(kPlanDiscs);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが2個あります。どのディスクにも入らないため、対象から外しました。" });
    // A plan that places no file leaves the memo labels, the memo count and the checks as they
    // were.
    EXPECT_EQ(MemoLabels(), memosBefore);
    EXPECT_EQ(dialog().memo_count(), 2);
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));

    // Every checked file gone from the disk: nothing to plan, nothing touched.
    std::filesystem::remove(m_files.path() / "a.bin");
    std::filesystem::remove(m_files.path() / "b.bin");
    // Both files are gone, so even a 100 MB target has nothing to place, and the message is a
    // different one from the too-large count.
    Type(kTarget, "100");
    Click(kPlanDiscs);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> { "目標値に入るファイルがありません。メモとチェックはそのままです。" });
    EXPECT_EQ(MemoLabels(), memosBefore);
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));
}

TEST_F(DiscPlanEdges, PlansTheFilesThatFitAndCountsTheOthers)
{
    // The data of 60 KB is under a target of 100 KB, but no image of it is:
    // it goes on no disc, while the two small files make one.
    m_files.MakeFile("a.bin", 1000);
    m_files.MakeFile("b.bin", 10 * 1024);
    m_files.MakeFile("c.bin", 60 * 1024);
    m_files.MakeFile("d.bin", 60 * 1024);
    Open();
    Scan(m_files.str());
    Check("c.bin");
    // Unit index 0 makes "100" the 100 KB target of the comment above. a.bin and b.bin, 1000 +
    // 10240 = 11240 bytes, share one disc, and c.bin and d.bin are the two counted as too large.
    Select(kUnit, 0);
    Select(kMedia, kCustomSize);
    Type(kTarget, "100");
    Click(kPlanDiscs);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {
                                  "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが2個あります。どのディスクにも入らないため、対象から外しました。" });
    // The plan replaces the checks with the planned files, so c.bin, checked before, ends up
    // unchecked.
    ASSERT_EQ(dialog().memo_count(), 1);
    std::set<std::string> memo;
    for (const CString& name : dialog().memo_slot(0).items())
        memo.insert(name.str());
    EXPECT_EQ(memo, (std::set<std::string> { "a.bin", "b.bin" }));
    EXPECT_EQ(CheckedNames(), memo);
}

TEST_F(DiscPlanEdges, HugeTypedTargetsTakeEveryFile)
{
    m_files.MakeFile("a.bin", 3 * MB);
    // 5ULL << 40 bytes is 5 TiB, far beyond any real disc.
    m_files.MakeFile("b.bin", 5ULL << 40);
    Open();
    Scan(m_files.str());
    Select(kUnit, 0);
    Select(kMedia, kCustomSize);
    // Each typed target exceeds the two files' sum. Auto-fill checks both with no message, and
    // after the clear the plan puts both on one memo.
    for (const char* target : { "18014398509481984", "9000000000000000000" }) {
        SCOPED_TRACE(target);
        Type(kTarget, target);
        Click(kAutoFill);
        EXPECT_TRUE(MessageTexts().empty());
        EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));
        Click(1018);  // クリア
        Click(kPlanDiscs);
        EXPECT_TRUE(MessageTexts().empty());
        EXPECT_EQ(dialog().memo_count(), 1);
        EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "b.bin" }));
    }
}
TEST_F(DiscPlanEdges, EveryPlannedDiscsImageFitsTheTarget)
{
    // Many files with long Japanese names: their directory records take room.
    const std::string longName = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a"
                                 "\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93";
    for (int i = 0; i < 300; ++i)
        m_files.MakeFile(longName + longName + std::to_string(i) + ".dat", 1000 + static_cast<std::uint64_t>(i) * 3001);
    Open();
    Scan(m_files.str());
    Select(kUnit, 0);
    Select(kMedia, kCustomSize);
    Type(kTarget, "40000");
    Click(kPlanDiscs);
    EXPECT_TRUE(MessageTexts().empty());
    ASSERT_GE(dialog().memo_count(), 2);
    int placed = 0;
    for (int memo = 0; memo < dialog().memo_count(); ++memo) {
        std::vector<lumora::imaging::ImageEntry> disc;
        for (const CString& name : dialog().memo_slot(memo).items())
            disc.push_back({name.str(), std::filesystem::file_size(m_files.path() / PathFromUtf8(name.str()))});
        placed += static_cast<int>(disc.size());
        // 20000 is the 40000 KB target divided by the 2 KB ISO 9660 sector.
        EXPECT_LE(lumora::imaging::ImageSectorsFor(disc), 20000u) << "disc " << memo + 1;
    }
    // Every one of the 300 files lands on some disc; none is dropped as too large.
    EXPECT_EQ(placed, 300);
}
} // namespace
