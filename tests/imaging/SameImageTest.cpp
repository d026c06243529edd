// An image of the same files with the same times has the same bytes on every
// system. The Linux run keeps its images in LUMORA_IMAGE_SAMPLES; the Windows
// run, under Wine on the same machine, compares its own with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "imaging/ImageMaster.h"
#include "imaging/ImagingTesting.h"
#include "tests/imaging/IsoReadBack.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace lumora::imaging;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kFixedTime = 1700000000;

// One sample image: its file name among the samples, the label it is mastered with, and each
// source file's name and byte size. The names include ASCII, Japanese with half-width katakana,
// characters outside code page 932, long names, and names with dots and spaces.
struct SampleCase {
    const char* sample; // file name of the image among the samples
    const char* label;  // the volume label
    // Order matters: Master gives the first file seed 1, the second seed 2, and so on, so moving
    // an entry changes its contents.
    std::vector<std::pair<std::string, std::size_t>> files;
};

// Makes gtest show the sample file name for a failing parameter instead of the struct's bytes.
void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.sample;
}

// Each entry becomes one instantiation, named by its index. On Windows, an entry is paired with
// the Linux image through sample, not through that name.
std::vector<SampleCase> SampleCases()
{
    return {
        {"plain.iso", "PLAIN", {{"a.txt", 6}, {"README", 3000}, {"empty.dat", 0}, {"sector.bin", 2048}}},
        {"japanese.iso",
         "日本語ディスク",
         {{"日本語のファイル名.txt", 5000}, {"ｶﾀｶﾅ半角.txt", 10}, {"表示ソフト.doc", 300}, {"写真 2024年.jpg", 70000}}},
        {"beyond-cp932.iso",
         "Mixed 🎵",
         {{"한국어 문서.txt", 5},
          {"Ünïcødé ß.txt", 7},
          {"音楽🎵.flac", 4097},
          {"𠮷野家.txt", 9},
          {"中文简体说明.txt", 13}}},
        {"long-and-dots.iso",
         "LONG",
         {{std::string(110, 'k') + "_one.txt", 100},
          {std::string(110, 'k') + "_two.txt", 200},
          {"とても長い名前のファイルはジョリエットでは百四文字までしか残らないのでその先は切り詰められることになります"
           "がロックリッジには全部残ります.txt",
           50},
          {"Photo.JPG", 1},
          {"photo copy.jpg", 2}}},
    };
}

// Fills size bytes from an xorshift state, so equal size and seed give equal content on every
// system. A size of 0 gives an empty string.
std::string Content(std::size_t size, std::size_t seed)
{
    std::string text(size, '\0');
    // The seed is multiplied and then xored into a fixed start value, so each seed gives its own
    // sequence.
    std::uint32_t x = 0x2545F491u ^ static_cast<std::uint32_t>(seed * 0x9E3779B9u);
    for (char& c : text) {
        // Each character takes three shifts, by 13, 17 and 5; only the low byte of the state is
        // kept.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return text;
}

// Masters the case's files, made afresh in folder, into name.
MasterResult Master(const SampleCase& c, const TempFolder& folder, const std::string& name)
{
    MasterRequest request;
    std::size_t seed = 1;
    for (const auto& [file, size] : c.files)
        request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/" + file, Content(size, seed++))));
    request.volumeLabel = c.label;
    request.output = Utf8FromPath(folder.path() / name);
    // Image times are pinned only around this call and released afterwards, so later code sees
    // real times.
    FixImageTimesForTesting(kFixedTime);
    MasterResult result = MasterImage(request);
    FixImageTimesForTesting(std::nullopt);
    return result;
}

class SameImage : public ::testing::TestWithParam<SampleCase> {};

// Masters the same case twice, in two different temporary folders, and compares the bytes. Neither
// the folder path nor the moment of mastering may reach the image.
TEST_P(SameImage, FixedTimesGiveTheSameBytesEverywhere)
{
    const SampleCase& c = GetParam();
    TempFolder first;
    TempFolder second;
    const MasterResult one = Master(c, first, "one.iso");
    ASSERT_EQ(one.outcome, MasterOutcome::Written) << one.message;
    const MasterResult two = Master(c, second, "two.iso");
    ASSERT_EQ(two.outcome, MasterOutcome::Written) << two.message;
    const std::string bytes = ReadWholeFile(first.path() / "one.iso");
    // The image on disk must be exactly the size that MasterResult reports.
    ASSERT_EQ(bytes.size(), one.imageBytes);
    // Nothing of where or when it was made gets in.
    EXPECT_TRUE(bytes == ReadWholeFile(second.path() / "two.iso"));
    // Reads the Rock Ridge tree back: it must hold one entry per planned file, each with
    // kFixedTime as its modified time.
    const auto read = imaging_read::Read(first.path() / "one.iso", imaging_read::Tree::RockRidge);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->files.size(), c.files.size());
    for (const auto& [name, file] : read->files)
        EXPECT_EQ(file.modified, kFixedTime) << name;

    const std::filesystem::path samples = PathFromUtf8(LUMORA_IMAGE_SAMPLES);
#ifdef _WIN32
    // On Windows, the Linux run's image with the same sample name is the expectation. If it is
    // absent, the test is skipped rather than failed.
    const std::filesystem::path linux = samples / c.sample;
    std::error_code error;
    if (!std::filesystem::exists(linux, error))
        GTEST_SKIP() << "no image of the Linux tests at " << Utf8FromPath(linux) << " to compare with";
    const std::string expected = ReadWholeFile(linux);
    ASSERT_EQ(bytes.size(), expected.size());
    // Finds the first differing offset. With 2048-byte sectors, an offset of 34900 is reported as
    // sector 17 at byte 84.
    std::size_t differ = 0;
    while (differ < bytes.size() && bytes[differ] == expected[differ])
        ++differ;
    EXPECT_EQ(differ, bytes.size()) << "first difference in sector " << differ / 2048 << " at byte " << differ % 2048;
#else
    // On Linux, the first image becomes the sample, replacing any from an earlier run, and is read
    // back to confirm the copy.
    std::filesystem::create_directories(samples);
    std::filesystem::copy_file(first.path() / "one.iso", samples / c.sample,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(ReadWholeFile(samples / c.sample), bytes);
#endif
}

// Tests are named case0, case1 and so on, following the order of SampleCases.
INSTANTIATE_TEST_SUITE_P(Imaging, SameImage, ::testing::ValuesIn(SampleCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

} // namespace
