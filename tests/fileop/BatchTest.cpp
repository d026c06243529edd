// Several small files in one call: staged under temporary names, flushed
// together, then placed. A failure of any call, or the process dying at any
// call, leaves every target absent, as it was, or a whole copy.
#include "tests/fileop/FourFileScene.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

#include <tuple>

namespace fileop_test {
namespace {

// A four-file scene that Shell copies or moves into out() in one call.
class BatchScene : public FourFileScene {
public:
    explicit BatchScene(Mode mode) : FourFileScene(mode, 40, 50) {}

    // Mode::Copy maps to FO_COPY; both move modes map to FO_MOVE.
    int Run() const { return Shell(mode() == Mode::Copy ? FO_COPY : FO_MOVE, sources(), out()); }

    // With rc 0, every file done.
    void ExpectSafe(int rc, bool partialsAllowed = false) const
    {
        // ExpectEachFileSafe checks every file whatever rc is; the checks below run only for rc 0.
        // Tests pass -1 where a failure is expected.
        const auto states = ExpectEachFileSafe(partialsAllowed);
        if (rc != 0)
            return;
        for (std::size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE(names()[i]);
            EXPECT_TRUE(states[i].targetWhole);
            // After success, a source stays only when copying.
            EXPECT_EQ(states[i].sourcePresent, mode() == Mode::Copy);
        }
    }
};

TEST(Batch, FlushesOnceBeforeAnyNameAndTheFolderBeforeASourceGoes)
{
    for (Mode mode : {Mode::Copy, Mode::MoveAcross}) {
        SCOPED_TRACE(ModeName(mode));
        BatchScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        ScriptedUi ui;
        // One file, b.bin, is already in out(), so the replace prompt is answered yes and asked
        // exactly once.
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        ASSERT_EQ(scene.Run(), 0);
        scene.ExpectSafe(0);
        EXPECT_EQ(ui.confirms, 1);

        EXPECT_EQ(fs.Count(Op::SyncFs, Role::TargetDir), 1);
        EXPECT_EQ(fs.Count(Op::Fsync, Role::Temp), 0) << "no flush per file";
        EXPECT_EQ(fs.Count(Op::Fsync, Role::TargetDir), 1);
        // First and Last give positions in the recorded call trace, so comparing them checks the
        // order of calls.
        long flush = fs.First(Op::SyncFs, Role::TargetDir);
        EXPECT_LT(fs.Last(Op::Close, Role::Temp), flush) << "every copy written before the flush";
        EXPECT_LT(fs.Last(Op::Write, Role::Temp), flush);
        EXPECT_LT(fs.Last(Op::CopyFileRange, Role::Temp), flush);
        EXPECT_LT(flush, fs.First(Op::Rename, Role::Temp)) << "a name before the bytes are durable";
        long folder = fs.First(Op::Fsync, Role::TargetDir);
        // Every rename happens before the single fsync of the target folder, and for moves that
        // fsync comes before any source is unlinked.
        EXPECT_LT(fs.Last(Op::Rename, Role::Temp), folder);
        if (mode != Mode::Copy) {
            EXPECT_LT(folder, fs.First(Op::Unlink, Role::Source));
            EXPECT_LT(folder, fs.First(Op::Unlink, Role::Other));
        }
    }
}

TEST(Batch, WithoutSyncFsEachFileIsFlushedBeforeItsName)
{
    for (SysError err : {SysError::Unsupported, SysError::Invalid, SysError::NotPermitted}) {
        SCOPED_TRACE(static_cast<int>(err));
        BatchScene scene(Mode::Copy);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        // When syncfs fails with any of these three errors, the run still succeeds by falling back
        // to one fsync per staged file, 4 here, all before the first rename.
        fs.faults.push_back({Op::SyncFs, Role::Any, 0, err});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        ASSERT_EQ(scene.Run(), 0);
        scene.ExpectSafe(0);
        EXPECT_EQ(fs.Count(Op::Fsync, Role::Temp), 4);
        EXPECT_LT(fs.Last(Op::Fsync, Role::Temp), fs.First(Op::Rename, Role::Temp));
    }
}

TEST(Batch, FailedFlushPlacesNothing)
{
    for (Mode mode : {Mode::Copy, Mode::MoveAcross}) {
        SCOPED_TRACE(ModeName(mode));
        BatchScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        fs.faults.push_back({Op::SyncFs, Role::Any, 1, SysError::Io});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        // A failed flush ends the run with ERRORONDEST after one reported error. Nothing is
        // renamed, so out() holds only the b.bin that was there before.
        EXPECT_EQ(scene.Run(), ERRORONDEST);
        EXPECT_EQ(ui.errors.size(), 1u);
        EXPECT_EQ(fs.Count(Op::Rename, Role::Temp), 0);
        EXPECT_EQ(List(scene.out()), std::vector<std::string>{"b.bin"});
        scene.ExpectSafe(-1);
    }
}

TEST(Batch, FilesBeforeAFailureLandDurably)
{
    BatchScene scene(Mode::Copy);
    FaultSystemCalls fs = scene.MakeSystemCalls();
    // "c.bin" (the second file the fakes do not name) cannot be read: the two
    // before it are placed, the last is not begun.
    fs.faults.push_back({Op::Open, Role::Other, 2, SysError::AccessDenied});
    ScriptedUi ui;
    ui.replaceAnswer = true;
    Installed installed(&fs, &ui);

    EXPECT_EQ(scene.Run(), DE_ACCESSDENIEDSRC);
    EXPECT_EQ(ReadFile(scene.out() + "/a.bin"), scene.contents()[0]);
    EXPECT_EQ(ReadFile(scene.out() + "/b.bin"), scene.contents()[1]);
    EXPECT_EQ(List(scene.out()), (std::vector<std::string>{"a.bin", "b.bin"}));
    // The two files placed before the failure went through one syncfs and one folder fsync.
    EXPECT_EQ(fs.Count(Op::SyncFs, Role::TargetDir), 1);
    EXPECT_EQ(fs.Count(Op::Fsync, Role::TargetDir), 1);
    scene.ExpectSafe(-1);
}

// Fails each call of a clean batched run in turn.
using SweepParam = std::tuple<Mode, bool>;

class BatchEveryCallFails : public testing::TestWithParam<SweepParam> {};

// A clean baseline run records its trace. Then each call that succeeded in it is failed with Io in
// a fresh run, one call at a time.
TEST_P(BatchEveryCallFails, NothingIsLost)
{
    auto [mode, kernelCopy] = GetParam();
    std::vector<Call> baseline;
    {
        BatchScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        ASSERT_EQ(scene.Run(), 0);
        baseline = fs.trace;
    }
    std::map<std::pair<Op, Role>, int> occurrence;
    int failures = 0;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        const Call& call = baseline[i];
        // nth counts occurrences of this op and role in the trace, e.g. the third Write on Temp
        // gives 3. The count is taken before the skip, so it keeps the baseline numbering.
        int nth = ++occurrence[{call.op, call.role}];
        // Calls that already fail in a clean run are skipped.
        if (call.result < 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "call " << i << ": " << OpName(call.op) << " on " << RoleName(call.role)
                                        << " #" << nth);
        BatchScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
        fs.faults.push_back({call.op, call.role, nth, SysError::Io});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        int rc = scene.Run();
        // The fault must fire exactly once, which shows that the rerun reached the same call.
        EXPECT_EQ(fs.hits.back(), 1);
        scene.ExpectSafe(rc);
        if (rc != 0) {
            EXPECT_EQ(ui.errors.size(), 1u) << "a failure is reported once";
        }
        failures += rc != 0;
    }
    // Counts runs that returned an error, so the sweep must have produced real failures and not
    // only faults that were absorbed.
    EXPECT_GT(failures, 5);
}

std::string SweepName(const testing::TestParamInfo<SweepParam>& info)
{
    auto [mode, kernelCopy] = info.param;
    return std::string(ModeName(mode)) + (kernelCopy ? "_KernelCopy" : "_ReadWrite");
}

// 3 modes × 2 copy ways give six instances, each named by SweepName.
INSTANTIATE_TEST_SUITE_P(Modes, BatchEveryCallFails,
                         testing::Combine(testing::Values(Mode::Copy, Mode::MoveAcross, Mode::MoveSame),
                                          testing::Bool()),
                         SweepName);

TEST(Batch, ManyFilesEachWhole)
{
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
    std::vector<std::string> sources;
    // File i holds i × 97 bytes seeded by i, from the empty f0 up to 29003 bytes.
    for (int i = 0; i < 300; ++i) {
        std::string path = in + "/f" + std::to_string(i);
        ASSERT_TRUE(WriteFile(path, Content(static_cast<std::size_t>(i * 97), static_cast<unsigned>(i))));
        sources.push_back(path);
    }
    ASSERT_EQ(Shell(FO_COPY, sources, out), 0);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ReadFile(out + "/f" + std::to_string(i)),
                  Content(static_cast<std::size_t>(i * 97), static_cast<unsigned>(i)));
    }
    // No staged name is left, and exactly 300 entries exist.
    EXPECT_FALSE(HasPartial(List(out)));
    EXPECT_EQ(List(out).size(), 300u);
}

// Each staged file holds a descriptor for its lock: a process allowed few open
// files lands its batch sooner rather than fail a file for want of one.
TEST(Batch, FewOpenFilesAllowedStillLandsEveryFile)
{
    TempFolder root;
    const std::string in = root.Make("in");
    const std::string out = root.Make("out");
    std::vector<std::string> sources;
    for (int i = 0; i < 200; ++i) {
        sources.push_back(in + "/f" + std::to_string(i));
        ASSERT_TRUE(WriteFile(sources.back(), Content(static_cast<std::size_t>(50 + i), static_cast<unsigned>(i))));
    }
    // Buffered stdio output is flushed first so the forked child does not print it a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child lowers RLIMIT_NOFILE to 64, below the 200 files, and leaves with _exit so no test
    // teardown runs in it. Exit code 90 means the limit could not be set; 1 means Shell failed.
    if (pid == 0) {
        const struct rlimit few = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) {
            ::_exit(90);
        }
        ::_exit(Shell(FO_COPY, sources, out) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int missing = 0;
    for (int i = 0; i < 200; ++i) {
        // Counts files whose content differs from the 50 + i bytes seeded by i.
        missing += ReadFile(out + "/f" + std::to_string(i)) != Content(static_cast<std::size_t>(50 + i), static_cast<unsigned>(i));
    }
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(HasPartial(List(out)));
}

} // namespace
} // namespace fileop_test
