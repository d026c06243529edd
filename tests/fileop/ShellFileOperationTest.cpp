/*
 * Tests copying and moving single files through SHFileOperationA, wrapped by Shell. Each test
 * checks the bytes, mode and times, which on-disk steps happen and in what order, and how the code
 * handles name conflicts, identical files, bad requests, sources that change, long paths and
 * progress. A test writes its sources under a fresh "in" folder. It may install a FaultSystemCalls
 * recorder, which can inject errors, cap transfer sizes, run a hook before each call and fake the
 * clock, and a ScriptedUi that answers questions. It then calls Shell and inspects the return
 * code, the folders and the recorded trace. Trace entries are kept in call order, so comparing the
 * indexes that First and Last return checks the order of steps.
 */
#include "tests/fileop/FileOpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace fileop_test {
namespace {

// Gives every test its own TempFolder with "in" and "out" inside it. Members are initialized in
// declaration order, so root must stay declared before in and out, which are built from it.
class FileOp : public testing::Test {
protected:
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");

    // The explicit chmod follows the write so the file ends with exactly the requested mode,
    // whatever mask applied when it was created. The times are set last, after every other change
    // to the file, so tests can compare them exactly with the copy's.
    std::string Source(const std::string& data, const std::string& name = "a.bin", mode_t mode = 0644)
    {
        std::string path = in + "/" + name;
        EXPECT_TRUE(WriteFile(path, data, mode));
        ::chmod(path.c_str(), mode);
        SetOldTimes(path);
        return path;
    }
};

TEST_F(FileOp, CopyKeepsContentModeAndTimes)
{
    // 3 MiB plus 17 bytes is not a whole number of MiB, so a copy that only moved whole MiB blocks
    // would come up short.
    std::string data = Content(3 * 1024 * 1024 + 17, 3);
    std::string src = Source(data, "a.bin", 0640);
    struct stat before = StatOf(src);

    // The folder is given with a trailing slash, and the copy must still land as out/a.bin.
    ASSERT_EQ(Shell(FO_COPY, {src}, out + "/"), 0);

    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
    EXPECT_EQ(ReadFile(src), data);
    struct stat copy = StatOf(out + "/a.bin");
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A new inode shows a real copy rather than a hard link or a rename of the source.
    EXPECT_NE(copy.st_ino, before.st_ino);
    // Only a.bin in the folder means no temporary file was left behind.
    EXPECT_EQ(List(out), std::vector<std::string>{"a.bin"});
}

TEST_F(FileOp, CopiesEmptyAndReadOnlyFiles)
{
    std::string empty = Source("", "empty", 0600);
    // A 0444 source can be read but not written. The copy must keep that mode and must not need
    // write access to the source.
    std::string readOnly = Source(Content(70000, 4), "ro", 0444);

    ASSERT_EQ(Shell(FO_COPY, {empty, readOnly}, out), 0);

    EXPECT_EQ(ReadFile(out + "/empty"), "");
    EXPECT_EQ(ReadFile(out + "/ro"), Content(70000, 4));
    EXPECT_EQ(StatOf(out + "/ro").st_mode & 0777, 0444u);
    EXPECT_EQ(StatOf(out + "/empty").st_mode & 0777, 0600u);
}

TEST_F(FileOp, CopyWritesTempFlushesThenRenamesWithoutTouchingSource)
{
    // maxTransfer caps each transfer at 50000 bytes, so 200000 / 50000 = 4 copy_file_range calls
    // reach the temp file.
    std::string src = Source(Content(200000, 5));
    FaultSystemCalls fs(in, out, "a.bin");
    fs.maxTransfer = 50000;
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(FO_COPY, {src}, out), 0);

    // An index into fs.trace. The assertion makes sure at least one kernel copy was recorded
    // before any ordering is compared.
    long lastData = fs.Last(Op::CopyFileRange, Role::Temp);
    ASSERT_GE(lastData, 0);
    EXPECT_EQ(fs.Count(Op::CopyFileRange, Role::Temp), 4);
    EXPECT_EQ(fs.Count(Op::Writeback, Role::Temp), 3) << "writeback starts behind each chunk but the last";
    EXPECT_LT(fs.Last(Op::Writeback, Role::Temp), lastData);
    long flush = fs.First(Op::Fsync, Role::Temp);
    long close = fs.First(Op::Close, Role::Temp);
    long place = fs.First(Op::Rename, Role::Temp);
    // The times are set after the last data, because a later write would change the modification
    // time again, and before the fsync, so they are flushed together with the data.
    EXPECT_LT(lastData, fs.First(Op::Futimens, Role::Temp));
    EXPECT_LT(fs.First(Op::Futimens, Role::Temp), flush);
    EXPECT_LT(flush, close);
    // The temp is flushed and closed before it is renamed to its final name, so the name never
    // shows a file whose data is still unwritten.
    EXPECT_LT(close, place);
    // The placing rename must refuse to replace, so a file created at the target in the meantime
    // is never overwritten.
    EXPECT_EQ(fs.trace[static_cast<std::size_t>(place)].mode, RenameMode::NoReplace);
    // None of these calls may touch the source during a copy.
    for (Op op : {Op::Rename, Op::Unlink, Op::Write, Op::Link, Op::Fchmod, Op::Futimens}) {
        EXPECT_EQ(fs.Count(op, Role::Source), 0) << OpName(op);
    }
    EXPECT_EQ(ReadFile(out + "/a.bin"), Content(200000, 5));
}

TEST_F(FileOp, MoveOnOneFileSystemRenames)
{
    std::string data = Content(100000, 6);
    std::string src = Source(data);
    // The inode is kept to show that the same file now sits under the new name.
    ino_t inode = StatOf(src).st_ino;
    FaultSystemCalls fs(in, out, "a.bin");
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(FO_MOVE, {src}, out), 0);

    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
    EXPECT_EQ(StatOf(out + "/a.bin").st_ino, inode);
    EXPECT_EQ(fs.Count(Op::Rename, Role::Source), 1);
    // No temp is opened: on one file system a move is a single rename.
    EXPECT_EQ(fs.Count(Op::Open, Role::Temp), 0);
}

TEST_F(FileOp, MoveAcrossFileSystemsCopiesFlushesPlacesThenRemovesSource)
{
    std::string data = Content(500000, 7);
    std::string src = Source(data, "a.bin", 0604);
    struct stat before = StatOf(src);
    FaultSystemCalls fs(in, out, "a.bin");
    // The first rename of the source fails with a cross-device error, which forces the copy path.
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    // 500000 bytes at 100000 per call makes five data chunks.
    fs.maxTransfer = 100000;
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(FO_MOVE, {src}, out), 0);

    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
    struct stat moved = StatOf(out + "/a.bin");
    EXPECT_EQ(moved.st_mode & 0777, 0604u);
    EXPECT_EQ(moved.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(moved.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(HasPartial(List(out)));

    long lastData = fs.Last(Op::CopyFileRange, Role::Temp);
    long flushFile = fs.First(Op::Fsync, Role::Temp);
    long place = fs.First(Op::Rename, Role::Temp);
    long flushFolder = fs.First(Op::Fsync, Role::TargetDir);
    long remove = fs.First(Op::Unlink, Role::Source);
    ASSERT_GE(lastData, 0);
    // The plain rename is tried first, and copying starts only after it fails.
    EXPECT_LT(fs.First(Op::Rename, Role::Source), fs.First(Op::Open, Role::Temp));
    EXPECT_LT(lastData, flushFile);
    EXPECT_LT(flushFile, place);
    // The target folder is flushed after the new name is placed, and the source is unlinked only
    // after that flush. This way the source disappears only once the new entry is durable.
    EXPECT_LT(place, flushFolder);
    EXPECT_LT(flushFolder, remove);
    EXPECT_EQ(fs.Count(Op::Unlink, Role::Source), 1);
}

TEST_F(FileOp, MoveBetweenRealFileSystems)
{
    struct stat shm {};
    // /dev/shm serves as a second file system only when it exists and has a different st_dev from
    // the temp root. Otherwise the test is skipped.
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == StatOf(root.path()).st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    TempFolder other("/dev/shm");
    std::string data = Content(1 << 20, 8);
    std::string src = Source(data);

    ASSERT_EQ(Shell(FO_MOVE, {src}, other.path()), 0);
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(other / "a.bin"), data);

    // Moving the file back checks the other direction across real devices and leaves the second
    // folder empty.
    ASSERT_EQ(Shell(FO_MOVE, {other / "a.bin"}, in), 0);
    EXPECT_EQ(ReadFile(src), data);
    EXPECT_EQ(List(other.path()), std::vector<std::string>{});
}

TEST_F(FileOp, KernelCopyUnavailableFallsBackToReadWrite)
{
    std::string data = Content(3000000, 9);
    std::string src = Source(data);
    // Each of these four errors from copy_file_range must lead to the read/write fallback rather
    // than to a failure.
    for (SysError err : {SysError::CrossDevice, SysError::Unsupported, SysError::NotPermitted, SysError::Invalid}) {
        SCOPED_TRACE(static_cast<int>(err));
        FaultSystemCalls fs(in, out, "a.bin");
        fs.faults.push_back({Op::CopyFileRange, Role::Any, 0, err});
        fs.maxTransfer = 300000;  // short reads and writes too
        Installed installed(&fs, nullptr);

        ASSERT_EQ(Shell(FO_COPY, {src}, out), 0);
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);
        // Only one kernel-copy attempt is made on the temp. After it fails, the fallback is used
        // for the rest of the file.
        EXPECT_EQ(fs.Count(Op::CopyFileRange, Role::Temp), 1);
        // 3000000 bytes at most 300000 per call needs at least 3000000 / 300000 = 10 writes, and
        // more if reads come back short.
        EXPECT_GE(fs.Count(Op::Write, Role::Temp), 10);
        // The copy is removed so the next pass does not find an existing target and stop to ask
        // about replacing it.
        ASSERT_EQ(::unlink((out + "/a.bin").c_str()), 0);
    }
}

TEST_F(FileOp, UnsupportedMetadataDoesNotStopACopy)
{
    std::string src = Source(Content(1000, 10));
    FaultSystemCalls fs(in, out, "a.bin");
    // Setting the mode and the times on the temp both fail as not permitted. The copy must still
    // succeed with the right bytes.
    fs.faults.push_back({Op::Fchmod, Role::Temp, 1, SysError::NotPermitted});
    fs.faults.push_back({Op::Futimens, Role::Temp, 1, SysError::NotPermitted});
    Installed installed(&fs, nullptr);

    EXPECT_EQ(Shell(FO_COPY, {src}, out), 0);
    EXPECT_EQ(ReadFile(out + "/a.bin"), Content(1000, 10));
}

// --- A file of the same name in the output folder -------------------------

enum class Kind { Copy, MoveRename, MoveAcross };
// NoUi installs no ScriptedUi, so there is nobody to ask.
enum class Answer { Yes, No, NoUi };

// One cell of the replace matrix: which operation runs and how the replace question is answered.
struct ReplaceCase {
    Kind kind;
    Answer answer;
};

class Replace : public FileOp, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(Replace, AsksAndObeys)
{
    auto [kind, answer] = GetParam();
    std::string data = Content(90000, 11);
    std::string old = Content(4000, 12);
    std::string src = Source(data);
    ASSERT_TRUE(WriteFile(out + "/a.bin", old));
    FaultSystemCalls fs(in, out, "a.bin");
    // MoveAcross forces the copy path through a cross-device rename failure. MoveRename keeps the
    // plain rename.
    if (kind == Kind::MoveAcross) {
        fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    }
    ScriptedUi ui;
    ui.replaceAnswer = answer == Answer::Yes;
    // With NoUi the UI pointer is null, so replaceAnswer has no effect.
    Installed installed(&fs, answer == Answer::NoUi ? nullptr : &ui);

    // Receives the operation's aborted flag.
    BOOL aborted = FALSE;
    int rc = Shell(kind == Kind::Copy ? FO_COPY : FO_MOVE, {src}, out, &aborted);

    if (answer == Answer::Yes) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);
        EXPECT_EQ(Exists(src), kind == Kind::Copy);
        EXPECT_EQ(aborted, FALSE);
    } else {
        EXPECT_EQ(rc, DE_OPCANCELLED);
        EXPECT_EQ(ReadFile(out + "/a.bin"), old);
        EXPECT_EQ(ReadFile(src), data);
        EXPECT_EQ(aborted, answer == Answer::No ? TRUE : FALSE);
        EXPECT_EQ(fs.Count(Op::Open, Role::Temp), 0) << "nothing is copied before the user agrees";
    }
    // The question is asked exactly once when a UI exists, with the source first and the existing
    // target second.
    EXPECT_EQ(ui.confirms, answer == Answer::NoUi ? 0 : 1);
    if (answer != Answer::NoUi) {
        EXPECT_EQ(ui.confirmArgs, (std::vector<std::string>{src, out + "/a.bin"}));
    }
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_FALSE(HasPartial(List(out)));
    EXPECT_EQ(List(out), std::vector<std::string>{"a.bin"});
}

std::string FuncName(UINT func)
{
    return func == FO_COPY ? "Copy" : "Move";
}

// The enum values index these arrays, so each array must list names in the enumerators'
// declaration order.
std::string ReplaceName(const testing::TestParamInfo<ReplaceCase>& info)
{
    static const char* const kinds[] = {"Copy", "MoveRename", "MoveAcross"};
    static const char* const answers[] = {"Yes", "No", "NoUi"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" + answers[static_cast<int>(info.param.answer)];
}

// Three kinds times three answers gives nine cases.
INSTANTIATE_TEST_SUITE_P(All, Replace,
                         testing::Values(ReplaceCase{Kind::Copy, Answer::Yes}, ReplaceCase{Kind::Copy, Answer::No},
                                         ReplaceCase{Kind::Copy, Answer::NoUi},
                                         ReplaceCase{Kind::MoveRename, Answer::Yes},
                                         ReplaceCase{Kind::MoveRename, Answer::No},
                                         ReplaceCase{Kind::MoveRename, Answer::NoUi},
                                         ReplaceCase{Kind::MoveAcross, Answer::Yes},
                                         ReplaceCase{Kind::MoveAcross, Answer::No},
                                         ReplaceCase{Kind::MoveAcross, Answer::NoUi}),
                         ReplaceName);

TEST_F(FileOp, TargetAppearingDuringTheCopyIsAskedAbout)
{
    std::string data = Content(200000, 13);
    std::string src = Source(data);
    // Two answers times two rename behaviours gives four passes over the same source.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        for (bool noReplaceSupported : {true, false}) {
            SCOPED_TRACE(noReplaceSupported);
            ::unlink((out + "/a.bin").c_str());
            FaultSystemCalls fs(in, out, "a.bin");
            if (!noReplaceSupported) {
                // The temp's rename fails as invalid, the error seen when a rename that refuses to
                // replace is unsupported, so placing takes the other route.
                fs.faults.push_back({Op::Rename, Role::Temp, 1, SysError::Invalid});
            }
            std::string intruder = Content(777, 14);
            // The hook runs before every recorded call. done lets it write the intruding file only
            // once, just before the first rename of the temp, which is after the target was
            // checked and the data copied.
            fs.before = [&, done = false](const Call& call) mutable {
                if (!done && call.op == Op::Rename && call.role == Role::Temp) {
                    done = true;
                    WriteFile(out + "/a.bin", intruder);
                }
            };
            ScriptedUi ui;
            ui.replaceAnswer = yes;
            Installed installed(&fs, &ui);

            int rc = Shell(FO_COPY, {src}, out);

            // The intruder is noticed at placement and exactly one question is asked. On No the
            // intruder keeps its 777 bytes.
            EXPECT_EQ(ui.confirms, 1);
            EXPECT_EQ(rc, yes ? 0 : DE_OPCANCELLED);
            EXPECT_EQ(ReadFile(out + "/a.bin"), yes ? data : intruder);
            EXPECT_EQ(ReadFile(src), data);
            EXPECT_EQ(List(out), std::vector<std::string>{"a.bin"});
        }
    }
}

TEST_F(FileOp, WithoutNoReplaceRenameAHardLinkKeepsTheGuarantee)
{
    std::string data = Content(10000, 15);
    std::string src = Source(data);
    FaultSystemCalls fs(in, out, "a.bin");
    // Every rename fails as invalid, so the move must place the file by hard link and then unlink
    // the source. A link count of 1 afterwards shows the source name is gone.
    fs.faults.push_back({Op::Rename, Role::Any, 0, SysError::Invalid});
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(FO_MOVE, {src}, out), 0);
    EXPECT_EQ(fs.Count(Op::Link, Role::Source), 1);
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
    EXPECT_EQ(StatOf(out + "/a.bin").st_nlink, 1u);

    // Copying back places its temp by hard link in the same way.
    ASSERT_EQ(Shell(FO_COPY, {out + "/a.bin"}, in), 0);
    EXPECT_EQ(fs.Count(Op::Link, Role::Temp), 1);
    EXPECT_EQ(ReadFile(src), data);
    EXPECT_EQ(List(in), std::vector<std::string>{"a.bin"});
}

TEST_F(FileOp, TempNameTakenBySomeoneElseIsLeftAlone)
{
    std::string data = Content(5000, 16);
    std::string src = Source(data);
    FaultSystemCalls fs(in, out, "a.bin");
    // The random values are used in order to build temp names. The first two give the name already
    // taken, so a third value is needed, and three temp opens are recorded.
    fs.randoms = {0, 0, 12345};
    // Random 0 gives the name with six "A"s.
    std::string taken = out + "/.a.bin.lumora-partial-AAAAAA";
    ASSERT_TRUE(WriteFile(taken, "not ours"));
    Installed installed(&fs, nullptr);

    ASSERT_EQ(Shell(FO_COPY, {src}, out), 0);
    EXPECT_EQ(ReadFile(taken), "not ours");
    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
    EXPECT_EQ(fs.Count(Op::Open, Role::Temp), 3);
}

// --- The same file on both sides ------------------------------------------

enum class Same { SameFolder, SameFolderTrailingSlash, HardLink, TargetLinksToSource, SourceLinksToTarget };

struct SameCase {
    Same same;
    UINT func;
};

class SameFile : public FileOp, public testing::WithParamInterface<SameCase> {};

TEST_P(SameFile, FailsAndKeepsEveryByte)
{
    // Every case below arranges for the source and the destination to be the same file under
    // different spellings or links.
    auto [same, func] = GetParam();
    std::string data = Content(123456, 17);
    std::string src = Source(data);
    std::string folder = out;
    std::string kept = out + "/a.bin";
    switch (same) {
    case Same::SameFolder:
        folder = in;
        kept = src;
        break;
    case Same::SameFolderTrailingSlash:
        // A doubled trailing slash must still be recognized as the source's own folder.
        folder = in + "//";
        kept = src;
        break;
    case Same::HardLink:
        // A hard link gives a different name for the same inode.
        ASSERT_EQ(::link(src.c_str(), kept.c_str()), 0);
        break;
    case Same::TargetLinksToSource:
        ASSERT_EQ(::symlink(src.c_str(), kept.c_str()), 0);
        break;
    case Same::SourceLinksToTarget:
        // The source becomes a symbolic link to a real file in out that holds the data.
        ASSERT_TRUE(WriteFile(kept, data));
        ::unlink(src.c_str());
        ASSERT_EQ(::symlink(kept.c_str(), src.c_str()), 0);
        break;
    }
    auto inBefore = List(in);
    auto outBefore = List(out);
    ScriptedUi ui;
    ui.replaceAnswer = true;
    // No FaultSystemCalls is installed, and the UI would say yes if asked.
    Installed installed(nullptr, &ui);

    // The operation must fail with DE_SAMEFILE, show one error and never ask to replace, even
    // though replaceAnswer is true.
    EXPECT_EQ(Shell(func, {src}, folder), DE_SAMEFILE);

    EXPECT_EQ(ui.confirms, 0);
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ReadFile(src), data);
    EXPECT_EQ(ReadFile(kept), data);
    EXPECT_EQ(List(in), inBefore);
    EXPECT_EQ(List(out), outBefore);
}

std::string SameFileName(const testing::TestParamInfo<SameCase>& info)
{
    static const char* const sames[] = {"SameFolder", "SameFolderTrailingSlash", "HardLink", "TargetLinksToSource",
                                        "SourceLinksToTarget"};
    return std::string(sames[static_cast<int>(info.param.same)]) + "_" + FuncName(info.param.func);
}

// Five ways of naming the same file times copy and move gives ten cases.
INSTANTIATE_TEST_SUITE_P(All, SameFile,
                         testing::Values(SameCase{Same::SameFolder, FO_COPY}, SameCase{Same::SameFolder, FO_MOVE},
                                         SameCase{Same::SameFolderTrailingSlash, FO_COPY},
                                         SameCase{Same::SameFolderTrailingSlash, FO_MOVE},
                                         SameCase{Same::HardLink, FO_COPY}, SameCase{Same::HardLink, FO_MOVE},
                                         SameCase{Same::TargetLinksToSource, FO_COPY},
                                         SameCase{Same::TargetLinksToSource, FO_MOVE},
                                         SameCase{Same::SourceLinksToTarget, FO_COPY},
                                         SameCase{Same::SourceLinksToTarget, FO_MOVE}),
                         SameFileName);

// --- Requests that cannot be carried out -----------------------------------

struct BadCase {
    // Suffix of the generated test name.
    const char* name;
    UINT func;
    std::string source;  // relative to the "in" folder; "" = none
    std::string folder;  // relative to the root folder
    // The return code Shell must give.
    int result;
};

class BadRequest : public FileOp, public testing::WithParamInterface<BadCase> {};

TEST_P(BadRequest, FailsAndChangesNothing)
{
    const BadCase& c = GetParam();
    // Provides a.bin for the cases that name it, a "sub" folder as a bad source and a plain file
    // "plain" as a bad destination folder.
    Source(Content(1000, 18));
    root.Make("in/sub");
    WriteFile(root / "plain", "file");
    auto inBefore = List(in);
    auto outBefore = List(out);
    ScriptedUi ui;
    Installed installed(nullptr, &ui);

    std::vector<std::string> sources;
    // An empty source string means the request carries no sources at all.
    if (!c.source.empty()) {
        sources.push_back(in + "/" + c.source);
    }
    EXPECT_EQ(Shell(c.func, sources, root / c.folder), c.result);

    EXPECT_EQ(ReadFile(in + "/a.bin"), Content(1000, 18));
    EXPECT_EQ(List(in), inBefore);
    EXPECT_EQ(List(out), outBefore);
    EXPECT_EQ(ui.confirms, 0);
}

// "Delete" passes 3, the shell value of FO_DELETE, which this entry point refuses with
// ERROR_INVALID_PARAMETER.
INSTANTIATE_TEST_SUITE_P(All, BadRequest,
                         testing::Values(BadCase{"MissingSourceCopy", FO_COPY, "gone.bin", "out", DE_INVALIDFILES},
                                         BadCase{"MissingSourceMove", FO_MOVE, "gone.bin", "out", DE_INVALIDFILES},
                                         BadCase{"FolderAsSourceCopy", FO_COPY, "sub", "out", DE_INVALIDFILES},
                                         BadCase{"FolderAsSourceMove", FO_MOVE, "sub", "out", DE_INVALIDFILES},
                                         BadCase{"SourceWithSlash", FO_MOVE, "sub/", "out", DE_INVALIDFILES},
                                         BadCase{"MissingFolderCopy", FO_COPY, "a.bin", "nowhere", DE_DESTNOTFOUND},
                                         BadCase{"MissingFolderMove", FO_MOVE, "a.bin", "nowhere", DE_DESTNOTFOUND},
                                         BadCase{"FolderIsAFile", FO_MOVE, "a.bin", "plain", DE_DESTNOTFOUND},
                                         BadCase{"NoSource", FO_COPY, "", "out", DE_INVALIDFILES},
                                         BadCase{"Delete", 3, "a.bin", "out",
                                                 static_cast<int>(ERROR_INVALID_PARAMETER)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FileOp, FolderInTheWayOfTheTargetFails)
{
    std::string src = Source(Content(1000, 19));
    // A folder named a.bin sits where the target file would go.
    root.Make("out/a.bin");
    ScriptedUi ui;
    ui.replaceAnswer = true;
    Installed installed(nullptr, &ui);
    for (UINT func : {FO_COPY, FO_MOVE}) {
        // Both copy and move fail with DE_FILEDESTISFLD and leave the blocking folder empty. No
        // question is asked, even with replaceAnswer true.
        EXPECT_EQ(Shell(func, {src}, out), DE_FILEDESTISFLD);
        EXPECT_EQ(ReadFile(src), Content(1000, 19));
        EXPECT_EQ(List(out + "/a.bin"), std::vector<std::string>{});
    }
    EXPECT_EQ(ui.confirms, 0);
}

TEST_F(FileOp, NullRequestIsRefused)
{
    EXPECT_EQ(SHFileOperationA(nullptr), static_cast<int>(ERROR_INVALID_PARAMETER));
}

// --- A source that vanishes or changes under the operation -----------------

enum class Change { VanishBeforeOpen, VanishBeforeRemove, GrowDuringCopy, ShrinkDuringCopy, ReplacedBeforeOpen };

struct ChangeCase {
    Change change;
    UINT func;
};

class SourceChanges : public FileOp, public testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChanges, FailWithoutPartialFile)
{
    auto [change, func] = GetParam();
    std::string data = Content(400000, 20);
    std::string src = Source(data);
    FaultSystemCalls fs(in, out, "a.bin");
    // A move is forced onto the copy path, and 400000 bytes at 100000 per call gives four chunks
    // for the hooks to interrupt.
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    fs.maxTransfer = 100000;
    std::string expected = data;
    bool gone = false;
    // The hook fires only once per case. change decides which recorded call triggers it.
    fs.before = [&, done = false](const Call& call) mutable {
        if (done) {
            return;
        }
        // Just before the source is opened, it is deleted. For ReplacedBeforeOpen a new file
        // holding "another" then takes its place.
        if ((change == Change::VanishBeforeOpen || change == Change::ReplacedBeforeOpen) && call.op == Op::Open &&
            call.role == Role::Source) {
            done = true;
            ::unlink(src.c_str());
            gone = change == Change::VanishBeforeOpen;
            if (!gone) {
                expected = "another";
                WriteFile(src, expected);
            }
        } else if (change == Change::VanishBeforeRemove && call.op == Op::Fsync && call.role == Role::TargetDir) {
            done = true;
            ::unlink(src.c_str());
            gone = true;
        } else if ((change == Change::GrowDuringCopy || change == Change::ShrinkDuringCopy) &&
                   call.op == Op::CopyFileRange) {
            done = true;
            if (change == Change::GrowDuringCopy) {
                expected = data + "more";
                WriteFile(src, expected);
            } else {
                expected = data.substr(0, 150000);
                ::truncate(src.c_str(), 150000);
            }
        }
    };
    ScriptedUi ui;
    Installed installed(&fs, &ui);

    int rc = Shell(func, {src}, out);

    // Each change makes the call fail with exactly one error shown.
    EXPECT_NE(rc, 0);
    EXPECT_EQ(ui.errors.size(), 1u);
    if (gone) {
        EXPECT_FALSE(Exists(src));
    } else {
        EXPECT_EQ(ReadFile(src), expected);
    }
    // Only when the source vanished after placement does the whole copy remain. Every other case
    // leaves out empty.
    if (change == Change::VanishBeforeRemove) {
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);  // the copy that landed is whole
    } else {
        EXPECT_EQ(List(out), std::vector<std::string>{});
    }
}

std::string SourceChangesName(const testing::TestParamInfo<ChangeCase>& info)
{
    static const char* const changes[] = {"VanishBeforeOpen", "VanishBeforeRemove", "GrowDuringCopy",
                                          "ShrinkDuringCopy", "ReplacedBeforeOpen"};
    return std::string(changes[static_cast<int>(info.param.change)]) + "_" + FuncName(info.param.func);
}

// VanishBeforeRemove is paired with FO_MOVE only, so nine cases.
INSTANTIATE_TEST_SUITE_P(All, SourceChanges,
                         testing::Values(ChangeCase{Change::VanishBeforeOpen, FO_COPY},
                                         ChangeCase{Change::VanishBeforeOpen, FO_MOVE},
                                         ChangeCase{Change::ReplacedBeforeOpen, FO_COPY},
                                         ChangeCase{Change::ReplacedBeforeOpen, FO_MOVE},
                                         ChangeCase{Change::VanishBeforeRemove, FO_MOVE},
                                         ChangeCase{Change::GrowDuringCopy, FO_COPY},
                                         ChangeCase{Change::GrowDuringCopy, FO_MOVE},
                                         ChangeCase{Change::ShrinkDuringCopy, FO_COPY},
                                         ChangeCase{Change::ShrinkDuringCopy, FO_MOVE}),
                         SourceChangesName);

// --- Long paths --------------------------------------------------------------

// Makes nested folders under base until the path is at least length bytes;
// returns the path and an open descriptor of the deepest folder.
std::pair<std::string, int> Deep(const std::string& base, std::size_t length, const std::string& tag)
{
    // Each name is the tag, the index, a dash, 100 'x' and five kana of 3 UTF-8 bytes each: 1 + 1
    // + 1 + 100 + 15 = 118 bytes for index 0. Creating each level through the previous descriptor
    // with mkdirat and openat lets the chain grow past PATH_MAX, which a single full-path call
    // cannot name.
    std::string path = base;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The loop stops once path.size() reaches length, so the result may exceed length by up to one
    // name plus its slash.
    for (int i = 0; path.size() < length; ++i) {
        std::string name = tag + std::to_string(i) + "-" + std::string(100, 'x') + "フォルダー";
        ::mkdirat(fd, name.c_str(), 0755);
        // A failed openat leaves a negative descriptor, which the callers check with ASSERT_GE.
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    // The caller owns the returned descriptor and must close it.
    return {path, fd};
}

struct LongCase {
    std::size_t length;
    UINT func;
    bool across;
};

class LongPaths : public FileOp, public testing::WithParamInterface<LongCase> {};

TEST_P(LongPaths, Work)
{
    auto [length, func, across] = GetParam();
    auto [from, fromFd] = Deep(in, length, "s");
    auto [to, toFd] = Deep(out, length, "t");
    ASSERT_GE(fromFd, 0);
    ASSERT_GE(toFd, 0);
    // Near the name limit, so that the temporary name must be cut, here inside a character.
    std::string name = std::string(224, 'n') + "ファイル.bin";
    std::string data = Content(250000, 21);
    ASSERT_TRUE(WriteAt(fromFd, name, data));
    FaultSystemCalls fs(in, out, name);
    if (across) {
        fs.faults.push_back({Op::Rename, Role::Any, 1, SysError::CrossDevice});
    }
    Installed installed(&fs, nullptr);

    // The deep destination is given with a trailing slash.
    ASSERT_EQ(Shell(func, {from + "/" + name}, to + "/"), 0);

    EXPECT_EQ(ReadAt(toFd, name), data);
    // ReadAt yields an empty optional when the name is missing. The source should remain only
    // after a copy.
    EXPECT_EQ(ReadAt(fromFd, name).has_value(), func == FO_COPY);
    EXPECT_EQ(ListAt(toFd), std::vector<std::string>{name});
    // A temp is opened for a copy or a cross-device move. A same-device move is a rename.
    EXPECT_EQ(fs.Count(Op::Open, Role::Temp), func == FO_COPY || across ? 1 : 0);
    ::close(fromFd);
    ::close(toFd);
}

std::string LongPathsName(const testing::TestParamInfo<LongCase>& info)
{
    // For example {PATH_MAX + 500, FO_MOVE, true} is named MoveAcross_4596Bytes where PATH_MAX is
    // 4096.
    return FuncName(info.param.func) + (info.param.across ? "Across" : "") + "_" +
           std::to_string(info.param.length) + "Bytes";
}

// 300-byte paths stay within PATH_MAX, while PATH_MAX + 500 goes past it.
INSTANTIATE_TEST_SUITE_P(All, LongPaths,
                         testing::Values(LongCase{300, FO_COPY, false}, LongCase{300, FO_MOVE, false},
                                         LongCase{300, FO_MOVE, true}, LongCase{PATH_MAX + 500, FO_COPY, false},
                                         LongCase{PATH_MAX + 500, FO_MOVE, false},
                                         LongCase{PATH_MAX + 500, FO_MOVE, true}),
                         LongPathsName);

// --- Progress -----------------------------------------------------------------

TEST_F(FileOp, QuickSmallCopyShowsNoProgress)
{
    std::string src = Source(Content(100000, 22));
    FaultSystemCalls fs(in, out, "a.bin");
    // The clock advances only 1 ms per step, so a 100000-byte copy ends before any progress is
    // due.
    fs.fakeClock = true;
    fs.clockStep = std::chrono::milliseconds(1);
    ScriptedUi ui;
    Installed installed(&fs, &ui);

    ASSERT_EQ(Shell(FO_COPY, {src}, out), 0);
    EXPECT_EQ(ui.begins, 0);
    EXPECT_TRUE(ui.updates.empty());
}

TEST_F(FileOp, SlowCopyShowsProgressUpToTheTotal)
{
    std::string data = Content(500000, 23);
    std::string src = Source(data);
    FaultSystemCalls fs(in, out, "a.bin");
    fs.fakeClock = true;
    fs.clockStep = std::chrono::milliseconds(200);  // the second chunk is past 300 ms
    fs.maxTransfer = 100000;
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    ScriptedUi ui;
    Installed installed(&fs, &ui);

    // The title is passed without FOF_SIMPLEPROGRESS, so the default move title is shown instead.
    ASSERT_EQ(Shell(FO_MOVE, {src}, out, nullptr, FOF_ALLOWUNDO, "ignored without simple progress"), 0);
    EXPECT_EQ(ui.begins, 1);
    EXPECT_EQ(ui.ends, 1);
    EXPECT_EQ(ui.title, "移動しています...");
    EXPECT_EQ(ui.progressSource, src);
    EXPECT_EQ(ui.total, data.size());
    // No update comes for the first 100000-byte chunk. Updates start at the second and step by
    // 100000 up to the total.
    EXPECT_EQ(ui.updates, (std::vector<std::uint64_t>{200000, 300000, 400000, 500000}));
}

TEST_F(FileOp, LargeFileShowsProgressFromTheStart)
{
    // 17 << 20 = 17825792 bytes with no fake clock. Progress appears from the start because of
    // size alone.
    std::string data = Content(17u << 20, 24);
    std::string src = Source(data);
    ScriptedUi ui;
    Installed installed(nullptr, &ui);

    // With FOF_SIMPLEPROGRESS the given title is the one shown.
    ASSERT_EQ(Shell(FO_COPY, {src}, out, nullptr, FOF_ALLOWUNDO | FOF_SIMPLEPROGRESS, "選択されたファイルをコピーしています..."), 0);
    EXPECT_EQ(ui.begins, 1);
    EXPECT_EQ(ui.ends, 1);
    EXPECT_EQ(ui.title, "選択されたファイルをコピーしています...");
    ASSERT_FALSE(ui.updates.empty());
    EXPECT_TRUE(std::is_sorted(ui.updates.begin(), ui.updates.end()));
    EXPECT_EQ(ui.updates.back(), data.size());
    EXPECT_EQ(ReadFile(out + "/a.bin"), data);
}

TEST_F(FileOp, SeveralSourcesStopAtTheFirstFailure)
{
    std::string a = Source("first", "a");
    std::string c = Source("third", "c");
    Installed installed(nullptr, nullptr);

    // "a" is copied, the missing middle source stops the call, and "c" is never tried.
    EXPECT_EQ(Shell(FO_COPY, {a, in + "/missing", c}, out), DE_INVALIDFILES);
    EXPECT_EQ(List(out), std::vector<std::string>{"a"});
    EXPECT_EQ(Shell(FO_MOVE, {a, c}, out + "/"), DE_OPCANCELLED);  // "a" exists, and nobody to ask
    // Moving "c" alone then succeeds, leaving only "a" in the input folder.
    EXPECT_EQ(Shell(FO_MOVE, {c}, out), 0);
    EXPECT_EQ(List(out), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(List(in), std::vector<std::string>{"a"});
}

} // namespace
} // namespace fileop_test
