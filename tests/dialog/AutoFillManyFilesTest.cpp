// Thousands of files with long names: under Wine, where the Windows build's
// tests run, making them alone takes minutes, and what is tested here is the
// same arithmetic on every system.
#include <set>
#include <string>
#include <vector>

#include "imaging/ImageLayout.h"
#include "tests/dialog/AutoFillFixture.h"

namespace {
using namespace auto_fill;

TEST_F(AutoFill, FilledAndPlannedDiscsOfLongNamesFitAsImages)
{
    // One-sector files whose records take a third of a sector each: a choice
    // that fits by its data and by the quick bound may not fit as an image.
    const struct {
        int button;
        int files;
        const char* targetKB;
    } cases[] = {
        {kAutoFill, 2800, "5000"},
        {kPlanDiscs, 6000, "6800"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        TempFolder folder;
        for (int i = 0; i < c.files; ++i) {
            std::string name = "IMG_" + std::to_string(10000 + i) + "_";
            name.resize(250, 'x');
            folder.MakeFile(name, 2000);
        }
        Open();
        Scan(folder.str());
        Select(1008, 0);
        Select(1009, kCustomSize);
        Type(1006, c.targetKB);
        Click(c.button);
        // Only a plan may add that it is not proven the fewest discs.
        for (const std::string& text : MessageTexts()) {
            if (c.button == kAutoFill ||
                text.rfind("決められた探索の範囲では最少の枚数であることを確かめられませんでした。", 0) != 0)
                ADD_FAILURE() << text;
        }
        const std::uint64_t capacity = std::stoull(c.targetKB) / 2;
        std::vector<std::set<std::string>> discs;
        if (c.button == kAutoFill) {
            discs.push_back(CheckedNames());
        } else {
            for (int memo = 0; memo < dialog().memo_count(); ++memo) {
                discs.emplace_back();
                for (const CString& name : dialog().memo_slot(memo).items())
                    discs.back().insert(name.str());
            }
        }
        std::size_t placed = 0;
        for (const std::set<std::string>& disc : discs) {
            std::vector<lumora::imaging::ImageEntry> entries;
            for (const std::string& name : disc)
                entries.push_back({name, 2000});
            placed += disc.size();
            const std::uint64_t image = lumora::imaging::ImageSectorsFor(entries);
            EXPECT_LE(image, capacity);
            EXPECT_GT(image, 0u);
        }
        if (c.button == kPlanDiscs)
            EXPECT_EQ(placed, static_cast<std::size_t>(c.files));
        else
            EXPECT_GT(placed, 1500u);
    }
}
} // namespace
