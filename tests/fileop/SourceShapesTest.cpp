// Sources of unusual shape: sparse files, files whose reported size is wrong,
// links, and folders deeper than one system call can name.
#include "tests/fileop/FileOpTestSupport.h"

#include "platform/system/FileApi.h"

#include <gtest/gtest.h>

namespace fileop_test {
namespace {

// 1 MiB, used both as the compare buffer size and as the unit of sparse offsets.
constexpr std::uint64_t kMiB = 1u << 20;

// Whether two files hold the same bytes, read a chunk at a time.
bool SameBytes(const std::string& a, const std::string& b)
{
    // A failed open makes the result false. Otherwise both files are read in steps of up to 1 MiB
    // until end of file.
    int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(kMiB);
    std::vector<char> bb(kMiB);
    while (same) {
        ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = ::read(fb, bb.data(), bb.size());
        // Equal counts are checked before memcmp so its length is the same for both buffers. na >=
        // 0 keeps a failed read from being cast to a huge length.
        same = na == nb && na >= 0 && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
        // Stops at end of file (0) or on a read error.
        if (na <= 0) {
            break;
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

std::uint64_t DiskUse(const std::string& path)
{
    // st_blocks counts 512-byte units, so this is the space actually allocated. For a sparse file
    // that is less than st_size.
    return static_cast<std::uint64_t>(StatOf(path).st_blocks) * 512;
}

// --- Sparse files ---------------------------------------------------------------

struct Extent {
    std::uint64_t offset;
    std::size_t length;
};

struct SparseCase {
    const char* name;
    // The apparent file length, set by truncate.
    std::uint64_t size;
    std::vector<Extent> data;
    UINT func;
    // When true, the source's first rename fails as cross-device, so a move copies.
    bool across;
};

class Sparse : public testing::TestWithParam<SparseCase> {};

TEST_P(Sparse, CopyKeepsTheHoles)
{
    const SparseCase& c = GetParam();
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::string src = in + "/a.bin";
    // Creates an empty file, extends it with truncate without allocating data, then writes each
    // extent with its own Content seed of 60 + i.
    ASSERT_EQ(::close(::open(src.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(c.size)), 0);
    int fd = ::open(src.c_str(), O_WRONLY | O_CLOEXEC);
    for (std::size_t i = 0; i < c.data.size(); ++i) {
        std::string bytes = Content(c.data[i].length, static_cast<unsigned>(60 + i));
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(c.data[i].offset)),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The data is flushed so allocation is settled before st_blocks is read.
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    const std::uint64_t sourceUse = DiskUse(src);
    // If the file system allocated the whole apparent size, there is no hole to keep and the test
    // is skipped.
    if (sourceUse >= c.size) {
        GTEST_SKIP() << "this file system keeps no holes";
    }
    TempFolder reference;
    ASSERT_EQ(::link(src.c_str(), (reference / "a.bin").c_str()), 0);  // the bytes, after a move too

    FaultSystemCalls fs(in, out, "a.bin");
    if (c.across) {
        fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    }
    Installed installed(&fs, nullptr);
    ASSERT_EQ(Shell(c.func, {src}, out), 0);

    std::string copy = out + "/a.bin";
    // The copy must have the same apparent size, holes included.
    EXPECT_EQ(static_cast<std::uint64_t>(StatOf(copy).st_size), c.size);
    EXPECT_TRUE(SameBytes(reference / "a.bin", copy));
    // Block rounding and extent metadata aside, no more than the source.
    EXPECT_LE(DiskUse(copy), sourceUse + 64 * 1024) << "holes were written out";
    EXPECT_EQ(Exists(src), c.func == FO_COPY);
    EXPECT_FALSE(HasPartial(List(out)));
}

// GiBHolding4KiB is 1 GiB long with 4096 bytes at 512 MiB, so writing the holes out would use
// about 1 GiB instead of a few KiB. SeveralRegions mixes an unaligned offset of 3 MiB + 17 with a
// 1-byte extent at 40 MiB.
INSTANTIATE_TEST_SUITE_P(
    All, Sparse,
    testing::Values(
        SparseCase{"GiBHolding4KiB", 1u << 30, {{512 * kMiB, 4096}}, FO_COPY, false},
        SparseCase{"GiBHolding4KiBMovedAcross", 1u << 30, {{512 * kMiB, 4096}}, FO_MOVE, true},
        SparseCase{"DataAtStartOnly", 64 * kMiB, {{0, 100000}}, FO_COPY, false},
        SparseCase{"DataAtEndOnly", 64 * kMiB, {{64 * kMiB - 5000, 5000}}, FO_COPY, false},
        SparseCase{"NoDataAtAll", 64 * kMiB, {}, FO_COPY, false},
        SparseCase{"SeveralRegions", 64 * kMiB, {{0, 4096}, {3 * kMiB + 17, 9 * kMiB}, {40 * kMiB, 1}}, FO_COPY,
                   false},
        SparseCase{"SeveralRegionsMovedAcross", 64 * kMiB, {{kMiB, 12345}, {33 * kMiB, 2 * kMiB}}, FO_MOVE, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SparseFallback, WithoutDataSeeksTheWholeFileIsCopied)
{
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::string src = in + "/a.bin";
    // An 8 MiB file holding 5000 bytes at 3 MiB, the rest a hole.
    ASSERT_TRUE(WriteFile(src, ""));
    ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(8 * kMiB)), 0);
    std::string bytes = Content(5000, 70);
    int fd = ::open(src.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 3 * kMiB), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    for (SysError err : {SysError::Invalid, SysError::NoData}) {
        SCOPED_TRACE(static_cast<int>(err));
        FaultSystemCalls fs(in, out, "a.bin");
        // Every seek fails: neither the data nor the end can be found that way.
        fs.faults.push_back({Op::Seek, Role::Source, 0, err});
        Installed installed(&fs, nullptr);
        int rc = Shell(FO_COPY, {src}, out);
        // With seeks refused as invalid, the file is copied whole, holes read as zeros. NoData
        // leaves no way to confirm the end, so the copy fails.
        if (err == SysError::Invalid) {
            ASSERT_EQ(rc, 0);
            EXPECT_TRUE(SameBytes(src, out + "/a.bin"));
        } else {
            // The end cannot be confirmed: no copy that might be short.
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(Exists(out + "/a.bin"));
        }
        EXPECT_FALSE(HasPartial(List(out)));
        ::unlink((out + "/a.bin").c_str());
    }
}

// --- Sizes the system gets wrong ------------------------------------------------

enum class Reported { Zero, Half, MoreBy10000, MoreBy10MiB, Real };

struct SizeCase {
    const char* name;
    // How the size seen by the operation is altered from the real one.
    Reported reported;
    std::size_t real;
    UINT func;
    // Whether the call is expected to succeed.
    bool ok;
};

class WrongSize : public testing::TestWithParam<SizeCase> {};

TEST_P(WrongSize, CopiedToTheEndOrFailed)
{
    const SizeCase& c = GetParam();
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::string src = in + "/a.bin";
    std::string data = Content(c.real, 80);
    ASSERT_TRUE(WriteFile(src, data));
    FaultSystemCalls fs(in, out, "a.bin");
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice}); // a move copies
    // Only the source's stat results are altered. For 300000 real bytes, Half reports 150000,
    // MoreBy10000 reports 310000 and MoreBy10MiB reports 300000 + 10485760.
    fs.afterStat = [&](const Call& call, FileStatus* st) {
        if (call.role != Role::Source) {
            return;
        }
        switch (c.reported) {
        case Reported::Zero:
            st->size = 0;
            break;
        case Reported::Half:
            st->size /= 2;
            break;
        case Reported::MoreBy10000:
            st->size += 10000;
            break;
        case Reported::MoreBy10MiB:
            st->size += 10 * kMiB;
            break;
        case Reported::Real:
            break;
        }
    };
    ScriptedUi ui;
    Installed installed(&fs, &ui);

    int rc = Shell(c.func, {src}, out);

    EXPECT_FALSE(HasPartial(List(out)));
    // A reported size at or below the real one still copies to the real end. A larger one fails
    // with DE_ACCESSDENIEDSRC, leaves the source intact and places nothing.
    if (c.ok) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);
        EXPECT_EQ(Exists(src), c.func == FO_COPY);
        EXPECT_TRUE(ui.errors.empty());
    } else {
        EXPECT_EQ(rc, DE_ACCESSDENIEDSRC);
        EXPECT_EQ(ReadFile(src), data);
        EXPECT_EQ(List(out), std::vector<std::string>{});
        EXPECT_EQ(ui.errors.size(), 1u);
    }
}

// EmptyReportsMore has 0 real bytes and 10000 reported, so it fails like the other larger reports.
// TrulyEmpty has 0 real and 0 reported, so it succeeds.
INSTANTIATE_TEST_SUITE_P(
    All, WrongSize,
    testing::Values(SizeCase{"ReportsZeroCopy", Reported::Zero, 300000, FO_COPY, true},
                    SizeCase{"ReportsZeroMove", Reported::Zero, 300000, FO_MOVE, true},
                    SizeCase{"ReportsZeroLarge", Reported::Zero, 3 * kMiB + 5, FO_COPY, true},
                    SizeCase{"ReportsHalfCopy", Reported::Half, 300000, FO_COPY, true},
                    SizeCase{"ReportsHalfMove", Reported::Half, 300000, FO_MOVE, true},
                    SizeCase{"EndsEarlyCopy", Reported::MoreBy10000, 300000, FO_COPY, false},
                    SizeCase{"EndsEarlyMove", Reported::MoreBy10000, 300000, FO_MOVE, false},
                    SizeCase{"EndsFarEarlyCopy", Reported::MoreBy10MiB, 300000, FO_COPY, false},
                    SizeCase{"EndsFarEarlyMove", Reported::MoreBy10MiB, 300000, FO_MOVE, false},
                    SizeCase{"EmptyReportsMore", Reported::MoreBy10000, 0, FO_COPY, false},
                    SizeCase{"TrulyEmpty", Reported::Real, 0, FO_COPY, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Three files of 20000, 20001 and 20002 bytes, all reporting size 0. Every one of them must be
// copied whole in a single call.
TEST(WrongSizeBatch, EveryFileOfACallReadToItsEnd)
{
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::vector<std::string> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(in + "/f" + std::to_string(i));
        ASSERT_TRUE(WriteFile(sources.back(), Content(20000 + static_cast<std::size_t>(i), static_cast<unsigned>(i))));
    }
    FaultSystemCalls fs(in, out, "f1");
    fs.afterStat = [](const Call& call, FileStatus* st) {
        if (call.role == Role::Source) {
            st->size = 0;
        }
    };
    Installed installed(&fs, nullptr);
    ASSERT_EQ(Shell(FO_COPY, sources, out), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(out + "/f" + std::to_string(i)),
                  Content(20000 + static_cast<std::size_t>(i), static_cast<unsigned>(i)));
    }
}

// Only files that read non-empty yet stat to size 0 are copied. Others are skipped, and the
// exact-content check is limited to /proc/version.
TEST(ProcFiles, ReportZeroAndAreCopiedWhole)
{
    TempFolder root;
    for (const char* path : {"/proc/version", "/proc/self/cmdline", "/proc/cpuinfo"}) {
        SCOPED_TRACE(path);
        // The file name after the last slash, for example "cmdline".
        std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        auto expected = ReadFile(path);
        if (!expected || expected->empty() || StatOf(path).st_size != 0) {
            continue;  // not a file that misreports here
        }
        ASSERT_EQ(Shell(FO_COPY, {path}, root.path()), 0);
        auto copy = ReadFile(root / name);
        ASSERT_TRUE(copy.has_value());
        EXPECT_FALSE(copy->empty()) << "an empty copy counted as done";
        if (std::string(path) == "/proc/version") {
            EXPECT_EQ(copy, expected);
        }
    }
}

// --- Links ------------------------------------------------------------------------

enum class LinkKind { RelativeSameFolder, RelativeSubfolder, Absolute };
enum class How { Copy, MoveSame, MoveAcross };

struct LinkCase {
    LinkKind kind;
    How how;
};

class LinkSource : public testing::TestWithParam<LinkCase> {};

// a.bin is a symbolic link to the data file, written relative in the same folder, relative into
// "real", or absolute.
TEST_P(LinkSource, DestinationOpensToTheSameBytesAndNothingIsLost)
{
    auto [kind, how] = GetParam();
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    root.Make("in/real");
    std::string data = Content(123456, 90);
    std::string file = kind == LinkKind::RelativeSameFolder ? in + "/data.bin" : in + "/real/data.bin";
    ASSERT_TRUE(WriteFile(file, data));
    std::string target = kind == LinkKind::RelativeSameFolder ? "data.bin"
                         : kind == LinkKind::RelativeSubfolder ? "real/data.bin"
                                                               : file;
    std::string link = in + "/a.bin";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FaultSystemCalls fs(in, out, "a.bin");
    if (how == How::MoveAcross) {
        fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    }
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(how == How::Copy ? FO_COPY : FO_MOVE, {link}, out), 0);

    std::string moved = out + "/a.bin";
    // StatOf with false reports the entry itself, as the S_ISLNK check on a dangling link below
    // relies on. A link left at the destination fails this check.
    EXPECT_TRUE(S_ISREG(StatOf(moved, false).st_mode)) << "a link at the destination";
    EXPECT_EQ(ReadFile(moved), data);
    // Moving the link must not remove or move the file it pointed to.
    EXPECT_EQ(ReadFile(file), data) << "the file the link led to is lost";
    EXPECT_EQ(Exists(link), how == How::Copy);
    EXPECT_FALSE(HasPartial(List(out)));
}

// Three link kinds times three ways of running gives nine cases.
std::vector<LinkCase> AllLinkCases()
{
    std::vector<LinkCase> cases;
    for (LinkKind kind : {LinkKind::RelativeSameFolder, LinkKind::RelativeSubfolder, LinkKind::Absolute}) {
        for (How how : {How::Copy, How::MoveSame, How::MoveAcross}) {
            cases.push_back({kind, how});
        }
    }
    return cases;
}

std::string LinkCaseName(const testing::TestParamInfo<LinkCase>& info)
{
    static const char* const kinds[] = {"RelativeSameFolder", "RelativeSubfolder", "Absolute"};
    static const char* const hows[] = {"Copy", "MoveSame", "MoveAcross"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" + hows[static_cast<int>(info.param.how)];
}

INSTANTIATE_TEST_SUITE_P(All, LinkSource, testing::ValuesIn(AllLinkCases()), LinkCaseName);

// The link points at a name that does not exist. Copy and move both return DE_INVALIDFILES, the
// link stays and out stays empty.
TEST(LinkSource, DanglingLinkFailsAndStays)
{
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::string link = in + "/a.bin";
    ASSERT_EQ(::symlink("gone.bin", link.c_str()), 0);
    for (UINT func : {FO_COPY, FO_MOVE}) {
        EXPECT_EQ(Shell(func, {link}, out), DE_INVALIDFILES);
        EXPECT_TRUE(S_ISLNK(StatOf(link, false).st_mode));
        EXPECT_EQ(List(out), std::vector<std::string>{});
    }
}

// --- Folders deeper than PATH_MAX ----------------------------------------------

// Nested folders under base until the path is at least length bytes; the
// path and an open descriptor of the deepest folder.
std::pair<std::string, int> Deep(const std::string& base, std::size_t length, const std::string& tag)
{
    // Like the Deep in the other test file, but with 150 'x' per name: 1 + 1 + 1 + 150 + 15 = 168
    // bytes for index 0.
    std::string path = base;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; path.size() < length; ++i) {
        std::string name = tag + std::to_string(i) + "-" + std::string(150, 'x') + "フォルダー";
        ::mkdirat(fd, name.c_str(), 0755);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    return {path, fd};
}

TEST(LongPath, ExistingOutputFolderIsFoundAndFilled)
{
    TempFolder root;
    auto [from, fromFd] = Deep(root.Make("in"), PATH_MAX + 700, "s");
    auto [to, toFd] = Deep(root.Make("out"), PATH_MAX + 300, "t");
    ASSERT_GE(fromFd, 0);
    ASSERT_GE(toFd, 0);
    // The destination really is longer than PATH_MAX, so finding it proves lookups are not done
    // with one full-path call.
    ASSERT_GT(to.size(), static_cast<std::size_t>(PATH_MAX));

    // The folder must be found with no, one or two trailing slashes.
    for (const std::string& path : {to, to + "/", to + "//"}) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "an existing folder reported missing";
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    EXPECT_EQ(GetFileAttributesA((to + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((to + "/missing/").c_str()), INVALID_FILE_ATTRIBUTES);

    // Several files of one call (a batch), copied then moved.
    std::vector<std::string> names{"one.bin", "two.bin", "three.bin"};
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(WriteAt(fromFd, names[i], Content(40000 + i, static_cast<unsigned>(100 + i))));
        sources.push_back(from + "/" + names[i]);
    }
    DWORD fileAttributes = GetFileAttributesA(sources[0].c_str());
    EXPECT_NE(fileAttributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(fileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A file named with a trailing slash is not found.
    EXPECT_EQ(GetFileAttributesA((sources[0] + "/").c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(Shell(FO_COPY, sources, to), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadAt(toFd, names[i]), Content(40000 + i, static_cast<unsigned>(100 + i)));
        // The copies are removed so the move below does not meet existing targets.
        ASSERT_EQ(::unlinkat(toFd, names[i].c_str(), 0), 0);
    }
    FaultSystemCalls fs(from, to, "one.bin");
    // Both of these rename roles fail as cross-device, so the move copies all three files.
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    fs.faults.push_back({Op::Rename, Role::Other, 0, SysError::CrossDevice});
    {
        Installed installed(&fs, nullptr);
        ASSERT_EQ(Shell(FO_MOVE, sources, to + "/"), 0);
    }
    // Sorting makes the comparison independent of the order the files were written.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListAt(toFd), names);
    EXPECT_EQ(ListAt(fromFd), std::vector<std::string>{});
    ::close(fromFd);
    ::close(toFd);
}

} // namespace
} // namespace fileop_test
