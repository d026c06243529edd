// Failures and cancels at every step of a copy (or of a move that must copy):
// the source stays whole, no partial file is left, an existing target that
// the user agreed to replace survives until the final rename.
#include "tests/fileop/FileOpTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

namespace fileop_test {
namespace {

// Tests that copying or moving one 300 KiB file under injected system-call failures or user
// cancels keeps the source whole, leaves no partial file, and leaves the output folder as it was.
// The exception is a move whose copy has already landed: there both files stay whole. AllParams
// expands the FaultRow table into cases by mode and target state. For each case a Scene builds
// real folders, its FaultSystemCalls receives the row's faults, and Installed swaps those calls
// and a ScriptedUi in for the shell call, after which the test checks fault hits, prompts, errors
// and progress. A second sweep records the trace of a clean run, then fails each successful call
// in turn with an I/O error and requires ExpectSafe to hold whatever the return code.
constexpr std::size_t kSize = 300 * 1024;
constexpr std::size_t kTransfer = 64 * 1024;
// Rounds the division up, so a file that is not a whole number of transfers still counts its last
// short chunk: (307200 + 65535) / 65536 = 5 chunks.
constexpr int kChunks = static_cast<int>((kSize + kTransfer - 1) / kTransfer);
// Stands for "the last update" and is turned into kChunks in the test, so CancelLastUpdate cancels
// on update 5.
constexpr int kLastUpdate = -1;

// In MoveAcross, every rename of the source fails with a cross-device error, which makes the move
// copy. MoveSame leaves renames alone and appears only in the sweep.
enum class Mode { Copy, MoveAcross, MoveSame };
enum class Target { Absent, Replaced };
// Untouched means the output folder must match its listing from before the run. BothWhole means
// the target already holds the new bytes while the source is still in place.
enum class After { Untouched, BothWhole };

// Gives the mode part of test names; the "?" return is reached only by a value outside the enum.
const char* ModeName(Mode mode)
{
    switch (mode) {
    case Mode::Copy:
        return "Copy";
    case Mode::MoveAcross:
        return "MoveAcross";
    case Mode::MoveSame:
        return "MoveSame";
    }
    return "?";
}

// nth 0 with Role::Any fails every copy_file_range call, whatever file it aims at, with a
// cross-device error. Rows that target Read or Write add it so that the read/write loop runs.
const Fault kNoKernelCopy{Op::CopyFileRange, Role::Any, 0, SysError::CrossDevice};
// Where the system copies within itself (copy_file_range), a copy makes more
// than one such call; elsewhere the first one finds it missing.
#ifdef _WIN32
constexpr bool kKernelCopies = false;
#else
// Rows marked kernelCopiesOnly are dropped from the table where this is false.
constexpr bool kKernelCopies = true;
#endif

// A cancelAt of 0 means no cancel. A moveOnly row is skipped for Copy, and after picks which final
// state the test checks.
struct FaultRow {
    const char* name;
    std::vector<Fault> faults;
    int cancelAt = 0;  // the UpdateProgress call that cancels; kLastUpdate = the last one
    bool moveOnly = false;
    After after = After::Untouched;
    bool kernelCopiesOnly = false;
};

// A fault's nth counts calls of its op on its role, so KernelCopyNoSpaceThird fails the third
// copy_file_range into the temporary file. With transfers capped at 64 KiB, KernelCopyQuotaLast's
// nth of kChunks (5) hits the call that would copy the last chunk. Rows with no faults and a
// cancelAt value test cancelling.
const FaultRow kRows[] = {
    {"OpenSourceDenied", {{Op::Open, Role::Source, 1, SysError::AccessDenied}}},
    {"OpenSourceIo", {{Op::Open, Role::Source, 1, SysError::Io}}},
    {"StatOpenedSourceIo", {{Op::Fstat, Role::Source, 1, SysError::Io}}},
    {"StatSourceAfterCopyIo", {{Op::Fstat, Role::Source, 2, SysError::Io}}},
    {"CreateTempNoSpace", {{Op::Open, Role::Temp, 1, SysError::NoSpace}}},
    {"CreateTempReadOnlyDisk", {{Op::Open, Role::Temp, 1, SysError::ReadOnly}}},
    {"KernelCopyIoFirst", {{Op::CopyFileRange, Role::Temp, 1, SysError::Io}}},
    {"KernelCopyNoSpaceThird",
     {{Op::CopyFileRange, Role::Temp, 3, SysError::NoSpace}},
     0,
     false,
     After::Untouched,
     true},
    {"KernelCopyQuotaLast",
     {{Op::CopyFileRange, Role::Temp, kChunks, SysError::QuotaExceeded}},
     0,
     false,
     After::Untouched,
     true},
    {"ReadIoFirst", {kNoKernelCopy, {Op::Read, Role::Source, 1, SysError::Io}}},
    {"ReadIoThird", {kNoKernelCopy, {Op::Read, Role::Source, 3, SysError::Io}}},
    {"WriteNoSpaceFirst", {kNoKernelCopy, {Op::Write, Role::Temp, 1, SysError::NoSpace}}},
    {"WriteNoSpaceFourth", {kNoKernelCopy, {Op::Write, Role::Temp, 4, SysError::NoSpace}}},
    {"WriteIoSecond", {kNoKernelCopy, {Op::Write, Role::Temp, 2, SysError::Io}}},
    {"ChmodIo", {{Op::Fchmod, Role::Temp, 1, SysError::Io}}},
    {"SetTimesIo", {{Op::Futimens, Role::Temp, 1, SysError::Io}}},
    {"FlushTempIo", {{Op::Fsync, Role::Temp, 1, SysError::Io}}},
    {"FlushTempNoSpace", {{Op::Fsync, Role::Temp, 1, SysError::NoSpace}}},
    {"CloseTempIo", {{Op::Close, Role::Temp, 1, SysError::Io}}},
    {"PlaceTempIo", {{Op::Rename, Role::Temp, 1, SysError::Io}}},
    {"PlaceTempNoSpace", {{Op::Rename, Role::Temp, 1, SysError::NoSpace}}},
    {"CancelFirstUpdate", {}, 1},
    {"CancelThirdUpdate", {}, 3},
    {"CancelLastUpdate", {}, kLastUpdate},
    {"CancelReadWriteSecondUpdate", {kNoKernelCopy}, 2},
    // The copy has landed; the move cannot finish, so both files stay.
    {"FlushFolderIo", {{Op::Fsync, Role::TargetDir, 1, SysError::Io}}, 0, true, After::BothWhole},
    {"RemoveSourceDenied", {{Op::Unlink, Role::Source, 1, SysError::AccessDenied}}, 0, true, After::BothWhole},
    {"RemoveSourceIo", {{Op::Unlink, Role::Source, 1, SysError::Io}}, 0, true, After::BothWhole},
};

using Param = std::tuple<std::size_t, Mode, Target>;

// Builds row × {Copy, MoveAcross} × {Absent, Replaced}, skipping moveOnly rows for Copy and
// kernel-only rows where the system does not copy in the kernel. A moveOnly row therefore yields 2
// cases instead of 4. MoveSame is not part of this table.
std::vector<Param> AllParams()
{
    std::vector<Param> params;
    for (std::size_t row = 0; row < std::size(kRows); ++row) {
        for (Mode mode : {Mode::Copy, Mode::MoveAcross}) {
            if ((kRows[row].moveOnly && mode == Mode::Copy) || (kRows[row].kernelCopiesOnly && !kKernelCopies)) {
                continue;
            }
            for (Target target : {Target::Absent, Target::Replaced}) {
                params.emplace_back(row, mode, target);
            }
        }
    }
    return params;
}

// For example, row ChmodIo run as MoveAcross over an existing target is named
// "ChmodIo_MoveAcross_Replacing".
std::string ParamName(const testing::TestParamInfo<Param>& info)
{
    auto [row, mode, target] = info.param;
    return std::string(kRows[row].name) + "_" + ModeName(mode) + (target == Target::Replaced ? "_Replacing" : "");
}

// A source with known bytes and times, and perhaps an older file of the same name in the output folder.
class Scene {
public:
    // Members initialise in declaration order, so root_ exists before in_ and out_ are made inside
    // it. The source gets mode 0640 and old times before sourceLook_ is taken, so a later change
    // to its time or identity shows. outBefore_ is listed after the old target is written, so that
    // target is part of the expected listing.
    Scene(Mode mode, Target target)
        : mode_(mode), in_(root_.Make("in")), out_(root_.Make("out")), source_(in_ + "/data.bin"),
          target_(out_ + "/data.bin"), content_(Content(kSize, 1))
    {
        WriteFile(source_, content_, 0640);
        SetOldTimes(source_);
        sourceLook_ = LookOf(source_);
        if (target == Target::Replaced) {
            old_ = Content(5000, 2);
            WriteFile(target_, *old_);
        }
        outBefore_ = List(out_);
    }

    // The MoveAcross rename fault goes in first. The test notes the fault count after this call,
    // so its hits check covers only the row's own faults.
    FaultSystemCalls MakeSystemCalls() const
    {
        FaultSystemCalls fs(in_, out_, "data.bin");
        fs.maxTransfer = kTransfer;
        fs.fakeClock = true;  // every copy counts as slow: progress from the first chunk on
        if (mode_ == Mode::MoveAcross) {
            fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
        }
        return fs;
    }

    // MoveAcross and MoveSame both run FO_MOVE and differ only in the rename fault set up by
    // MakeSystemCalls.
    int Run(BOOL* aborted = nullptr) const
    {
        return fileop_test::Shell(mode_ == Mode::Copy ? FO_COPY : FO_MOVE, {source_}, out_, aborted);
    }

    // Besides the bytes, compares the modification time and the file index, so a source that was
    // rewritten or re-created in place fails even when its content matches.
    void ExpectSourceWhole() const
    {
        EXPECT_EQ(ReadFile(source_), content_) << "source changed";
        const FileStatus st = LookOf(source_);
        EXPECT_EQ(st.modified, sourceLook_.modified);
        EXPECT_EQ(st.index, sourceLook_.index);
    }
    void ExpectNoPartial() const
    {
        EXPECT_FALSE(HasPartial(List(out_))) << "partial file left in the output folder";
        EXPECT_FALSE(HasPartial(List(in_))) << "partial file left in the source folder";
    }
    // With no old target, the target name must not exist; with one, its bytes must equal the old
    // content.
    void ExpectOutputAsBefore() const
    {
        EXPECT_EQ(List(out_), outBefore_);
        if (old_) {
            EXPECT_EQ(ReadFile(target_), *old_) << "existing target damaged";
        } else {
            EXPECT_FALSE(Exists(target_));
        }
    }
    // Whatever happened, nothing was lost: the properties every outcome must have.
    void ExpectSafe(int rc) const
    {
        ExpectNoPartial();
        auto target = ReadFile(target_);
        // On success the target holds the new bytes; a copy keeps the source, and a move must have
        // removed it.
        if (rc == 0) {
            EXPECT_EQ(target, content_);
            if (mode_ == Mode::Copy) {
                ExpectSourceWhole();
            } else {
                EXPECT_FALSE(Exists(source_));
            }
            return;
        }
        // On failure the source must be whole, and the target must either be as before or, for a
        // move only, be a whole new copy, as when removing the source fails after the copy landed.
        ExpectSourceWhole();
        // Compares optionals, so "absent before" matches only a target that still cannot be read.
        bool targetOld = old_ ? target == old_ : !target.has_value();
        bool targetNew = mode_ != Mode::Copy && target == content_;
        EXPECT_TRUE(targetOld || targetNew) << "target neither as before nor a whole copy";
    }

    const std::string& target() const { return target_; }
    const std::string& content() const { return content_; }
    bool hasOld() const { return old_.has_value(); }

private:
    Mode mode_;
    TempFolder root_;
    std::string in_;
    std::string out_;
    std::string source_;
    std::string target_;
    std::string content_;
    std::optional<std::string> old_;
    FileStatus sourceLook_;
    std::vector<std::string> outBefore_;
};

class FaultTable : public testing::TestWithParam<Param> {};

TEST_P(FaultTable, FailsWithoutLosingAByte)
{
    auto [rowIndex, mode, target] = GetParam();
    const FaultRow& row = kRows[rowIndex];
    Scene scene(mode, target);
    FaultSystemCalls fs = scene.MakeSystemCalls();
    // Marks where the row's faults start; hits for the MoveAcross rename fault in front of them
    // are not checked.
    const std::size_t first = fs.faults.size();
    fs.faults.insert(fs.faults.end(), row.faults.begin(), row.faults.end());
    ScriptedUi ui;
    // Agrees to replace, so a Replaced target must prompt exactly once and the operation goes on
    // past the prompt.
    ui.replaceAnswer = true;
    // Turns kLastUpdate into kChunks, so the last-update row cancels on update 5.
    ui.cancelAtUpdate = row.cancelAt == kLastUpdate ? kChunks : row.cancelAt;
    Installed installed(&fs, &ui);

    BOOL aborted = FALSE;
    int rc = scene.Run(&aborted);

    // Every row must make the operation fail, either through its fault or through its cancel.
    EXPECT_NE(rc, 0);
    // Each of the row's faults must have failed at least one call; otherwise the row tested
    // nothing.
    for (std::size_t i = first; i < fs.faults.size(); ++i) {
        EXPECT_GE(fs.hits[i], 1) << "fault " << OpName(fs.faults[i].op) << " on " << RoleName(fs.faults[i].role)
                                 << " never happened";
    }
    EXPECT_EQ(ui.confirms, target == Target::Replaced ? 1 : 0);
    scene.ExpectSourceWhole();
    scene.ExpectNoPartial();
    // BothWhole rows must report that the source was not removed, and the target must already hold
    // the whole new content.
    if (row.after == After::BothWhole) {
        EXPECT_EQ(rc, DE_SOURCENOTREMOVED);
        EXPECT_EQ(ReadFile(scene.target()), scene.content());
    } else {
        scene.ExpectOutputAsBefore();
    }
    // The UpdateProgress call that cancels is also recorded, so the update count equals the cancel
    // point and no later update happens. A cancel is not reported as an error.
    if (row.cancelAt != 0) {
        EXPECT_EQ(rc, DE_OPCANCELLED);
        EXPECT_EQ(aborted, TRUE);
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(ui.updates.size(), static_cast<std::size_t>(ui.cancelAtUpdate));
    } else {
        EXPECT_EQ(aborted, FALSE);
        // A fault that is not a cancel leaves aborted FALSE and yields exactly one error report.
        EXPECT_EQ(ui.errors.size(), 1u) << "the shell reports each failure once";
    }
    // Every BeginProgress must be matched by an EndProgress, on failure as well as on cancel.
    EXPECT_EQ(ui.begins, ui.ends);
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultTable, testing::ValuesIn(AllParams()), ParamName);

// Fails each call of a clean run in turn, whatever it is, and checks that
// nothing is lost: a step the table above forgot cannot slip through.
using SweepParam = std::tuple<Mode, Target, bool>;

class EveryCallFails : public testing::TestWithParam<SweepParam> {};

TEST_P(EveryCallFails, NothingIsLost)
{
    auto [mode, target, kernelCopy] = GetParam();
    // The clean run sits in its own scope, so its folders are removed and its calls uninstalled
    // before the sweep starts.
    std::vector<Call> baseline;
    {
        Scene scene(mode, target);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        if (!kernelCopy) {
            fs.faults.push_back(kNoKernelCopy);
        }
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        // ASSERT stops the test here, since a sweep over a failing baseline would prove nothing.
        ASSERT_EQ(scene.Run(), 0);
        scene.ExpectSafe(0);
        baseline = fs.trace;
    }
    // Requires more than 5 calls, so the sweep covers a real run.
    ASSERT_GT(baseline.size(), 5u);
    std::map<std::pair<Op, Role>, int> occurrence;
    int failures = 0;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        const Call& call = baseline[i];
        // Counts calls per (op, role) up to and including this one, the same way FaultSystemCalls
        // counts them. For example, the third Write on Temp is failed with nth 3.
        int nth = ++occurrence[{call.op, call.role}];
        if (call.result < 0) {
            // This also skips the calls failed on purpose in the baseline: the kernel-copy fault
            // and the MoveAcross rename fault.
            continue;  // failed in the clean run already (a file that was not there)
        }
        SCOPED_TRACE(testing::Message() << "call " << i << ": " << OpName(call.op) << " on " << RoleName(call.role)
                                        << " #" << nth);
        Scene scene(mode, target);
        FaultSystemCalls fs = scene.MakeSystemCalls();
        if (!kernelCopy) {
            fs.faults.push_back(kNoKernelCopy);
        }
        fs.faults.push_back({call.op, call.role, nth, SysError::Io});
        ScriptedUi ui;
        ui.replaceAnswer = true;
        Installed installed(&fs, &ui);
        int rc = scene.Run();
        // The injected fault is the last one added, and it must fire exactly once, proving that
        // the run reached the same call as the baseline.
        EXPECT_EQ(fs.hits.back(), 1);
        scene.ExpectSafe(rc);
        // Some injected failures may be recovered from and still end with 0, and ExpectSafe allows
        // that. Counting failures ensures the sweep did make runs fail.
        failures += rc != 0;
    }
    EXPECT_GT(failures, 3);
}

// For example, a MoveSame run over an existing target with the read/write loop is named
// "MoveSame_Replacing_ReadWrite".
std::string SweepName(const testing::TestParamInfo<SweepParam>& info)
{
    auto [mode, target, kernelCopy] = info.param;
    return std::string(ModeName(mode)) + (target == Target::Replaced ? "_Replacing" : "") +
           (kernelCopy ? "_KernelCopy" : "_ReadWrite");
}

// 3 modes × 2 target states × kernel copy on/off gives 12 sweeps.
INSTANTIATE_TEST_SUITE_P(Modes, EveryCallFails,
                         testing::Combine(testing::Values(Mode::Copy, Mode::MoveAcross, Mode::MoveSame),
                                          testing::Values(Target::Absent, Target::Replaced), testing::Bool()),
                         SweepName);

} // namespace
} // namespace fileop_test
