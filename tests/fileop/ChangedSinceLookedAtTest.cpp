// A file counts as changed since it was looked at when its size, its
// modification time or only its change time differ: inode numbers are reused,
// and a writer can put the old modification time back.
#include "tests/fileop/FileOpTestSupport.h"

#include <gtest/gtest.h>

#include <time.h>

#include <ostream>

namespace fileop_test {
namespace {

// The stat field the test alters; None is the control row, which must copy or move normally.
enum class Field { None, Size, Mtime, Ctime };
// Real: the file itself changes. Seen: only one field of what the operation
// is told differs, so that each field is pinned on its own.
enum class How { Real, Seen };
// When the second look happens: on opening the source, after copying it, or
// before a move removes it.
enum class Moment { Open, AfterCopy, BeforeRemove };

struct ChangedCase {
    Field field;
    How how;
    Moment moment;
    UINT func;
};

void PrintTo(const ChangedCase& row, std::ostream* os)
{
    *os << static_cast<int>(row.field) << "/" << static_cast<int>(row.how) << "/" << static_cast<int>(row.moment);
}

// Both seconds and nanoseconds must match.
bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Changes the file in place, keeping what the field under test does not need.
void ChangeReally(Field field, const std::string& path)
{
    // The Size and Mtime branches keep the old access and modification times. The checks at the
    // end confirm the inode is unchanged, that only the intended field differs, and that the
    // change time has moved in every case.
    const struct stat was = StatOf(path);
    switch (field) {
    case Field::None:
        return;
    case Field::Size: {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "+", 1), 1);
        ::close(fd);
        const struct timespec times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        break;
    }
    case Field::Mtime: {
        struct timespec times[2] = {was.st_atim, was.st_mtim};
        // Flipping the lowest nanosecond bit always gives a different time: 500 becomes 501 and
        // 501 becomes 500.
        times[1].tv_nsec = was.st_mtim.tv_nsec ^ 1;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        break;
    }
    case Field::Ctime:
        // The same mode again: only the change time moves, once the clock has ticked.
        for (int i = 0; i < 2000 && SameTime(StatOf(path).st_ctim, was.st_ctim); ++i) {
            ASSERT_EQ(::chmod(path.c_str(), was.st_mode & 07777), 0);
            if (SameTime(StatOf(path).st_ctim, was.st_ctim)) {
                const struct timespec pause = {0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
        }
        break;
    }
    const struct stat now = StatOf(path);
    ASSERT_EQ(now.st_ino, was.st_ino);
    ASSERT_EQ(now.st_size != was.st_size, field == Field::Size);
    ASSERT_TRUE(SameTime(now.st_mtim, was.st_mtim) == (field != Field::Mtime));
    ASSERT_FALSE(SameTime(now.st_ctim, was.st_ctim));
}

// Alters only the status reported to the operation; the file on disk is left as it is.
void ChangeSeen(Field field, FileStatus* st)
{
    switch (field) {
    case Field::None:
        break;
    case Field::Size:
        st->size += 1;
        break;
    case Field::Mtime:
        st->modified.nanoseconds ^= 1;
        break;
    case Field::Ctime:
        st->changed.nanoseconds ^= 1;
        break;
    }
}

class ChangedSinceLookedAt : public testing::TestWithParam<ChangedCase> {
protected:
    // root must be declared first, because in and out are initialised from it in declaration
    // order.
    TempFolder root;
    std::string in = root.Make("in");
    std::string out = root.Make("out");
};

TEST_P(ChangedSinceLookedAt, IsNotTakenForTheFileThatWasSeen)
{
    const auto [field, how, moment, func] = GetParam();
    const std::string data = Content(300000, 31);
    const std::string src = in + "/a.bin";
    ASSERT_TRUE(WriteFile(src, data));
    SetOldTimes(src);

    FaultSystemCalls fs(in, out, "a.bin");
    // The copy path, where every comparison is made, also for a move.
    fs.faults.push_back({Op::Rename, Role::Source, 0, SysError::CrossDevice});
    fs.maxTransfer = 100000;
    int sourceFstats = 0;
    bool landed = false;
    bool changed = false;
    // landed is set at the fsync of the target folder, so BeforeRemove waits until the copy is
    // placed and then acts on the next FstatAt of the source. changed limits the change to one.
    fs.before = [&](const Call& call) {
        if (call.op == Op::Fsync && call.role == Role::TargetDir) {
            landed = true;
        }
        if (how != How::Real || changed) {
            return;
        }
        const bool now = (moment == Moment::Open && call.op == Op::Open && call.role == Role::Source) ||
                         (moment == Moment::AfterCopy && call.op == Op::CopyFileRange) ||
                         (moment == Moment::BeforeRemove && landed && call.op == Op::FstatAt &&
                          call.role == Role::Source);
        if (now) {
            changed = true;
            ChangeReally(field, src);
        }
    };
    fs.afterStat = [&](const Call& call, FileStatus* st) {
        if (how != How::Seen || call.role != Role::Source) {
            return;
        }
        // The first Fstat of the source is the look on opening; the second is the look after
        // copying.
        sourceFstats += call.op == Op::Fstat;
        const bool now = (moment == Moment::Open && call.op == Op::Fstat && sourceFstats == 1) ||
                         (moment == Moment::AfterCopy && call.op == Op::Fstat && sourceFstats == 2) ||
                         (moment == Moment::BeforeRemove && landed && call.op == Op::FstatAt);
        if (now && !changed) {
            changed = true;
            ChangeSeen(field, st);
        }
    };
    ScriptedUi ui;
    Installed installed(&fs, &ui);
    const std::optional<std::string> sourceBefore = ReadFile(src);

    const int rc = Shell(func, {src}, out);

    ASSERT_TRUE(changed) << "the moment never came";
    // Only a real size change leaves the source with the appended "+".
    const std::optional<std::string> sourceNow = field == Field::Size && how == How::Real ? data + "+" : data;
    if (field == Field::None) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);
        EXPECT_EQ(Exists(src), func == FO_COPY);
        return;
    }
    // Every changed case reports one error and keeps the source.
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ReadFile(src), sourceNow) << "the source must survive";
    switch (moment) {
    case Moment::Open:
        EXPECT_EQ(rc, DE_INVALIDFILES);
        EXPECT_EQ(List(out), std::vector<std::string>{});
        EXPECT_EQ(fs.Count(Op::Open, Role::Temp), 0) << "nothing is copied from a file that changed";
        break;
    // The copy is discarded, so out stays empty.
    case Moment::AfterCopy:
        EXPECT_EQ(rc, DE_ACCESSDENIEDSRC);
        EXPECT_EQ(List(out), std::vector<std::string>{});
        break;
    // The copy is kept, but the changed source is not unlinked.
    case Moment::BeforeRemove:
        EXPECT_EQ(rc, DE_SOURCENOTREMOVED);
        EXPECT_EQ(ReadFile(out + "/a.bin"), data);
        EXPECT_EQ(fs.Count(Op::Unlink, Role::Source), 0);
        break;
    }
}

// 4 fields × 2 ways × (2 moments × 2 functions + 1) gives 40 rows. BeforeRemove applies only to a
// move.
std::vector<ChangedCase> AllChanges()
{
    std::vector<ChangedCase> rows;
    for (Field field : {Field::None, Field::Size, Field::Mtime, Field::Ctime}) {
        for (How how : {How::Real, How::Seen}) {
            for (Moment moment : {Moment::Open, Moment::AfterCopy}) {
                rows.push_back({field, how, moment, FO_COPY});
                rows.push_back({field, how, moment, FO_MOVE});
            }
            rows.push_back({field, how, Moment::BeforeRemove, FO_MOVE});
        }
    }
    return rows;
}

std::string ChangedName(const testing::TestParamInfo<ChangedCase>& param)
{
    // These arrays are indexed by the enum values, so their order must match the enum
    // declarations.
    static const char* const fields[] = {"Nothing", "Size", "Mtime", "OnlyCtime"};
    static const char* const hows[] = {"Real", "Seen"};
    static const char* const moments[] = {"AtOpen", "AfterCopy", "BeforeRemove"};
    const ChangedCase& row = param.param;
    return std::string(fields[static_cast<int>(row.field)]) + "_" + hows[static_cast<int>(row.how)] + "_" +
           moments[static_cast<int>(row.moment)] + (row.func == FO_COPY ? "_Copy" : "_Move");
}

INSTANTIATE_TEST_SUITE_P(All, ChangedSinceLookedAt, testing::ValuesIn(AllChanges()), ChangedName);

} // namespace
} // namespace fileop_test
