// One call per file inside a job's batch: small files are staged, flushed
// together, then placed. A failure of any call, or the process dying at any
// call, leaves every target absent, as it was, or a whole copy, and the
// batch counts as landed exactly the files that did.
#include "platform/fileop/FileOperationBatch.h"
#include "platform/system/SafeFileWriter.h"
#include "tests/fileop/FourFileScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace fileop_test {
namespace {

struct JobOutcome {
    int accepted = 0;  // calls that returned 0
    int landed = 0;
    int failed = 0;
    int stagedBeforeCommit = 0;
};

// The four files, each named in a call of its own.
class JobScene : public FourFileScene {
public:
    explicit JobScene(Mode mode) : FourFileScene(mode, 60, 70) {}

    JobOutcome Run() const
    {
        JobOutcome outcome;
        FileOperationBatch batch(CurrentFileOperationUi());
        for (const auto& source : sources()) {
            outcome.accepted += Shell(batch, mode() == Mode::Copy ? FO_COPY : FO_MOVE, {source}, out()) == 0;
        }
        outcome.stagedBeforeCommit = batch.staged();
        batch.Commit();
        outcome.landed = batch.landed();
        outcome.failed = batch.failed();
        return outcome;
    }

    // Returns how many landed.
    int ExpectSafe(bool partialsAllowed = false) const
    {
        int landed = 0;
        for (const FileState& state : ExpectEachFileSafe(partialsAllowed))
            landed += state.targetWhole && (mode() == Mode::Copy || !state.sourcePresent);
        return landed;
    }
};

TEST(JobBatch, NoNameBeforeTheBytesAreDurableAndNoSourceGoesBeforeItsName)
{
    for (Mode mode : {Mode::Copy, Mode::MoveAcross, Mode::MoveSame}) {
        SCOPED_TRACE(ModeName(mode));
        JobScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        const JobOutcome outcome = scene.Run();
        EXPECT_EQ(outcome.accepted, 4);
        EXPECT_EQ(outcome.landed, 4);
        EXPECT_EQ(outcome.failed, 0);
        EXPECT_EQ(scene.ExpectSafe(), 4);
        EXPECT_EQ(ui.confirms, 1);
        EXPECT_TRUE(ui.errors.empty());
        if (mode == Mode::MoveSame) {
            // Moves within one file system stay renames: nothing is copied or staged.
            EXPECT_EQ(outcome.stagedBeforeCommit, 0);
            EXPECT_EQ(fs.Count(Op::Open, Role::Temp), 0);
            EXPECT_EQ(fs.Count(Op::SyncFs, Role::TargetDir), 0);
            continue;
        }
        EXPECT_EQ(outcome.stagedBeforeCommit, 4);
        EXPECT_EQ(fs.Count(Op::SyncFs, Role::TargetDir), 1);
        EXPECT_EQ(fs.Count(Op::Fsync, Role::Temp), 0) << "no flush per file";
        EXPECT_EQ(fs.Count(Op::Fsync, Role::TargetDir), 1);
        const long flush = fs.First(Op::SyncFs, Role::TargetDir);
        EXPECT_LT(fs.Last(Op::Close, Role::Temp), flush) << "every copy written before the flush";
        EXPECT_LT(fs.Last(Op::CopyFileRange, Role::Temp), flush);
        EXPECT_LT(flush, fs.First(Op::Rename, Role::Temp)) << "a name before the bytes are durable";
        const long folder = fs.First(Op::Fsync, Role::TargetDir);
        EXPECT_LT(fs.Last(Op::Rename, Role::Temp), folder);
        if (mode == Mode::MoveAcross) {
            EXPECT_LT(folder, fs.First(Op::Unlink, Role::Source)) << "a source gone before its copy's name is durable";
            EXPECT_LT(folder, fs.First(Op::Unlink, Role::Other));
        }
    }
}

TEST(JobBatch, AFailedFlushLandsNothingAndCountsEveryFileAsFailed)
{
    for (SysError err : {SysError::Io, SysError::NoSpace}) {
        for (Mode mode : {Mode::Copy, Mode::MoveAcross}) {
            SCOPED_TRACE(testing::Message() << ModeName(mode) << " " << static_cast<int>(err));
            JobScene scene(mode);
            FaultSystemCalls fs = scene.MakeSystemCalls();
            fs.faults.push_back({Op::SyncFs, Role::Any, 1, err});
            ScriptedUi ui;
            ui.replaceAnswer = true;
            Installed installed(&fs, &ui);

            const JobOutcome outcome = scene.Run();
            EXPECT_EQ(outcome.accepted, 4);
            EXPECT_EQ(outcome.landed, 0);
            EXPECT_EQ(outcome.failed, 4);
            EXPECT_EQ(ui.errors.size(), 1u) << "one report for the batch";
            EXPECT_EQ(fs.Count(Op::Rename, Role::Temp), 0);
            EXPECT_EQ(List(scene.out()), std::vector<std::string>{"b.bin"});
            EXPECT_EQ(scene.ExpectSafe(), 0);
        }
    }
}

TEST(JobBatch, WithoutSyncFsEachStagedFileIsFlushedBeforeAnyName)
{
    for (SysError err : {SysError::Unsupported, SysError::Invalid, SysError::NotPermitted}) {
        SCOPED_TRACE(static_cast<int>(err));
        JobScene scene(Mode::Copy);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        fs.faults.push_back({Op::SyncFs, Role::Any, 0, err});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        EXPECT_EQ(scene.Run().landed, 4);
        EXPECT_EQ(scene.ExpectSafe(), 4);
        EXPECT_EQ(fs.Count(Op::Fsync, Role::Temp), 4);
        EXPECT_LT(fs.Last(Op::Fsync, Role::Temp), fs.First(Op::Rename, Role::Temp));
    }
}

// Fails each call of a clean run in turn.
using SweepParam = std::tuple<Mode, bool>;

class JobBatchEveryCallFails : public testing::TestWithParam<SweepParam> {};

TEST_P(JobBatchEveryCallFails, NothingIsLostAndOnlyWhatLandedCounts)
{
    auto [mode, kernelCopy] = GetParam();
    std::vector<Call> baseline;
    {
        JobScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        ASSERT_EQ(scene.Run().landed, 4);
        baseline = fs.trace;
    }
    std::map<std::pair<Op, Role>, int> occurrence;
    int failures = 0;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        const Call& call = baseline[i];
        int nth = ++occurrence[{call.op, call.role}];
        if (call.result < 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "call " << i << ": " << OpName(call.op) << " on " << RoleName(call.role)
                                        << " #" << nth);
        JobScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls(kernelCopy);
        fs.faults.push_back({call.op, call.role, nth, SysError::Io});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        const JobOutcome outcome = scene.Run();
        EXPECT_EQ(fs.hits.back(), 1);
        const int landed = scene.ExpectSafe();
        EXPECT_EQ(outcome.landed, landed) << "the count is what truly landed";
        EXPECT_EQ(outcome.landed + outcome.failed, outcome.accepted);
        const int notDone = 4 - outcome.landed;
        if (notDone > 0) {
            EXPECT_GE(ui.errors.size(), 1u) << "a file that did not land is reported";
        }
        failures += notDone > 0;
    }
    EXPECT_GT(failures, 5);
}

std::string SweepName(const testing::TestParamInfo<SweepParam>& info)
{
    auto [mode, kernelCopy] = info.param;
    return std::string(ModeName(mode)) + (kernelCopy ? "_KernelCopy" : "_ReadWrite");
}

INSTANTIATE_TEST_SUITE_P(Modes, JobBatchEveryCallFails,
                         testing::Combine(testing::Values(Mode::Copy, Mode::MoveAcross, Mode::MoveSame),
                                          testing::Bool()),
                         SweepName);

// A batch lands at its file limit (1,024, fewer where few files may be open),
// at 256 MiB or once its first file has waited 2 seconds, whichever comes
// first; files over 8 MiB keep a flush of their own and are never staged.
// The names of copies are flushed once, at the end of the job; a move
// flushes them in each batch before it lets a source go.
TEST(JobBatch, CommitsAtItsThresholdsAndLargeFilesLandAtOnce)
{
    const int limit = static_cast<int>(std::clamp<std::size_t>(OpenFileLimit() / 2, 16, 1024));
    using std::chrono::seconds;
    const struct {
        const char* label;
        int files;
        std::uint64_t size;
        seconds clockStep; // 0: the real clock
        bool move;
        int syncs;      // flushes of the file system
        int ownFlushes; // files flushed on their own
    } cases[] = {
        {"UnderAllLimits", limit - 1, 10, seconds(0), false, 1, 0},
        {"ExactlyTheFileLimit", limit, 10, seconds(0), false, 1, 0},
        {"PastTheFileLimit", 2 * limit + 100, 10, seconds(0), false, 3, 0},
        {"PastTheByteLimit", 60, 5u << 20, seconds(0), false, 2, 0},
        // Each look at the clock is a second later: every second file waited 2 s.
        {"PastTheAge", 10, 10, seconds(1), false, 5, 0},
        {"MovedAcrossPastTheAge", 10, 10, seconds(1), true, 5, 0},
        {"LargeFiles", 3, (8u << 20) + 1, seconds(0), false, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder root;
        const std::string in = root.Make("in");
        const std::string out = root.Make("out");
        std::vector<std::string> sources;
        for (int i = 0; i < c.files; ++i) {
            const std::string path = in + "/f" + std::to_string(i);
            // Sparse: the size counts, its blocks cost nothing.
            ASSERT_TRUE(WriteFile(path, Content(7, static_cast<unsigned>(i))));
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
            sources.push_back(path);
        }
        FaultSystemCalls fs(in, out, "f0");
        if (c.move) {
            fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
            fs.faults.push_back({Op::Rename, Role::Other, 0, SysError::CrossDevice});
        }
        fs.fakeClock = c.clockStep.count() > 0;
        fs.clockStep = c.clockStep;
        Installed installed(&fs, nullptr);
        int largeLandedAtOnce = 0;
        {
            FileOperationBatch batch(nullptr);
            for (const auto& source : sources) {
                ASSERT_EQ(Shell(batch, c.move ? FO_MOVE : FO_COPY, {source}, out), 0);
                largeLandedAtOnce += c.size > (8u << 20) && Exists(out + "/" + source.substr(in.size() + 1));
            }
            batch.Commit();
            EXPECT_EQ(batch.landed(), c.files);
            EXPECT_EQ(batch.staged(), 0);
        }
        EXPECT_EQ(largeLandedAtOnce, c.size > (8u << 20) ? c.files : 0);
        EXPECT_EQ(fs.Count(Op::SyncFs, Role::TargetDir), c.syncs);
        EXPECT_EQ(fs.Count(Op::Fsync, Role::TargetDir), c.move ? c.syncs : c.syncs > 0 ? 1 : 0);
        int ownFlushes = 0;
        for (const auto& call : fs.trace) {
            ownFlushes += call.op == Op::Fsync && (call.role == Role::Temp || call.role == Role::Other);
        }
        EXPECT_EQ(ownFlushes, c.ownFlushes);
        if (c.move) {
            EXPECT_TRUE(List(in).empty());
            // Each batch's sources go after its folder's flush, not before.
            std::size_t flushes = 0;
            std::size_t removed = 0;
            for (const auto& call : fs.trace) {
                flushes += call.op == Op::Fsync && call.role == Role::TargetDir;
                if (call.op == Op::Unlink && (call.role == Role::Source || call.role == Role::Other)) {
                    ++removed;
                    EXPECT_GE(flushes * 2, removed) << "a source gone before its copy's name is durable";
                }
            }
            EXPECT_EQ(removed, static_cast<std::size_t>(c.files));
        }
        const auto names = List(out);
        EXPECT_EQ(names.size(), static_cast<std::size_t>(c.files));
        EXPECT_FALSE(HasPartial(names));
        EXPECT_EQ(StatOf(out + "/f" + std::to_string(c.files - 1)).st_size, static_cast<off_t>(c.size));
        EXPECT_EQ(ReadFile(out + "/f0")->substr(0, 7), Content(7, 0));
    }
}

// A second file of a name already staged asks about the first one's copy,
// as it would had each landed in its own call.
TEST(JobBatch, ASecondFileOfTheSameNameMeetsTheFirst)
{
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        TempFolder root;
        const std::string one = root.Make("one");
        const std::string two = root.Make("two");
        const std::string out = root.Make("out");
        WriteFile(one + "/same.txt", "first");
        WriteFile(two + "/same.txt", "second");
        ScriptedUi ui;
        ui.replaceAnswer = replace;
        Installed installed(nullptr, &ui);
        FileOperationBatch batch(&ui);
        EXPECT_EQ(Shell(batch, FO_COPY, {one + "/same.txt"}, out), 0);
        EXPECT_EQ(Shell(batch, FO_COPY, {two + "/same.txt"}, out), replace ? 0 : DE_OPCANCELLED);
        batch.Commit();
        EXPECT_EQ(ui.confirms, 1);
        EXPECT_EQ(batch.landed(), replace ? 2 : 1);
        EXPECT_EQ(ReadFile(out + "/same.txt"), replace ? "second" : "first");
        EXPECT_EQ(List(out), std::vector<std::string>{"same.txt"});
    }
}

// What a killed job left under our temporary names goes at the first call into
// the folder, once per job; names that only look alike are the user's and stay.
TEST(JobBatch, TheJobSweepsItsTargetFolderOnce)
{
    TempFolder root;
    const std::string in = root.Make("in");
    const std::string out = root.Make("out");
    const struct {
        const char* name;
        bool stale;
    } planted[] = {
        {".a.bin.lumora-partial-Q1w2E3", true},
        {".lumora-image-Zx9Cv8", true},
        {".lumora-list-Mn8Bv7", true},
        {"a.bin.lumora-partial-Q1w2E3", false},   // no leading dot
        {".a.bin.lumora-partial-Q1w2E", false},   // one random character short
        {".a.bin.lumora-partial-Q1w2E3.txt", false},
        {".lumora-image-Zx9Cv8.iso", false},
    };
    for (const auto& p : planted) {
        WriteFile(out + "/" + p.name, "left");
        SetOldTimes(out + "/" + p.name);
    }
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(in + "/f" + std::to_string(i));
        WriteFile(sources.back(), Content(100, static_cast<unsigned>(i)));
    }
    FaultSystemCalls fs(in, out, "f0");
    Installed installed(&fs, nullptr);
    {
        FileOperationBatch batch(nullptr);
        for (const auto& source : sources) {
            ASSERT_EQ(Shell(batch, FO_COPY, {source}, out), 0);
        }
    }
    std::vector<std::string> expected;
    for (const auto& p : planted) {
        if (!p.stale) {
            expected.push_back(p.name);
        }
        EXPECT_EQ(Exists(out + "/" + p.name), !p.stale) << p.name;
    }
    for (int i = 0; i < 5; ++i) {
        expected.push_back("f" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(List(out), expected);
    // The folder is opened once and listed once, however many files.
    EXPECT_EQ(fs.Count(Op::Open, Role::TargetDir), 1);
    EXPECT_EQ(fs.Count(Op::List, Role::TargetDir), 1);
}

// Another job's sweep of the same folder, run before every system call of this
// job's batch: not one staged copy is taken, from its creation to its rename,
// and every file lands.
TEST(JobBatch, AnotherJobsSweepAtAnyMomentLeavesTheStagedCopies)
{
    for (Mode mode : {Mode::Copy, Mode::MoveAcross}) {
        SCOPED_TRACE(ModeName(mode));
        JobScene scene(mode);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        const int outFd = ::open(scene.out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(outFd, 0);
        int removed = 0;
        int sweeps = 0;
        bool sweeping = false;  // the sweep's own calls come through here too
        fs.before = [&](const Call&) {
            if (sweeping)
                return;
            sweeping = true;
            removed += RemoveStaleTemporaries(outFd);
            ++sweeps;
            sweeping = false;
        };
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);

        const JobOutcome outcome = scene.Run();
        fs.before = nullptr;
        ::close(outFd);
        EXPECT_GT(sweeps, 20);
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(outcome.stagedBeforeCommit, 4);
        EXPECT_EQ(outcome.landed, 4);
        EXPECT_EQ(outcome.failed, 0);
        EXPECT_EQ(scene.ExpectSafe(), 4);
        EXPECT_TRUE(ui.errors.empty());
    }
}

} // namespace
} // namespace fileop_test
