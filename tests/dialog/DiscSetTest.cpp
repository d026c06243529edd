/*
 * Runs the dialog's two memo operations, one ISO image or one folder per planned memo, over the
 * fixture's eight files planned onto 1 MB discs. It checks what lands in the output folder against
 * each memo's files. ScanAndPlan comes first in each test: it makes the files, fills m_contents
 * and leaves at least two memos, which MemoFiles and Disc(n) then map to disc01, disc02 and so on.
 * Beside the full runs, the tests cover a stop after the first disc, the replace question for an
 * existing image, a memo too large for its disc, larger media kinds, and refusals that must write
 * nothing and start no job.
 */
#include <set>
#include <string>
#include <vector>

#include "tests/dialog/DiscSetFixture.h"

namespace {
using namespace disc_set;

TEST_F(DiscSet, EveryMemoBecomesAnImageWithExactlyItsFiles)
{
    ScanAndPlan();
    // Memo index n-1 becomes disc n, and Disc pads numbers below 10, so memo 0 is disc01.iso.
    const int discs = dialog().memo_count();
    Run(kMemoImages);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // rfind at position 0 checks that the single message starts with the disc count, e.g. "3枚分…"
    // for three memos. The per-disc lines are searched for further in.
    EXPECT_EQ(shown[0].rfind(std::to_string(discs) + "枚分のISOイメージを作成しました。", 0), 0u) << shown[0];
    std::set<std::string> expected;
    for (int disc = 1; disc <= discs; ++disc) {
        const fs::path image = Output() / (Disc(disc) + ".iso");
        expected.insert(image.filename().string());
        ASSERT_TRUE(fs::exists(image)) << image;
        // Each image stays within the 1 MB target the plan used.
        EXPECT_LE(fs::file_size(image), kTargetBytes) << image;
        // Read back through Rock Ridge, the image holds exactly the memo's names and bytes, no
        // more and no fewer.
        EXPECT_EQ(ImageFiles(image), MemoFiles(disc - 1)) << image;
        // The folder's name, each Japanese character as '_', and the disc's number.
        EXPECT_EQ(VolumeId(image), "____0" + std::to_string(disc)) << image;
        EXPECT_NE(shown[0].find(Disc(disc) + ".iso: " + std::to_string(MemoFiles(disc - 1).size()) + "個のファイル"),
                  std::string::npos);
    }
    // The output folder holds only the images, with no temporary or extra files.
    EXPECT_EQ(Entries(Output()), expected);
    ASSERT_EQ(m_desktop.jobs.size(), 1u) << "one progress window for the set";
}

TEST_F(DiscSet, EveryMemoBecomesAFolderWithExactlyItsFiles)
{
    ScanAndPlan();
    const int discs = dialog().memo_count();
    Run(kMemoFolders);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The fixture makes eight files, so the message counts 8 over all discs together.
    EXPECT_EQ(shown[0].rfind(std::to_string(discs) + "枚分、8個のファイルをコピーしました。", 0), 0u) << shown[0];
    std::set<std::string> expected;
    for (int disc = 1; disc <= discs; ++disc) {
        expected.insert(Disc(disc));
        EXPECT_EQ(FolderFiles(Output() / Disc(disc)), MemoFiles(disc - 1)) << disc;
    }
    EXPECT_EQ(Entries(Output()), expected);
    ASSERT_EQ(m_desktop.jobs.size(), 1u) << "one progress window for the set";
    // The sources stay.
    EXPECT_EQ(FolderFiles(Source()).size(), 8u);
}

TEST_F(DiscSet, AStopAfterTheFirstDiscLeavesItWholeAndNothingPartial)
{
    for (const int operation : { kMemoImages, kMemoFolders }) {
        SCOPED_TRACE(operation);
        // Each pass rebuilds the output, sources, contents, dialog and job list, so the second
        // operation sees nothing of the first.
        fs::remove_all(Output());
        m_contents.clear();
        m_dialog.reset();
        m_desktop.jobs.clear();
        fs::remove_all(Source());
        ScanAndPlan();
        const std::size_t firstDiscFiles = MemoFiles(0).size();
        // An image is one step of the job; a folder is one, and one more per file.
        m_desktop.StopJobAfterFiles(operation == kMemoImages ? 1 : static_cast<int>(firstDiscFiles) + 1);
        Run(operation);
        const std::vector<std::string> shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("中止しました"), std::string::npos) << shown[0];
        if (operation == kMemoImages) {
            // Only the finished first image remains; the stop leaves no partial second one.
            EXPECT_EQ(Entries(Output()), std::set<std::string> { "disc01.iso" });
            EXPECT_EQ(ImageFiles(Output() / "disc01.iso"), MemoFiles(0));
        } else {
            EXPECT_EQ(Entries(Output()), std::set<std::string> { "disc01" });
            EXPECT_EQ(FolderFiles(Output() / "disc01"), MemoFiles(0));
        }
    }
}

TEST_F(DiscSet, ImagesThatExistAreReplacedOnlyAfterAYes)
{
    ScanAndPlan();
    fs::create_directories(Output());
    // An older image under the first disc's name makes the run ask before writing.
    const fs::path older = m_files.MakeFileWithText("セット/disc01.iso", "an older image");
    m_desktop.QueueMessageAnswer(IDNO);
    // After IDNO the question is the only message, the older bytes stay and no job is started.
    Run(kMemoImages);
    EXPECT_EQ(Shown(), std::vector<std::string> { "出力先フォルダに同じ名前のイメージがあります。置き換えますか？" });
    EXPECT_EQ(ReadWholeFile(older), "an older image");
    EXPECT_EQ(Entries(Output()), std::set<std::string> { "disc01.iso" });
    EXPECT_TRUE(m_desktop.jobs.empty());

    m_desktop.QueueMessageAnswer(IDYES);
    Run(kMemoImages);
    // After IDYES there are two messages, the question and the result, and the first image now
    // holds memo 0's files.
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_EQ(ImageFiles(older), MemoFiles(0));
}

TEST_F(DiscSet, AMemoThatDoesNotFitItsDiscStopsTheImagesBeforeTheFirstByte)
{
    ScanAndPlan();
    // A memo of the user's own beside the plan's: every file, more than the 1 MB disc.
    for (const auto& [name, bytes] : m_contents)
        Check(name);
    // This adds a memo of all eight files, 1,860,132 bytes, so the last memo, numbered memo_count,
    // cannot fit a 1 MB disc.
    Click(1011);
    const int last = dialog().memo_count();
    Run(kMemoImages);
    // The fit check covers all memos before any job starts: even the memos that fit are not
    // written, and no progress window opens.
    EXPECT_EQ(Shown(), std::vector<std::string> { Disc(last) + ".iso に入るファイルがディスクの容量を超えるか、"
                                                              "読めないファイルがあります。何も書き込んでいません。" });
    EXPECT_TRUE(Entries(Output()).empty());
    EXPECT_TRUE(m_desktop.jobs.empty());
}

TEST_F(DiscSet, TheLargerDiscKindsPlanAndFillLikeAnyOther)
{
    // Sparse files of 7 and 20 GB: how many discs each kind needs, and what one fill takes.
    const std::uint64_t gb = 1000ULL * 1000 * 1000;
    // Sizes are in decimal gigabytes: 20, 20, 7 and 7, 54 GB in all.
    m_files.MakeFile("src/a.bin", 20 * gb);
    m_files.MakeFile("src/b.bin", 20 * gb);
    m_files.MakeFile("src/c.bin", 7 * gb);
    m_files.MakeFile("src/d.bin", 7 * gb);
    const struct {
        int media;
        int discs;
        std::size_t tooLarge;
        int filled;  // files 自動選択 checks
    } cases[] = { { 5, 2, 2, 1 }, { 6, 3, 0, 1 }, { 7, 2, 0, 3 } };
    Open();
    Scan(Source().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        Select(kMedia, c.media);
        // The memo count matches the row on every pass, so each plan replaces the memos of the
        // pass before.
        Click(kPlan);
        const std::vector<std::string> shown = Shown();
        EXPECT_EQ(dialog().memo_count(), c.discs);
        EXPECT_EQ(shown.empty(), c.tooLarge == 0);
        Click(1018);
        Click(1025);
        // The fill's messages are drained so the next pass's plan starts from an empty queue.
        Shown();
        int checked = 0;
        for (int row = 0; row < list().GetItemCount(); ++row)
            checked += list().GetCheck(row) ? 1 : 0;
        EXPECT_EQ(checked, c.filled);
    }
}

TEST_F(DiscSet, RefusalsWriteNothing)
{
    const struct {
        const char* label;
        int operation;
        bool plan;
        bool changeAFile;
        const char* start;
    } cases[] = {
        { "images without memos", kMemoImages, false, false, "メモがありません。" },
        { "folders without memos", kMemoFolders, false, false, "メモがありません。" },
        { "images after a change", kMemoImages, true, true, "振り分けの後で変更されたファイルがあります。" },
        { "folders after a change", kMemoFolders, true, true, "振り分けの後で変更されたファイルがあります。" },
    };
    // Each case starts from fresh sources, output, dialog and jobs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Output());
        fs::remove_all(Source());
        m_contents.clear();
        m_dialog.reset();
        m_desktop.jobs.clear();
        ScanAndPlan();
        // Clearing the memos after the plan leaves the run with none.
        if (!c.plan)
            Click(kClearMemos);
        if (c.changeAFile) {
            // The first name of the second memo, in map order, is rewritten after planning with
            // other bytes and another length.
            const std::string name = MemoFiles(1).begin()->first;
            m_files.MakeFileWithText("src/" + name, "shorter now");
            Run(c.operation);
            const std::vector<std::string> shown = Shown();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].rfind(c.start, 0), 0u) << shown[0];
            // The refusal names the changed file by its full source path.
            EXPECT_NE(shown[0].find((Source() / name).string()), std::string::npos) << shown[0];
        } else {
            Run(c.operation);
            const std::vector<std::string> shown = Shown();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].rfind(c.start, 0), 0u) << shown[0];
        }
        // Refusals come before any job: the output stays empty and no progress window opens.
        EXPECT_TRUE(Entries(Output()).empty());
        EXPECT_TRUE(m_desktop.jobs.empty());
    }
}
} // namespace
