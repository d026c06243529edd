/*
 * Masters images from files in temporary folders and reads them back, mostly through xorriso from
 * ImagingTestSupport.h. The checks cover every tree holding every file with its bytes, the image
 * size equalling ImageSectorsFor of the entries, and progress, cancelling, replacing, files past 4
 * GiB, zero tails, /proc files and names made of dots. Tests that read back skip when xorriso is
 * missing; the size, cancel and replace tests run without it. Each test writes its sources, calls
 * MasterImage with a request of sources and output, and compares the result and read-back files
 * with what it wrote.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "imaging/ImageLayout.h"
#include "imaging/ImageMaster.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using namespace lumora::imaging;
using namespace imaging_test;

// size is the byte count written for the file; its bytes come from Content with a per-file seed.
struct FileCase {
    std::string name;
    std::size_t size;
    // What Windows should show; empty when Joliet has to shorten the name,
    // which is then checked by its beginning and by the file's bytes.
    std::string joliet;
};

struct RoundTripCase {
    const char* label;
    std::vector<FileCase> files;
};

// 110 bytes shared by two names, so they differ only past where the length checked below for
// shortened Joliet names ends.
const std::string kLong = std::string(110, 'k');

// Groups cover sector edges at 2048 and 2049, names outside the first plane, raw byte names beside
// UTF-8 ones, and names that collide once shortened or case-folded.
std::vector<RoundTripCase> RoundTripCases()
{
    return {
        {"plain names and sector edges",
         {{"a.txt", 6, "a.txt"}, {"README", 3000, "README"}, {"empty.dat", 0, "empty.dat"},
          {"one sector.bin", 2048, "one sector.bin"}, {"one more byte.bin", 2049, "one more byte.bin"}}},
        {"Japanese and beyond the first plane",
         {{"写真 2024年.jpg", 70000, "写真 2024年.jpg"}, {"音楽🎵.flac", 4097, "音楽🎵.flac"},
          {"ｶﾀｶﾅ半角.txt", 10, "ｶﾀｶﾅ半角.txt"}}},
        {"Shift-JIS name beside its UTF-8 twin",
         {{"\x82\xa0\x82\xa2.txt", 4, "あい (2).txt"}, {"あい.txt", 5, "あい.txt"},
          {"\x95\x5c\x8e\xa6.doc", 300, "表示.doc"}}},
        {"names that meet once shortened",
         {{kLong + "_one.txt", 100, ""}, {kLong + "_two.txt", 200, ""}, {"Photo.JPG", 1, "Photo.JPG"},
          {"photo.jpg", 2, "photo.jpg"}, {"PHOTO.jpg", 3, "PHOTO.jpg"}}},
    };
}

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.label;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, EveryTreeHoldsEveryFileWithItsBytes)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    const RoundTripCase& c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ::mkdir((dir / "src").c_str(), 0755);
    MasterRequest request;
    std::map<std::string, std::string> contents; // name -> bytes
    // Each file gets its own seed, so no two files of one case share bytes.
    unsigned seed = 1;
    for (const FileCase& file : c.files) {
        std::string path = dir / "src" + "/" + file.name;
        contents[file.name] = Content(file.size, seed++);
        ASSERT_TRUE(WriteFile(path, contents[file.name])) << path;
        request.sources.push_back(path);
    }
    request.output = dir / "disc.iso";
    MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message << " " << result.failedPath;
    EXPECT_EQ(result.error, 0);

    // Rock Ridge: the exact bytes of every name and file.
    std::map<std::string, std::uint64_t> expected;
    for (const auto& [name, data] : contents)
        expected[name] = data.size();
    // Rock Ridge must list exactly the source names with their sizes.
    EXPECT_EQ(List(request.output, Tree::RockRidge), expected);
    ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "rr"));
    for (const auto& [name, data] : contents)
        EXPECT_EQ(ReadFile(dir / "rr" + "/" + name), data) << name;

    // Joliet: as Windows shows them, one entry per file, each with its bytes.
    std::map<std::string, std::uint64_t> joliet = List(request.output, Tree::Joliet);
    EXPECT_EQ(joliet.size(), c.files.size());
    ASSERT_TRUE(Extract(request.output, Tree::Joliet, dir / "joliet"));
    std::multiset<std::string> jolietBytes, sourceBytes;
    for (const auto& [name, size] : joliet) {
        (void)size;
        // A name that lists but cannot be read counts as "missing" and so breaks the comparison.
        jolietBytes.insert(ReadFile(dir / "joliet" + "/" + name).value_or("missing"));
    }
    for (const auto& [name, data] : contents)
        sourceBytes.insert(data);
    EXPECT_EQ(jolietBytes, sourceBytes);
    for (const FileCase& file : c.files) {
        if (!file.joliet.empty()) {
            ASSERT_TRUE(joliet.count(file.joliet)) << file.joliet;
            EXPECT_EQ(ReadFile(dir / "joliet" + "/" + file.joliet), contents[file.name]) << file.joliet;
        } else {
            // A shortened name must begin with the first 90 bytes of kLong, be at most 104 bytes
            // long and hold that file's bytes.
            bool found = std::any_of(joliet.begin(), joliet.end(), [&](const auto& entry) {
                return entry.first.rfind(kLong.substr(0, 90), 0) == 0 && entry.first.size() <= 104 &&
                       ReadFile(dir / "joliet" + "/" + entry.first) == contents[file.name];
            });
            EXPECT_TRUE(found) << file.name;
        }
    }

    // Plain ISO 9660: still one entry per file, whatever its short name.
    EXPECT_EQ(List(request.output, Tree::Iso9660).size(), c.files.size());
}

INSTANTIATE_TEST_SUITE_P(Imaging, RoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(MasterImage, ImageHasExactlyTheCountedSizeAndProgressReachesIt)
{
    TempDir dir;
    // Sizes cover empty, one byte, the edges around one 2048-byte sector, whole and odd MiB, and
    // an odd count.
    std::vector<std::size_t> sizes = {0, 1, 2047, 2048, 2049, 1 << 20, 3 << 20, 123457};
    MasterRequest request;
    std::vector<ImageEntry> entries;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Odd indexes get .bin, so both plain and suffixed names appear.
        std::string name = "file " + std::to_string(i) + (i % 2 ? ".bin" : "");
        ASSERT_TRUE(WriteFile(dir / name, Content(sizes[i], static_cast<unsigned>(i))));
        request.sources.push_back(dir / name);
        entries.push_back({name, sizes[i]});
    }
    request.output = dir / "out.iso";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    MasterResult result = MasterImage(request, [&](std::uint64_t done, std::uint64_t total) {
        calls.emplace_back(done, total);
        return ProgressAnswer::Continue;
    });
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
    struct stat info;
    ASSERT_EQ(::stat(request.output.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), result.imageBytes);
    EXPECT_EQ(result.imageBytes, ImageSectorsFor(entries) * kImageSectorBytes);
    // The estimate from ImageSectorsBound must never be below the exact count.
    EXPECT_LE(result.imageBytes, ImageSectorsBound(entries) * kImageSectorBytes);

    // Progress starts at 0, ends at imageBytes, never goes back, and always reports imageBytes as
    // its total.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(calls.back().first, result.imageBytes);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, result.imageBytes);
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_FALSE(HasTemporaryFiles(dir.path()));
}

TEST(MasterImage, RockRidgeKeepsModificationTimes)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    TempDir dir;
    struct Stamp {
        const char* name;
        time_t seconds;
    };
    const Stamp stamps[] = {{"old.txt", 981173106}, {"new.txt", 1767225599}, {"epoch.txt", 86400}};
    MasterRequest request;
    for (const Stamp& stamp : stamps) {
        std::string path = dir / stamp.name;
        ASSERT_TRUE(WriteFile(path, stamp.name));
        // Access and modification times are both set to the stamp, in whole seconds.
        struct timespec times[2] = {{stamp.seconds, 0}, {stamp.seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        request.sources.push_back(path);
    }
    request.output = dir / "times.iso";
    ASSERT_EQ(MasterImage(request).outcome, MasterOutcome::Written);
    ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "out"));
    for (const Stamp& stamp : stamps) {
        struct stat info;
        ASSERT_EQ(::stat((dir / "out" + "/" + stamp.name).c_str(), &info), 0) << stamp.name;
        EXPECT_EQ(info.st_mtim.tv_sec, stamp.seconds) << stamp.name;
    }
}

// Cancelling at 0, 1 MiB and 4 MiB of a 6 MiB file, into an existing and a new output, must give
// Cancelled, with no more reports after Cancel and no temporary file.
TEST(MasterImage, CancelLeavesNothingAndKeepsAnOlderImage)
{
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "big.bin", Content(6 << 20, 3)));
    ASSERT_TRUE(WriteFile(dir / "kept.iso", "older image"));
    const std::uint64_t stops[] = {0, 1 << 20, 4 << 20};
    for (std::uint64_t stop : stops) {
        for (const std::string& output : {dir / "kept.iso", dir / "new.iso"}) {
            MasterRequest request{{dir / "big.bin"}, "", output};
            int callsAfterCancel = 0;
            bool cancelled = false;
            MasterResult result = MasterImage(request, [&](std::uint64_t done, std::uint64_t) {
                // Counted before cancelled changes, so the report that answers Cancel is not
                // counted itself.
                callsAfterCancel += cancelled ? 1 : 0;
                cancelled = cancelled || done >= stop;
                return cancelled ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
            });
            EXPECT_EQ(result.outcome, MasterOutcome::Cancelled) << stop;
            EXPECT_TRUE(cancelled);
            EXPECT_EQ(callsAfterCancel, 0);
            EXPECT_FALSE(HasTemporaryFiles(dir.path()));
        }
        // The older image survives every cancel, and new.iso never appears.
        EXPECT_EQ(ReadFile(dir / "kept.iso"), "older image");
        EXPECT_FALSE(ReadFile(dir / "new.iso").has_value());
    }
}

TEST(MasterImage, ReplacesAnOlderImageWhenDone)
{
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "a.txt", "new contents"));
    ASSERT_TRUE(WriteFile(dir / "out.iso", "older image"));
    ASSERT_EQ(MasterImage({{dir / "a.txt"}, "", dir / "out.iso"}).outcome, MasterOutcome::Written);
    auto image = ReadFile(dir / "out.iso");
    ASSERT_TRUE(image.has_value());
    EXPECT_NE(image->find("new contents"), std::string::npos);
    // Only the source and the image remain; the temporary file was renamed over the older image.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "out.iso"}));
}

// An image of a file past 4 GiB needs a second extent; sparse source and
// sparse image keep this cheap on disk.
TEST(MasterImage, FileLargerThanFourGibibytesSpansExtents)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    TempDir dir;
    // 5ull << 30 is 5,368,709,120 bytes, made sparse by truncate.
    const std::uint64_t size = 5ull << 30;
    const std::string source = dir / "大きい.bin";
    ASSERT_TRUE(WriteFile(source, ""));
    ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(size)), 0);
    // Marks at the start, across the first extent's end (4 GiB - 2048) and at the end.
    const std::uint64_t marks[] = {0, (4ull << 30) - 4096, size - 4096};
    for (std::size_t i = 0; i < std::size(marks); ++i)
        ASSERT_TRUE(WriteAt(source, marks[i], Content(4096, 40 + static_cast<unsigned>(i))));
    ASSERT_TRUE(WriteFile(dir / "small.txt", "small"));

    MasterRequest request{{source, dir / "small.txt"}, "", dir / "large.iso"};
    MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
    EXPECT_EQ(result.imageBytes, ImageSectorsFor({{"大きい.bin", size}, {"small.txt", 5}}) * kImageSectorBytes);

    std::map<std::string, std::uint64_t> expected = {{"大きい.bin", size}, {"small.txt", 5}};
    EXPECT_EQ(List(request.output, Tree::RockRidge), expected);
    EXPECT_EQ(List(request.output, Tree::Joliet), expected);
    // The report is expected to hold one "File data lba:" line for each extent of the .bin file,
    // two in all.
    auto extents = RunCommand("xorriso -indev " + Quote(request.output) + " -find / -name '*.bin' -exec report_lba");
    ASSERT_TRUE(extents.has_value());
    std::size_t count = 0;
    for (std::size_t at = extents->find("File data lba:"); at != std::string::npos;
         at = extents->find("File data lba:", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);

    ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "out"));
    const std::string copy = dir / "out/大きい.bin";
    struct stat info;
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), size);
    for (std::size_t i = 0; i < std::size(marks); ++i)
        EXPECT_EQ(ReadFile(copy, marks[i], 4096), Content(4096, 40 + static_cast<unsigned>(i))) << marks[i];
    // 1 GiB lies in a hole of the source, so it reads back as zeros.
    EXPECT_EQ(ReadFile(copy, 1ull << 30, 4096), std::string(4096, '\0'));
    EXPECT_EQ(ReadFile(dir / "out/small.txt"), "small");
}

// Runs of zeros become holes in the image, so an image that ends in zeros
// gets its length only from the last step of writing it. Holes are made of
// whole runs of up to 64 KiB, so of 32 tails one sector apart at least one
// ends the image on a whole run, wherever the runs begin.
TEST(MasterImage, ImageEndingInZerosHasItsFullLength)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    struct ZeroTail {
        const char* label;
        std::string head;      // bytes of a.txt, the file before
        std::uint64_t tail;    // bytes of zz.bin, all zeros, before the sectors added
        bool sparse;           // a hole in the source, or zeros written out
    };
    // 192u << 10 is 196,608 bytes of zeros, before any extra sectors.
    const ZeroTail cases[] = {
        {"sparse file last", Content(5000, 1), 192u << 10, true},
        {"file of zeros last", Content(300, 2), 192u << 10, false},
    };
    for (const ZeroTail& c : cases) {
        // Adds 0 to 31 sectors, so the tail runs from 196,608 to 196,608 + 31 * 2048 = 260,096
        // bytes.
        for (std::uint64_t extra = 0; extra < 32; ++extra) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(extra) + " sectors more");
            TempDir dir;
            MasterRequest request;
            std::vector<ImageEntry> entries;
            ASSERT_TRUE(WriteFile(dir / "a.txt", c.head));
            request.sources.push_back(dir / "a.txt");
            entries.push_back({"a.txt", c.head.size()});
            const std::uint64_t size = c.tail + extra * kImageSectorBytes;
            // The sparse case writes nothing and lets truncate make the hole; in the other case
            // the zeros are written and truncate keeps the same size.
            ASSERT_TRUE(WriteFile(dir / "zz.bin", c.sparse ? std::string() : std::string(size, '\0')));
            ASSERT_EQ(::truncate((dir / "zz.bin").c_str(), static_cast<off_t>(size)), 0);
            request.sources.push_back(dir / "zz.bin");
            entries.push_back({"zz.bin", size});
            request.output = dir / "tail.iso";

            const MasterResult result = MasterImage(request);
            ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
            struct stat info {};
            ASSERT_EQ(::stat(request.output.c_str(), &info), 0);
            // ASSERT stops at the first extra count whose length falls short.
            ASSERT_EQ(static_cast<std::uint64_t>(info.st_size), ImageSectorsFor(entries) * kImageSectorBytes);
            ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "out"));
            EXPECT_EQ(ReadFile(dir / "out/a.txt"), c.head);
            EXPECT_EQ(ReadFile(dir / "out/zz.bin"), std::string(size, '\0'));
        }
    }
}

// Files of /proc say they hold nothing and hold something; the image takes
// what reading them gives, to the end, beside an empty file that is empty.
TEST(MasterImage, FilesThatSayTheyAreEmptyAreReadToTheEnd)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    const std::string sources[] = {"/proc/version", "/proc/sys/kernel/ostype"};
    struct stat info {};
    for (const std::string& source : sources) {
        // Skips unless both files report a size of 0.
        if (::stat(source.c_str(), &info) != 0 || info.st_size != 0)
            GTEST_SKIP() << source << " is not an empty-looking file here";
    }
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "empty.txt", ""));
    MasterRequest request{{sources[0], sources[1], dir / "empty.txt"}, "", dir / "proc.iso"};
    const MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
    ASSERT_TRUE(Extract(request.output, Tree::RockRidge, dir / "out"));
    for (const std::string& source : sources) {
        const auto expected = ReadFile(source);
        ASSERT_TRUE(expected.has_value());
        EXPECT_FALSE(expected->empty()) << source;
        // Each read-back file is named by the last part of its /proc path.
        EXPECT_EQ(ReadFile(dir / "out" + "/" + source.substr(source.rfind('/') + 1)), expected) << source;
    }
    EXPECT_EQ(ReadFile(dir / "out/empty.txt"), "");
}

// Readers take ";1" and a final dot off Joliet names, and plain ISO 9660
// knows no name of dots; each tree still gives such a file back under its name.
TEST(MasterImage, NamesOfDotsReadBackAsThemselvesInEveryTree)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    const std::vector<std::vector<std::string>> sets = {
        {"...", "a.txt"},
        {"....", "README"},
        {std::string(12, '.'), "...", "notes.txt"},
    };
    for (const auto& names : sets) {
        SCOPED_TRACE(names.front());
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "src").c_str(), 0755), 0);
        MasterRequest request;
        std::vector<ImageEntry> entries;
        std::map<std::string, std::string> contents;
        unsigned seed = 70;
        for (const std::string& name : names) {
            // Sizes grow with name length, so files of one set differ in size as well as in bytes.
            contents[name] = Content(100 + name.size(), seed++);
            ASSERT_TRUE(WriteFile(dir / "src" + "/" + name, contents[name]));
            request.sources.push_back(dir / "src" + "/" + name);
            entries.push_back({name, contents[name].size()});
        }
        request.output = dir / "dots.iso";
        const MasterResult result = MasterImage(request);
        ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
        EXPECT_EQ(result.imageBytes, ImageSectorsFor(entries) * kImageSectorBytes);
        EXPECT_LE(ImageSectorsFor(entries), ImageSectorsBound(entries));
        for (Tree tree : {Tree::RockRidge, Tree::Joliet, Tree::Iso9660}) {
            const char* label = tree == Tree::RockRidge ? "Rock Ridge" : tree == Tree::Joliet ? "Joliet" : "ISO 9660";
            const std::map<std::string, std::uint64_t> listed = List(request.output, tree);
            for (const auto& [name, data] : contents) {
                // Only names made wholly of dots are checked by name in every tree.
                if (name.find_first_not_of('.') != std::string::npos)
                    continue; // other names are shortened or upper-cased there
                ASSERT_TRUE(listed.count(name)) << label << ": " << name;
                EXPECT_EQ(listed.at(name), data.size()) << label << ": " << name;
            }
            // Each tree extracts into its own folder, named from the enum value: out0, out1, out2.
            const std::string folder = dir / ("out" + std::to_string(static_cast<int>(tree)));
            ASSERT_TRUE(Extract(request.output, tree, folder)) << label;
            for (const auto& [name, data] : contents) {
                if (name.find_first_not_of('.') == std::string::npos) {
                    EXPECT_EQ(ReadFile(folder + "/" + name), data) << label << ": " << name;
                }
            }
        }
    }
}

} // namespace
