// Images read back through libisofs's reading API, so that the same checks
// run on Linux and on Windows, where no xorriso is at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/ImageMaster.h"
#include "imaging/ImagingTesting.h"
#include "tests/imaging/IsoReadBack.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace lumora::imaging;
using imaging_read::Read;
using imaging_read::Tree;

// Bytes that differ at every offset, so that a shifted or repeated block shows.
std::string Content(std::size_t size, unsigned seed)
{
    // Fills the buffer with a 32-bit xorshift sequence (shift-xor by 13, 17 and 5) started from a
    // value mixed with the seed, keeping the low byte of each step; each seed gives its own
    // stream, so two files of one size still differ.
    std::string text(size, '\0');
    std::uint32_t x = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    for (char& c : text) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return text;
}

// A source file for the names test; size is the byte count of its generated content.
struct NamedFile {
    std::string name;
    std::size_t size;
    // What Windows shows, when Joliet cannot hold the name as it is.
    std::string joliet = {};
};

// One parameter of the names test, with a label that PrintTo shows in gtest's output instead of a
// byte dump.
struct NamesCase {
    const char* label;
    std::vector<NamedFile> files;
};

void PrintTo(const NamesCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<NamesCase> NamesCases()
{
    return {
        {"plain names and sector edges",
         {{"readme.txt", 6}, {"DATA.BIN", 2048}, {"one more byte.bin", 2049}, {"empty.dat", 0}}},
        {"Japanese",
         {{"日本語のファイル名.txt", 70000},
          {"ソース　コード.cpp", 10},
          {"ｶﾀｶﾅ半角.txt", 1},
          {"表示ソフト能力.doc", 300}}},
        {"names code page 932 cannot hold",
         {{"한국어 문서.txt", 5},
          {"Ünïcødé ß.txt", 7},
          {"音楽🎵.flac", 4097},
          {"𠮷野家.txt", 9},
          {"Ελληνικά.txt", 11},
          {"中文简体说明.txt", 13}}},
        {"dots and marks",
         {{"a.b.c.d", 4},
          {"semi;colon.txt", 5, "semi_colon.txt"},
          {"name with  two spaces", 6},
          {".hidden", 7},
// Windows takes the dots off the end of a name, so a name of dots alone is no file there.
#ifndef _WIN32
          {"...", 3}
#endif
         }},
    };
}

class ReadBack : public ::testing::TestWithParam<NamesCase> {};

// For each case, writes every file under src, masters them, then reads the image back per tree and
// compares name-to-content maps: Rock Ridge must give the original names, Joliet the joliet names,
// and plain ISO 9660 only the same contents.
TEST_P(ReadBack, RockRidgeAndJolietHoldEveryNameAndEveryByte)
{
    const NamesCase& c = GetParam();
    TempFolder folder;
    MasterRequest request;
    std::map<std::string, std::string> contents;
    std::map<std::string, std::string> joliet;
    unsigned seed = 1;
    for (const NamedFile& file : c.files) {
        contents[file.name] = Content(file.size, seed++);
        // An empty joliet field means Joliet is expected to keep the name unchanged;
        // "semi;colon.txt", for example, is expected back as "semi_colon.txt".
        joliet[file.joliet.empty() ? file.name : file.joliet] = contents[file.name];
        request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/" + file.name, contents[file.name])));
    }
    request.output = Utf8FromPath(folder.path() / "disc.iso");
    const MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message << " " << result.failedPath;
    // The reported imageBytes must match the file's real size on disk, not only a planned size.
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "disc.iso"), result.imageBytes);

    for (Tree tree : {Tree::RockRidge, Tree::Joliet}) {
        SCOPED_TRACE(tree == Tree::RockRidge ? "Rock Ridge" : "Joliet");
        const auto image = Read(folder.path() / "disc.iso", tree);
        ASSERT_TRUE(image.has_value());
        std::map<std::string, std::string> read;
        for (const auto& [name, file] : image->files)
            read[name] = file.content;
        EXPECT_EQ(read, tree == Tree::RockRidge ? contents : joliet);
    }
    // Plain ISO 9660 has names of its own, but the same files.
    const auto plain = Read(folder.path() / "disc.iso", Tree::Iso9660);
    ASSERT_TRUE(plain.has_value());
    std::multiset<std::string> bytes;
    for (const auto& [name, file] : plain->files)
        bytes.insert(file.content);
    std::multiset<std::string> expected;
    for (const auto& [name, content] : contents)
        expected.insert(content);
    EXPECT_EQ(bytes, expected);
}

// Test names are built from the index because gtest accepts only letters, digits and underscores
// there, and the labels hold spaces.
INSTANTIATE_TEST_SUITE_P(Imaging, ReadBack, ::testing::ValuesIn(NamesCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// Sets three chosen modification times on the sources and expects each tree of the image to give
// back the same whole seconds per file.
TEST(ReadBack, EveryTreeKeepsTheModificationTimes)
{
    TempFolder folder;
    const std::vector<std::pair<std::string, std::int64_t>> files = {
        {"old.txt", 946684800}, {"写真.jpg", 1234567890}, {"recent.bin", 1700000000}};
    MasterRequest request;
    for (const auto& [name, seconds] : files) {
        const std::filesystem::path path = folder.MakeFileWithText("src/" + name, name);
        // The seconds since the epoch pass through sys_seconds into file_clock, which
        // last_write_time needs.
        const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
        std::filesystem::last_write_time(path, when);
        request.sources.push_back(Utf8FromPath(path));
    }
    request.output = Utf8FromPath(folder.path() / "times.iso");
    const MasterResult result = MasterImage(request);
    ASSERT_EQ(result.outcome, MasterOutcome::Written) << result.message;
    for (Tree tree : {Tree::RockRidge, Tree::Joliet}) {
        const auto image = Read(folder.path() / "times.iso", tree);
        ASSERT_TRUE(image.has_value());
        for (const auto& [name, seconds] : files) {
            ASSERT_EQ(image->files.count(name), 1u) << name;
            EXPECT_EQ(image->files.at(name).modified, seconds) << name;
        }
    }
}

// A cancelled run must leave the older image's bytes as they were; a later complete run must
// replace it, with nothing else left in the folder.
TEST(ReadBack, AnOlderImageIsReplacedOnlyWhenTheNewOneIsComplete)
{
    TempFolder folder;
    const std::filesystem::path image = folder.MakeFileWithText("disc.iso", "an older image");
    MasterRequest request;
    request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/new.txt", "new")));
    request.output = Utf8FromPath(image);
    // Cancels only once some bytes are done, so the cancel lands during writing rather than before
    // anything started.
    const MasterResult cancelled = MasterImage(request, [](std::uint64_t done, std::uint64_t) {
        return done > 0 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    });
    EXPECT_EQ(cancelled.outcome, MasterOutcome::Cancelled);
    EXPECT_EQ(ReadWholeFile(image), "an older image");
    const MasterResult written = MasterImage(request);
    ASSERT_EQ(written.outcome, MasterOutcome::Written) << written.message;
    const auto read = Read(image, Tree::Joliet);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->files.count("new.txt"), 1u);
    EXPECT_EQ(read->files.at("new.txt").content, "new");
    // Nothing is left beside it but the sources' folder and the image.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(Utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    // Only the image and the src folder may remain, so no partly written or temporary file is left
    // beside the image.
    EXPECT_EQ(names, (std::vector<std::string>{"disc.iso", "src"}));
}

// One failure to provoke: the errno value and the FailedPart that the result must report.
struct FailureCase {
    const char* label;
    int error;
    FailedPart part;
    // Changes the request of one good source and an older image into a failing one.
    void (*spoil)(const TempFolder& folder, MasterRequest& request);
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<FailureCase> FailureCases()
{
    return {
        {"missing source", ENOENT, FailedPart::Source,
         [](const TempFolder& folder, MasterRequest& request) {
             request.sources.push_back(Utf8FromPath(folder.path() / "src" / "gone.txt"));
         }},
        {"source is a folder", EISDIR, FailedPart::Source,
         [](const TempFolder& folder, MasterRequest& request) {
             std::filesystem::create_directories(folder.path() / "src" / "フォルダ");
             request.sources.push_back(Utf8FromPath(folder.path() / "src" / "フォルダ"));
         }},
        {"two sources of one name", EEXIST, FailedPart::Source,
         [](const TempFolder& folder, MasterRequest& request) {
             // The base request already holds src/同じ.txt, so a second source with the same leaf
             // name from another folder must fail with EEXIST.
             request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("other/同じ.txt", "two")));
         }},
        {"image path is a folder", EISDIR, FailedPart::Image,
         [](const TempFolder& folder, MasterRequest& request) {
             std::filesystem::create_directories(folder.path() / "folder.iso");
             request.output = Utf8FromPath(folder.path() / "folder.iso");
         }},
        {"image folder is missing", ENOENT, FailedPart::Image,
         [](const TempFolder& folder, MasterRequest& request) {
             request.output = Utf8FromPath(folder.path() / "no folder" / "disc.iso");
         }},
        {"disk full near the end", ENOSPC, FailedPart::Image,
         [](const TempFolder&, MasterRequest&) { FailImageWritesForTesting(60000, ENOSPC); }},
    };
}

// Each failure case runs with one good 100000-byte source and an older image, so a failure partway
// through writing would show in the image's bytes.
class FailureOnEverySystem : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureOnEverySystem, ReportsTheCauseAndKeepsTheOlderImage)
{
    const FailureCase& c = GetParam();
    TempFolder folder;
    const std::filesystem::path image = folder.MakeFileWithText("disc.iso", "an older image");
    MasterRequest request;
    request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/同じ.txt", Content(100000, 7))));
    request.output = Utf8FromPath(image);
    // spoil runs after the good request is built, so each case adds exactly one fault to an
    // otherwise working request.
    c.spoil(folder, request);
    const MasterResult result = MasterImage(request);
    // Called right after mastering and before any check, so it runs in every case, including the
    // one that set up a write failure.
    FailImageWritesForTesting(-1, 0);
    EXPECT_EQ(result.outcome, MasterOutcome::Failed);
    EXPECT_EQ(result.error, c.error) << result.message;
    EXPECT_EQ(result.failedPart, c.part);
    EXPECT_EQ(ReadWholeFile(image), "an older image");
    // No name in the folder may begin with ".lumora-image-"; rfind with position 0 tests only the
    // start of the name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(Utf8FromPath(entry.path().filename()).rfind(".lumora-image-", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Imaging, FailureOnEverySystem, ::testing::ValuesIn(FailureCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

} // namespace
