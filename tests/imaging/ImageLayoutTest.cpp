#include <gtest/gtest.h>

#include <random>
#include <set>

#include "imaging/ImageLayout.h"

namespace {

using namespace lumora::imaging;

// Names of the kinds a user's folders hold, including the ones that make
// the file system grow most: long names, names that meet once shortened,
// Shift-JIS bytes and characters beyond the first plane.
std::string RandomName(std::mt19937& random, int kind)
{
    static const char* const kJapanese[] = {"あ", "い", "写", "真", "音", "楽", "資", "料", "ｶ", "🎵", "年"};
    static const char* const kShiftJis[] = {"\x82\xa0", "\x82\xa2", "\x8e\xca", "\x90\x5e", "\x95\x5c"};
    static const char* const kExtensions[] = {".jpg", ".flac", ".txt", "", ".tar.gz"};
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string name;
    switch (kind) {
    case 0: { // camera
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "IMG_%04d.JPG", pick(10000));
        return buffer;
    }
    case 1: // ASCII of any length
        for (int i = 0, n = 1 + pick(240); i < n; ++i) {
            static const char kAscii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.";
            name += kAscii[pick(sizeof kAscii - 1)];
        }
        break;
    case 2: // Japanese, up to 80 characters
        for (int i = 0, n = 1 + pick(80); i < n; ++i)
            name += kJapanese[pick(11)];
        break;
    case 3: // Shift-JIS, up to 120 characters
        for (int i = 0, n = 1 + pick(120); i < n; ++i)
            name += kShiftJis[pick(5)];
        break;
    case 4: // long common beginning
        name = std::string(100 + pick(40), 'x') + std::to_string(pick(1000));
        break;
    default: // short, meeting in ISO 9660 by case and in Joliet by '*', ':', '?'
        for (int i = 0, n = 1 + pick(4); i < n; ++i)
            name += "aA*:?_"[pick(6)];
        break;
    }
    return name + kExtensions[pick(5)];
}

std::vector<ImageEntry> RandomSet(unsigned seed, std::size_t count)
{
    std::mt19937 random(seed);
    int kinds = 1 + static_cast<int>(random() % 6);
    std::set<std::string> names;
    std::vector<ImageEntry> entries;
    while (entries.size() < count) {
        std::string name = RandomName(random, static_cast<int>(random() % static_cast<unsigned>(kinds)));
        if (name.size() > 255 || !names.insert(name).second)
            continue;
        static const std::uint64_t kSizes[] = {0, 1, 2047, 2048, 2049, 1 << 20};
        std::uint64_t size = random() % 3 == 0 ? random() % (10u << 20) : kSizes[random() % 6];
        if (random() % 200 == 0)
            size = (4ull << 30) + random() % (8ull << 30);
        entries.push_back({name, size});
    }
    return entries;
}

std::uint64_t DataSectors(const std::vector<ImageEntry>& entries)
{
    std::uint64_t sectors = 0;
    for (const ImageEntry& entry : entries)
        sectors += (entry.size + kImageSectorBytes - 1) / kImageSectorBytes;
    return sectors;
}

TEST(ImageLayout, BoundIsNeverBelowTheImageAndStaysClose)
{
    const std::size_t counts[] = {0, 1, 2, 7, 40, 300, 1000, 3000};
    for (std::size_t count : counts) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            auto entries = RandomSet(seed * 7919 + static_cast<unsigned>(count), count);
            std::uint64_t exact = ImageSectorsFor(entries);
            std::uint64_t bound = ImageSectorsBound(entries);
            std::uint64_t data = DataSectors(entries);
            ASSERT_GT(exact, data) << count << " files, seed " << seed;
            EXPECT_GE(bound, exact) << count << " files, seed " << seed;
            // The file system part of the bound is at most an eighth above the real one.
            EXPECT_LE(bound - exact, (exact - data) / 8 + 2) << count << " files, seed " << seed;
        }
    }
}

// Sets of one name length, long enough that every Rock Ridge name goes on
// into the continuation area: the bound holds whatever the count. Names of
// 32 bytes need none, and there the bound is the layout itself.
TEST(ImageLayout, BoundHoldsForSetsOfLongNames)
{
    struct LengthRow {
        std::size_t count;
        std::size_t length; // bytes, or characters when Japanese
        bool japanese;
        bool exact; // bound equal to the layout, not only above it
    };
    const LengthRow rows[] = {
        {300, 240, false, false},  {700, 250, false, false}, {1100, 254, false, false},
        {1500, 255, false, false}, {300, 80, true, false},   {900, 83, true, false},
        {1500, 85, true, false},   {75, 32, false, true},    {500, 32, false, true},
        {1500, 32, false, true},
    };
    static const char* const kJapanese[] = {"写", "真", "長", "年", "資", "料"};
    static const char kAscii[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    for (const LengthRow& row : rows) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed * 1009 + static_cast<unsigned>(row.length));
            std::set<std::string> names;
            std::vector<ImageEntry> entries;
            while (entries.size() < row.count) {
                std::string name;
                for (std::size_t i = 0; i < row.length; ++i) {
                    if (row.japanese)
                        name += kJapanese[random() % 6];
                    else
                        name += kAscii[random() % (sizeof kAscii - 1)];
                }
                if (names.insert(name).second)
                    entries.push_back({name, 1 + random() % 6000});
            }
            const std::uint64_t exact = ImageSectorsFor(entries);
            ASSERT_GT(exact, 0u);
            const std::uint64_t bound = ImageSectorsBound(entries);
            if (row.exact) {
                EXPECT_EQ(bound, exact) << row.count << " names of " << row.length << ", seed " << seed;
            } else {
                EXPECT_GE(bound, exact) << row.count << " names of " << row.length
                                        << (row.japanese ? " characters" : " bytes") << ", seed " << seed;
            }
        }
    }
}

TEST(ImageLayout, BoundOfAllCandidatesCoversEverySubset)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        auto candidates = RandomSet(seed, 1500);
        std::uint64_t reserve = FileSystemSectorsBound(candidates);
        std::mt19937 random(seed);
        for (int round = 0; round < 4; ++round) {
            std::vector<ImageEntry> subset;
            for (const ImageEntry& entry : candidates) {
                if (random() % 4 <= static_cast<unsigned>(round))
                    subset.push_back(entry);
            }
            EXPECT_LE(FileSystemSectorsBound(subset), reserve);
            EXPECT_LE(ImageSectorsFor(subset), reserve + DataSectors(subset)) << seed << " " << round;
        }
    }
}

// A filler that counts data alone against the capacity less the reserve
// never makes an image larger than the disc.
TEST(ImageLayout, FillingByDataAgainstTheReserveFitsTheDisc)
{
    const std::uint64_t discs[] = {359845, 2295104, 12219392}; // CD, DVD, BD sectors
    for (unsigned seed = 1; seed <= 4; ++seed) {
        auto candidates = RandomSet(100 + seed, 2000);
        for (std::uint64_t disc : discs) {
            std::uint64_t room = disc - FileSystemSectorsBound(candidates);
            std::vector<ImageEntry> chosen;
            std::uint64_t used = 0;
            for (const ImageEntry& entry : candidates) {
                std::uint64_t sectors = DataSectors({entry});
                if (used + sectors <= room) {
                    chosen.push_back(entry);
                    used += sectors;
                }
            }
            std::uint64_t exact = ImageSectorsFor(chosen);
            ASSERT_GT(exact, 0u);
            EXPECT_LE(exact, disc);
        }
    }
}

TEST(ImageLayout, CostsAddUp)
{
    auto entries = RandomSet(5, 200);
    FileCost total;
    for (const ImageEntry& entry : entries)
        total += CostOf(entry.name, entry.size);
    EXPECT_EQ(FileSystemSectorsBound(total) + total.dataSectors, ImageSectorsBound(entries));
    EXPECT_EQ(total.dataSectors, DataSectors(entries));
}

TEST(ImageLayout, SetsNoImageCanHoldCountZero)
{
    const std::vector<std::vector<ImageEntry>> sets = {
        {{"same.txt", 1}, {"same.txt", 2}},
        {{"a/b.txt", 1}},
        {{"", 1}},
        {{"..", 1}},
    };
    for (const auto& set : sets)
        EXPECT_EQ(ImageSectorsFor(set), 0u) << set.front().name;
}

} // namespace
