/*
 * Checks how DiscSetExport names the discs of a set and their volume labels, and that it finds the
 * first disc whose files do not fit a target sector count. It also checks that PlanSnapshot
 * reports only planned files whose size, time or existence changed after Take. Each DiscSetExport
 * is built fresh from a list of discs, each disc being a list of file paths. FirstUnfit and
 * ExistingImages are queried without writing anything.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "capacity/CapacityTables.h"
#include "packaging/DiscSetExport.h"
#include "packaging/PlanSnapshot.h"
#include "platform/text/CodePage.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// The disc number is zero-padded to the digit count of count, with at least 2 digits: count 1 and
// 20 give 2 digits, 100 gives 3, 1000 gives 4.
TEST(DiscSetNames, DiscNamesAndVolumeLabels)
{
    const struct {
        int number;
        int count;
        const char* name;
    } names[] = { { 1, 1, "disc01" }, { 9, 20, "disc09" }, { 20, 20, "disc20" }, { 7, 100, "disc007" },
                  { 123, 1000, "disc0123" } };
    for (const auto& c : names)
        EXPECT_EQ(DiscSetExport::DiscName(c.number, c.count).str(), c.name) << c.number << '/' << c.count;

    // The number stays within the 16 characters Joliet keeps, whatever the folder's name.
    struct LabelCase {
        const char* folder;
        int number;
        int count;
        const char* label;
    };
    // Each label is the folder's last component, "_" and the padded number, with the folder part
    // cut so that the whole is 16 characters. "averyveryver" (12) plus "_003" (4) is 16. A root
    // folder has no name and gives DISC_.
    std::vector<LabelCase> labels = {
        {"/data/out", 1, 3, "out_01"},
        {"/data/out/", 2, 3, "out_02"},
        {"/data/映像の保存先フォルダ二〇二六年十二月", 12, 12, "映像の保存先フォルダ二〇二_12"},
        {"/data/averyveryverylongfoldername", 3, 150, "averyveryver_003"},
        {"/", 1, 2, "DISC_01"},
    };
    // Where "\\" separates too, a folder's path ends with either separator,
    // as the output folder's does once a name can be appended.
    if (kPathSeparators.find('\\') != std::string_view::npos) {
        labels.push_back({"C:\\data\\out\\", 2, 3, "out_02"});
        labels.push_back({"C:\\data\\セット\\", 1, 3, "セット_01"});
        labels.push_back({"C:\\data/out\\/", 3, 3, "out_03"});
    }
    // Trailing separators are skipped before taking the last component, so "/data/out/" labels
    // like "/data/out".
    for (const auto& c : labels)
        EXPECT_EQ(DiscSetExport::VolumeLabel(CString(c.folder), c.number, c.count), c.label) << c.folder;
}

TEST(DiscSetFit, EveryDiscIsCheckedAgainstItsTargetBeforeAnythingIsWritten)
{
    TempFolder files;
    const CString small(files.MakeFile("small.bin", 100 * 1024).string());
    // Over 4 GiB: it fits a BD-R, never a DVD-R.
    const CString large(files.MakeFile("large.bin", 5ULL * 1024 * 1024 * 1024).string());
    const CString missing((files.path() / "gone.bin").string());
    // PresetTargetKB gives kilobytes; halving turns them into 2048-byte sectors, so 1000 KB would
    // be 500 sectors.
    const std::uint64_t dvdSectors = static_cast<std::uint64_t>(PresetTargetKB(0) / 2);
    const std::uint64_t bdSectors = static_cast<std::uint64_t>(PresetTargetKB(kMediaFirstLargeDisc + 1) / 2);
    const struct {
        const char* label;
        std::vector<std::vector<CString>> discs;
        std::uint64_t target;
        // unfit is the index of the first disc that does not fit, or nullopt when all of them fit.
        std::optional<int> unfit;
    } cases[] = {
        { "small on a DVD-R", { { small } }, dvdSectors, std::nullopt },
        { "large second on a DVD-R", { { small }, { large } }, dvdSectors, 1 },
        { "large on a BD-R", { { small }, { large, small } }, bdSectors, std::nullopt },
        { "a missing file", { { small, missing } }, bdSectors, 0 },
        { "a target too small for the file system", { { small } }, 40, 0 },
    };
    for (const auto& c : cases) {
        // A missing file and a 40-sector target each make disc 0 unfit. Disc 1 fails on a DVD-R
        // only because of large.bin, and ExistingImages must see no images in the source folder.
        EXPECT_EQ(DiscSetExport(c.discs).FirstUnfit(c.target), c.unfit) << c.label;
        EXPECT_EQ(DiscSetExport(c.discs).ExistingImages(CString(files.str() + "/")).size(), 0u) << c.label;
    }
}

TEST(PlanSnapshot, OnlyAPlannedFileThatChangedIsNamed)
{
    TempFolder files;
    const CString kept(files.MakeFileWithText("kept.txt", "same").string());
    const CString grown(files.MakeFileWithText("grown.txt", "short").string());
    const CString removed(files.MakeFileWithText("removed.txt", "bytes").string());
    const CString unplanned(files.MakeFileWithText("unplanned.txt", "x").string());
    const CString rewritten(files.MakeFileWithText("rewritten.txt", "before").string());
    // The time is set back an hour, so the later rewrite with "after!", the same 6 bytes as
    // "before", differs only in its time.
    fs::last_write_time(rewritten.str(), fs::last_write_time(rewritten.str()) - std::chrono::hours(1));
    PlanSnapshot snapshot;
    // Only these four files are recorded; unplanned.txt is left out on purpose.
    snapshot.Take({ kept, grown, removed, rewritten });
    EXPECT_EQ(snapshot.FirstChanged({ kept, grown, removed, unplanned, rewritten }), std::nullopt);

    files.MakeFileWithText("grown.txt", "longer than before");
    files.MakeFileWithText("unplanned.txt", "changed, but not the plan's");
    fs::remove(removed.str());
    // The same size, written again: only its time tells.
    files.MakeFileWithText("rewritten.txt", "after!");
    // unplanned.txt changed but was never taken, so it is not reported.
    EXPECT_EQ(snapshot.FirstChanged({ kept, unplanned }), std::nullopt);
    EXPECT_EQ(snapshot.FirstChanged({ kept, grown }), std::optional<CString>(grown));
    // The files are checked in the order given, and a removed file counts as changed; removed
    // comes first here, so it is named before grown.
    EXPECT_EQ(snapshot.FirstChanged({ removed, grown }), std::optional<CString>(removed));
    EXPECT_EQ(snapshot.FirstChanged({ kept, rewritten }), std::optional<CString>(rewritten));
    // Clear drops every record, so even files that did change are no longer reported.
    snapshot.Clear();
    EXPECT_EQ(snapshot.FirstChanged({ grown, removed }), std::nullopt);
}
} // namespace
