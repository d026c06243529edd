// Many long names: the image is written whole, every tree reads back every
// file with its bytes, and the image has the size the layout counted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "imaging/ImageLayout.h"
#include "imaging/ImageMaster.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using namespace lumora::imaging;
using namespace imaging_test;

struct NameRow {
    std::size_t count;
    std::size_t nameBytes; // every name has this many bytes
    bool japanese;         // filled with 長 (three bytes) instead of ASCII
};

// The first two are the sets that used to fail; the others walk the lengths
// where Rock Ridge names spill into the continuation area, up to 255 bytes.
const NameRow kRows[] = {
    {198, 119, false}, {192, 183, true},  {1, 1, false},     {60, 2, false},    {300, 64, true},
    {3000, 255, false}, {700, 255, true}, {1500, 200, false}, {1000, 150, true}, {400, 127, false},
};

std::string NameFor(const NameRow& row, std::size_t index)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name;
    if (row.nameBytes <= 2) { // too short for a counter: one or two characters
        name += kDigits[index % 62];
        if (row.nameBytes == 2)
            name += kDigits[index / 62 % 62];
        return name;
    }
    name = "IMG_" + std::to_string(10000 + index) + "_";
    while (name.size() + (row.japanese ? 3 : 1) <= row.nameBytes - 4)
        name += row.japanese ? "長" : "x";
    while (name.size() < row.nameBytes - 4)
        name += '_';
    return name + ".JPG";
}

void CheckRow(const NameRow& row)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0755), 0);
    MasterRequest request;
    std::vector<ImageEntry> entries;
    std::map<std::string, std::string> contents;
    for (std::size_t i = 0; i < row.count; ++i) {
        const std::string name = NameFor(row, i);
        ASSERT_EQ(name.size(), row.nameBytes);
        // Sizes differ so that a file read from another's place shows.
        contents[name] = Content(1 + i % 3000, static_cast<unsigned>(i));
        ASSERT_TRUE(WriteFile(dir / "src" + "/" + name, contents[name]));
        request.sources.push_back(dir / "src" + "/" + name);
        entries.push_back({name, contents[name].size()});
    }
    ASSERT_EQ(contents.size(), row.count);
    request.output = dir / "disc.iso";
    const MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;

    struct stat info {};
    ASSERT_EQ(::stat(request.output.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), ImageSectorsFor(entries) * kImageSectorBytes);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), result.imageBytes);

    ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "rr"));
    EXPECT_EQ(Names(dir / "rr").size(), row.count);
    for (const auto& [name, data] : contents)
        ASSERT_EQ(ReadFile(dir / "rr" + "/" + name), data) << name;

    // Joliet and ISO 9660 shorten the names; each still holds every file's bytes.
    std::multiset<std::string> expected;
    for (const auto& [name, data] : contents)
        expected.insert(data);
    for (Tree tree : {Tree::Joliet, Tree::Iso9660}) {
        const std::string folder = dir / (tree == Tree::Joliet ? "joliet" : "iso");
        ASSERT_TRUE(Extract(request.output, tree, folder));
        std::multiset<std::string> found;
        for (const std::string& name : Names(folder))
            found.insert(ReadFile(folder + "/" + name).value_or(""));
        EXPECT_EQ(found, expected) << (tree == Tree::Joliet ? "Joliet" : "ISO 9660");
    }
}

TEST(LongNames, EveryTreeReadsBackEveryByteAndTheSizeIsTheCountedOne)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    for (const NameRow& row : kRows) {
        SCOPED_TRACE(std::to_string(row.count) + " names of " + std::to_string(row.nameBytes) + " bytes" +
                     (row.japanese ? ", Japanese" : ""));
        CheckRow(row);
    }
}

} // namespace
