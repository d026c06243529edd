#include "capacity/ImageFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {
using lumora::imaging::ImageEntry;

std::vector<ImageEntry> LongNamed(int count, std::size_t length)
{
    std::vector<ImageEntry> files;
    for (int i = 0; i < count; ++i) {
        std::string name = std::to_string(i) + "_";
        name.resize(length, 'x');
        files.push_back({ name, 2048 });
    }
    return files;
}

TEST(ImageFit, MeasuresExactlyWhereTheLayoutIsCheapElseByTheBound)
{
    const std::vector<ImageEntry> small = { { "a.bin", 1000 }, { "b.bin", 5u << 20 } };
    EXPECT_EQ(MeasuredImageSectors(small, 10), lumora::imaging::ImageSectorsFor(small));
    EXPECT_EQ(MeasuredImageSectors(small, 1), lumora::imaging::ImageSectorsBound(small));
    // Past 8 TiB an image cannot address its sectors; files of 2^62 bytes
    // would hold 2^30 extents of 4 GiB each.
    for (const int bits : { 43, 44, 54, 62 }) {
        const std::vector<ImageEntry> huge = { { "a.bin", 1000 }, { "big.bin", std::uint64_t { 1 } << bits } };
        EXPECT_EQ(MeasuredImageSectors(huge, 10), lumora::imaging::ImageSectorsBound(huge)) << bits;
    }
    // Sums of data past 64 bits stay at the top instead of wrapping.
    const std::vector<ImageEntry> beyond(5000, { "x", 9223372036854775807ULL });
    EXPECT_EQ(MeasuredImageSectors(beyond, 10), UINT64_MAX);
    EXPECT_FALSE(ImageFits(beyond, UINT64_MAX - 1, 10));
}

TEST(ImageFit, ShrinksASetUntilItsExactImageFits)
{
    const struct {
        const char* what;
        std::vector<ImageEntry> base;
        std::vector<ImageEntry> files;
        std::uint64_t capacity;
        bool keepOne;
    } cases[] = {
        { "long names a few sectors over", {}, LongNamed(1900, 250), 2500, false },
        { "beside a pinned file", { { "pinned.bin", 400 * 2048 } }, LongNamed(1500, 255), 2300, false },
        { "sizes that differ", {}, { { "a", 100 * 2048 }, { "b", 30 * 2048 }, { "c", 2048 }, { "d", 500 } }, 160,
          false },
        { "nothing fits but one is kept", {}, { { "a", 100 * 2048 }, { "b", 200 * 2048 } }, 50, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> chosen(c.files.size());
        for (std::size_t i = 0; i < chosen.size(); ++i)
            chosen[i] = i;
        std::vector<std::size_t> dropped;
        const std::uint64_t image = ShrinkToFit(c.base, c.files, chosen, c.capacity, 5000, c.keepOne, dropped);

        std::vector<ImageEntry> kept = c.base;
        for (std::size_t index : chosen)
            kept.push_back(c.files[index]);
        EXPECT_EQ(image, lumora::imaging::ImageSectorsFor(kept));
        if (c.keepOne && chosen.size() == 1) {
            EXPECT_GT(image, c.capacity);
        } else {
            EXPECT_LE(image, c.capacity);
            EXPECT_FALSE(chosen.empty());
        }
        // Every file is either kept or dropped, and the dropped ones are the
        // smallest: none is larger than a file kept.
        std::vector<std::size_t> all = chosen;
        all.insert(all.end(), dropped.begin(), dropped.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all.size(), c.files.size());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
        for (std::size_t gone : dropped) {
            for (std::size_t stays : chosen)
                EXPECT_LE(c.files[gone].size, c.files[stays].size);
        }
    }
}
TEST(ImageFit, AFileAloneFitsByItsLayoutAndTheMemoAgrees)
{
    // Files of 1000 GiB hold 250 extents, whose records take many sectors:
    // near the target only the layout can tell, the bound being a few
    // sectors off either way.
    std::vector<ImageEntry> files;
    for (const std::uint64_t extra : { 0ULL, 1ULL, 12345ULL }) {
        for (const std::string& name : { std::string("a.bin"), std::string(250, 'n'), std::string("長い名前.mov") })
            files.push_back({ name, (1000ULL << 30) + extra });
    }
    AloneFitMemo memo;
    int laidOutNear = 0;
    for (const ImageEntry& file : files) {
        const std::uint64_t exact = lumora::imaging::ImageSectorsFor({ file });
        ASSERT_GT(exact, 0u);
        for (std::uint64_t capacity = exact - 12; capacity <= exact + 12; ++capacity) {
            EXPECT_EQ(ImageAloneFits(file, capacity, &memo), exact <= capacity) << file.name << " " << capacity;
            EXPECT_EQ(ImageAloneFits(file, capacity), exact <= capacity) << file.name << " " << capacity;
            laidOutNear += lumora::imaging::ImageSectorsBound({ file }) > capacity && exact <= capacity ? 1 : 0;
        }
    }
    // Some of these fit although the bound alone would have said no.
    EXPECT_GT(laidOutNear, 0);
}
} // namespace
