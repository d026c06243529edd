/*
 * Drives MasterImage into failures of sources, of the image folder and of image writes. Each must
 * report its errno, the path and the part that failed, keep any older image under the output name,
 * and leave no temporary file. Each parameterized case builds a fresh Fixture, may change the
 * request, and may act from the progress callback while mastering runs. It runs once without an
 * older image and, where the case allows, once with one. Further tests cover a read-only output
 * folder, a progress callback that throws, and an output that is a link in a shared sticky folder.
 */
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "imaging/ImageMaster.h"
#include "imaging/ImagingTesting.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using namespace lumora::imaging;
using namespace imaging_test;

// Sources: a 64 MiB sparse file first, read long after the second file is
// looked at, then two small ones.
struct Fixture {
    // dir comes first because members initialize in declaration order and the paths below are
    // built from it.
    TempDir dir;
    std::string first = dir / "first.bin";
    std::string second = dir / "second.txt";
    std::string third = dir / "third.txt";
    std::string output = dir / "out/image.iso";

    // first becomes 64 MiB by truncate, so it is sparse except for 4096 bytes at 1 MiB; the return
    // values of these setup calls are not checked.
    Fixture()
    {
        WriteFile(first, "");
        ::truncate(first.c_str(), 64 << 20);
        WriteAt(first, 1 << 20, Content(4096, 1));
        WriteFile(second, Content(100000, 2));
        WriteFile(third, Content(10, 3));
        ::mkdir((dir / "out").c_str(), 0755);
    }
    // Sources in order first, second, third; output is out/image.iso.
    MasterRequest Request() const { return {{first, second, third}, "", output}; }
};

// One failure scenario: arrange runs before mastering and returns the path expected in failedPath,
// and during, when set, runs at each progress report.
struct FailureCase {
    const char* label;
    int error; // the errno reported
    // Prepares the fixture and may change the request; returns the path that
    // should be named as failed (empty: any).
    std::function<std::string(Fixture&, MasterRequest&)> arrange;
    // Runs during mastering, at every progress report.
    std::function<void(Fixture&, std::uint64_t done)> during;
    // Whether an older image under the chosen name can be checked for.
    bool olderImage = true;
    // Whether the path named is a source's or the image's.
    FailedPart part = FailedPart::Source;
};

// Cases with no during act before mastering starts; the image-side ones use the write-failure
// hook, which TearDown and the test body switch off with -1.
std::vector<FailureCase> FailureCases()
{
    return {
        {"source gone before mastering", ENOENT,
         [](Fixture& f, MasterRequest&) {
             ::unlink(f.second.c_str());
             // Removed before MasterImage runs, so the failure comes while sources are being
             // looked at.
             return f.second;
         },
         {}},
        {"source gone while mastering", ENOENT, [](Fixture& f, MasterRequest&) { return f.second; },
         [](Fixture& f, std::uint64_t) { ::unlink(f.second.c_str()); }},
        {"source shrinks while mastering", ESTALE, [](Fixture& f, MasterRequest&) { return f.second; },
         [](Fixture& f, std::uint64_t) { ::truncate(f.second.c_str(), 10); }},
        {"source shrinks while being read", ESTALE, [](Fixture& f, MasterRequest&) { return f.first; },
         [](Fixture& f, std::uint64_t done) {
             // 8u << 20 is 8,388,608: once that much is done, first is cut to 12 MiB at every
             // later report.
             if (done >= (8u << 20))
                 ::truncate(f.first.c_str(), 12 << 20);
         }},
        {"source rewritten in place while being read", ESTALE, [](Fixture& f, MasterRequest&) { return f.first; },
         [](Fixture& f, std::uint64_t done) {
             // The rewrite at 40 MiB keeps the length at 64 MiB, so the change shows only in
             // something other than the size.
             if (done >= (8u << 20))
                 WriteAt(f.first, 40 << 20, Content(4096, 9));
         }},
        {"source grows while being read", ESTALE, [](Fixture& f, MasterRequest&) { return f.first; },
         [](Fixture& f, std::uint64_t done) {
             // The window from 8 MiB to 9 MiB limits the writes to the reports in it; each writes
             // the same 8 bytes just past the old 64 MiB end.
             if (done >= (8u << 20) && done < (9u << 20))
                 WriteAt(f.first, 64 << 20, "appended");
         }},
        {"source is a FIFO", EINVAL,
         [](Fixture& f, MasterRequest& r) {
             ::mkfifo((f.dir / "pipe").c_str(), 0644);
             // Added as a fourth source, after the three ordinary ones.
             r.sources.push_back(f.dir / "pipe");
             return f.dir / "pipe";
         },
         {}},
        {"source is a folder", EISDIR,
         [](Fixture& f, MasterRequest& r) {
             // The output folder itself is given as a source.
             r.sources.push_back(f.dir / "out");
             return f.dir / "out";
         },
         {}},
        {"two sources with one name", EEXIST,
         [](Fixture& f, MasterRequest& r) {
             ::mkdir((f.dir / "other").c_str(), 0755);
             WriteFile(f.dir / "other/third.txt", "x");
             // Its name matches third.txt; the later source with the repeated name is the one
             // blamed.
             r.sources.push_back(f.dir / "other/third.txt");
             return f.dir / "other/third.txt";
         },
         {}},
        {"folder of the image missing", ENOENT,
         [](Fixture& f, MasterRequest& r) {
             // No older image can be placed in a folder that does not exist, so olderImage is
             // false.
             r.output = f.dir / "missing/image.iso";
             return r.output;
         },
         {},
         false,
         FailedPart::Image},
        {"image name taken by a folder", EISDIR,
         [](Fixture& f, MasterRequest&) {
             ::mkdir(f.output.c_str(), 0755);
             // The output name is a folder, so no older image file can be put there either.
             return f.output;
         },
         {},
         false,
         FailedPart::Image},
        {"disk full at the start", ENOSPC,
         [](Fixture& f, MasterRequest&) {
             FailImageWritesForTesting(0, ENOSPC);
             return f.output;
         },
         {},
         true,
         FailedPart::Image},
        {"disk full in the data", ENOSPC,
         [](Fixture& f, MasterRequest&) {
             FailImageWritesForTesting(40 << 20, ENOSPC);
             return f.output;
         },
         {},
         true,
         FailedPart::Image},
        {"write error near the end", EIO,
         [](Fixture& f, MasterRequest&) {
             // (64 << 20) + 100000 is 67,208,864, the sizes of the first and second sources added
             // together.
             FailImageWritesForTesting((64 << 20) + 100000, EIO);
             return f.output;
         },
         {},
         true,
         FailedPart::Image},
    };
}

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.label;
}

class Failure : public ::testing::TestWithParam<FailureCase> {
protected:
    // Also resets the write hook when an assertion ends the test early, so the next case does not
    // inherit it.
    void TearDown() override { FailImageWritesForTesting(-1, 0); }
};

TEST_P(Failure, ReportsTheCauseAndLeavesNothingBehind)
{
    const FailureCase& c = GetParam();
    // The run without an older image comes first; each run uses a new Fixture.
    for (bool olderImage : {false, true}) {
        if (olderImage && !c.olderImage)
            continue;
        Fixture f;
        MasterRequest request = f.Request();
        if (olderImage) {
            ASSERT_TRUE(WriteFile(f.output, "older image"));
        }
        // arrange runs after the older image is written, so cases that put a folder at the output
        // run only without one.
        std::string failedPath = c.arrange(f, request);
        MasterResult result = MasterImage(request, [&](std::uint64_t done, std::uint64_t) {
            if (c.during)
                c.during(f, done);
            return ProgressAnswer::Continue;
        });
        // Switched off at once so the checks below and the next run write normally.
        FailImageWritesForTesting(-1, 0);
        EXPECT_EQ(result.outcome, MasterOutcome::Failed) << c.label;
        EXPECT_EQ(result.error, c.error) << c.label << ": " << result.message;
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(result.failedPath, failedPath) << c.label;
        EXPECT_EQ(result.failedPart, c.part) << c.label;
        // With an older image it must be intact; without one, the out folder must hold nothing at
        // all, which is not checked when out is not the image's folder.
        if (olderImage) {
            EXPECT_EQ(ReadFile(f.output), "older image") << c.label;
        } else if (c.olderImage) {
            EXPECT_EQ(Names(f.dir / "out"), std::vector<std::string>{}) << c.label;
        }
        EXPECT_FALSE(HasTemporaryFiles(f.dir / "out")) << c.label;
        EXPECT_FALSE(HasTemporaryFiles(f.dir.path())) << c.label;
        struct stat info;
        // Mastering must never create the missing image folder.
        EXPECT_NE(::stat((f.dir / "missing").c_str(), &info), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Imaging, Failure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// Root writes into folders whatever their mode; an immutable folder stops it.
bool MakeReadOnly(const std::string& folder, bool readOnly)
{
    // Non-root users are stopped by mode 0555. Root sets the immutable flag, which only file
    // systems that support it accept; otherwise this returns false and the test skips.
    if (::geteuid() != 0)
        return ::chmod(folder.c_str(), readOnly ? 0555 : 0755) == 0;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Names and content are read before the folder is made writable again, so TempDir can remove it.
TEST(MasterFailure, ReadOnlyFolderKeepsItsOlderImage)
{
    Fixture f;
    ASSERT_TRUE(WriteFile(f.output, "older image"));
    if (!MakeReadOnly(f.dir / "out", true))
        GTEST_SKIP() << "cannot make a folder read-only here";
    MasterResult result = MasterImage(f.Request());
    auto names = Names(f.dir / "out");
    auto kept = ReadFile(f.output);
    MakeReadOnly(f.dir / "out", false);
    EXPECT_EQ(result.outcome, MasterOutcome::Failed);
    // Which errno comes back depends on whether the mode or the immutable flag stopped the write.
    EXPECT_TRUE(result.error == EACCES || result.error == EPERM || result.error == EROFS) << result.error;
    EXPECT_EQ(result.failedPath, f.output);
    // Only the older image remains, with no temporary file beside it.
    EXPECT_EQ(names, std::vector<std::string>{"image.iso"});
    EXPECT_EQ(kept, "older image");
}

// The first report, at done 0, continues and the next one throws. MasterImage must return Failed
// instead of letting the exception out, and out must stay empty since there was no older image.
TEST(MasterFailure, ThrowingProgressIsReportedNotPropagated)
{
    Fixture f;
    MasterResult result =
        MasterImage(f.Request(), [](std::uint64_t done, std::uint64_t) -> ProgressAnswer {
            if (done > 0)
                throw std::runtime_error("dialog went away");
            return ProgressAnswer::Continue;
        });
    EXPECT_EQ(result.outcome, MasterOutcome::Failed);
    EXPECT_FALSE(HasTemporaryFiles(f.dir / "out"));
    EXPECT_EQ(Names(f.dir / "out"), std::vector<std::string>{});
}

// A link in a shared folder is followed only when its maker could write
// there anyway: this user, root, or the owner of a folder nobody else writes to.
TEST(MasterFailure, ImageIsNotWrittenThroughALinkAnotherUserPlanted)
{
    // Only root can give a link another owner through lchown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user can only be made by root";
    constexpr uid_t kOtherUser = 54321;
    struct LinkCase {
        const char* label;
        uid_t owner;
        bool written; // through the link onto the file it names
    };
    const LinkCase cases[] = {
        {"planted by another user", kOtherUser, false},
        {"made by this user", ::geteuid(), true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        // mkdir's mode is cut by the umask, so chmod sets 01777: writable by all, with the sticky
        // bit.
        ASSERT_EQ(::mkdir((f.dir / "shared").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((f.dir / "shared").c_str(), 01777), 0);
        ASSERT_EQ(::mkdir((f.dir / "victim").c_str(), 0755), 0);
        const std::string victim = f.dir / "victim/important.conf";
        ASSERT_TRUE(WriteFile(victim, "settings of someone else"));
        const std::string link = f.dir / "shared/package.iso";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        // lchown changes the owner of the link itself, not of the file it names.
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        MasterRequest request = f.Request();
        request.output = link;
        const MasterResult result = MasterImage(request);
        // When the link is followed, the image replaces the victim's content.
        if (c.written) {
            EXPECT_EQ(result.outcome, MasterOutcome::Written) << result.message;
            EXPECT_NE(ReadFile(victim), "settings of someone else");
        } else {
            EXPECT_EQ(result.outcome, MasterOutcome::Failed);
            EXPECT_EQ(result.error, EACCES);
            EXPECT_EQ(result.failedPart, FailedPart::ImageLink);
            EXPECT_EQ(result.failedPath, link);
            EXPECT_EQ(ReadFile(victim), "settings of someone else");
        }
        // In both cases the link stays a symbolic link: it is neither replaced nor removed.
        struct stat info {};
        EXPECT_EQ(::lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_FALSE(HasTemporaryFiles(f.dir / "shared"));
        EXPECT_FALSE(HasTemporaryFiles(f.dir / "victim"));
    }
}

} // namespace
