// The whole-file writer failing at each of its steps, on either system: the
// old file stays whole and nothing is left behind, whatever step fails.
#include "platform/system/SafeFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/system/WriterFaults.h"

namespace {

using system_test::Content;
using system_test::Fault;
using system_test::Installed;
using system_test::Step;
using system_test::StepName;
using system_test::WriterFaults;
using system_test::WriteWhole;

// Above the writer's buffer, so that some writes happen before the commit.
constexpr std::size_t kLarge = 300000;

// A folder of real files, named in UTF-8 as the writer takes them.
class Folder {
public:
    // Joins with a slash, giving a UTF-8 path inside the temporary folder in the form the writer,
    // LookOf and the stream helpers all take.
    std::string operator/(const std::string& name) const { return m_folder.str() + "/" + name; }
    // Sorted, so two listings compare equal whatever order the directory yields; a leftover
    // temporary file shows up as an extra name.
    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            names.push_back(Utf8FromPath(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempFolder m_folder;
};

// Writes outside the faulted calls with plain streams, truncating any earlier content; true only
// if the flush succeeded.
bool WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

// An empty optional when the file cannot be opened, which the tests treat as the target not
// existing.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// The result of LookAt is not checked; the index and permissions it fills are compared only when
// the file existed.
FileStatus LookOf(const std::string& path)
{
    FileStatus status;
    DefaultSystemCalls().LookAt(kCurrentFolder, path.c_str(), &status, true);
    return status;
}

// A negative spaceLeft means space is not tracked (see the check after the write), otherwise it is
// the bytes the fake disk still accepts; maxWrite is set only in the short-write row.
struct FailureCase {
    const char* name;
    std::vector<Fault> faults;
    long long spaceLeft;
    std::size_t maxWrite;
};

// DiskFullOneByteShort leaves kLarge - 1 = 299999 bytes, so only the last byte fails to fit;
// WriteFailsAfterShortWrites caps writes at 4096 bytes and fails the fifth write call.
const FailureCase kFailures[] = {
    {"CreateFails", {{Step::Create, 0, SysError::NoSpace}}, -1, 0},
    {"FirstWriteFails", {{Step::Write, 1, SysError::Io}}, -1, 0},
    {"WriteFailsAfterShortWrites", {{Step::Write, 5, SysError::Io}}, -1, 4096},
    {"DiskFullAtOnce", {}, 0, 0},
    {"DiskFullPartWay", {}, 100000, 0},
    {"DiskFullOneByteShort", {}, static_cast<long long>(kLarge) - 1, 0},
    {"SyncFails", {{Step::Sync, 1, SysError::Io}}, -1, 0},
    {"SyncFindsNoSpace", {{Step::Sync, 1, SysError::NoSpace}}, -1, 0},
    {"CloseFails", {{Step::Close, 1, SysError::Io}}, -1, 0},
    {"RenameFails", {{Step::Rename, 1, SysError::AccessDenied}}, -1, 0},
    {"RenameFindsNoSpace", {{Step::Rename, 1, SysError::NoSpace}}, -1, 0},
};

// Lets gtest name a row in failure messages instead of dumping its bytes.
void PrintTo(const FailureCase& row, std::ostream* os)
{
    *os << row.name;
}

// The bool says whether the target already holds an old file before the write.
class WriterFailure : public testing::TestWithParam<std::tuple<FailureCase, bool>> {};

TEST_P(WriterFailure, LeavesNothingBehindAndTheOldFileWhole)
{
    const auto& [failure, existing] = GetParam();
    Folder folder;
    const std::string target = folder / "list.csv";
    const std::string old = Content(5000, 1);
    if (existing) {
        ASSERT_TRUE(WriteFile(target, old));
    }
    // The status and listing are taken before the fake calls are installed, and are what the
    // failed write must leave unchanged.
    const FileStatus before = LookOf(target);
    const std::vector<std::string> names = folder.List();

    WriterFaults calls;
    calls.faults = failure.faults;
    calls.spaceLeft = failure.spaceLeft;
    calls.maxWrite = failure.maxWrite;
    // The writer is declared after the installer, so it is destroyed first, while the fakes are
    // still in place.
    Installed installed(&calls);
    SafeFileWriter writer;
    EXPECT_FALSE(WriteWhole(writer, target, Content(kLarge, 2)));
    // hits[i] counts how often fault i fired; a fault that never fired would mean the row tested
    // nothing.
    for (std::size_t i = 0; i < calls.faults.size(); ++i) {
        EXPECT_GE(calls.hits[i], 1) << StepName(calls.faults[i].step) << " was never failed";
    }
    // For the disk-full rows the fake space must be used up exactly, so the failure came from the
    // full disk.
    if (calls.spaceLeft >= 0) {
        EXPECT_EQ(calls.spaceLeft, 0) << "the disk never filled";
    }
    // Looked at while the writer lives: cleaning up is the failure's job.
    EXPECT_EQ(folder.List(), names);
    // Rename runs only when every earlier step succeeded, so only the row faulting the rename sees
    // one rename call; the bool compares as 0 or 1.
    EXPECT_EQ(calls.Count(Step::Rename), failure.faults.size() == 1 && failure.faults[0].step == Step::Rename);
    if (existing) {
        EXPECT_EQ(ReadFile(target), old);
        const FileStatus after = LookOf(target);
        // The same index shows the old file was not replaced by a copy.
        EXPECT_EQ(after.index, before.index);
        EXPECT_EQ(after.permissions, before.permissions);
    } else {
        EXPECT_FALSE(ReadFile(target).has_value());
    }
    // A failed writer stays failed: later writes and commits are refused and leave no new files.
    EXPECT_FALSE(writer.Write("more", 4));
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(folder.List(), names);
}

// 11 rows times 2 give 22 tests, named like CreateFails_Existing.
INSTANTIATE_TEST_SUITE_P(Steps, WriterFailure, testing::Combine(testing::ValuesIn(kFailures), testing::Bool()),
                         [](const testing::TestParamInfo<WriterFailure::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_Existing" : "_New");
                         });

// Fails each step of a clean write in turn, whatever it is, and checks that
// nothing is lost: a step the table above forgot cannot slip through.
class WriterEveryStepFails : public testing::TestWithParam<bool> {};

TEST_P(WriterEveryStepFails, LeavesTheOldFileOrTheNewOneWhole)
{
    const bool existing = GetParam();
    const std::string old = Content(5000, 5);
    const std::string fresh = Content(kLarge, 6);
    std::vector<Step> baseline;
    {
        Folder folder;
        const std::string target = folder / "list.txt";
        if (existing) {
            ASSERT_TRUE(WriteFile(target, old));
        }
        WriterFaults calls;
        Installed installed(&calls);
        SafeFileWriter writer;
        // A clean run first, recording every step the writer takes, so that each one can be failed
        // in turn below.
        ASSERT_TRUE(WriteWhole(writer, target, fresh));
        baseline = calls.trace;
    }
    ASSERT_GT(baseline.size(), 5u);
    std::map<Step, int> occurrence;
    int failures = 0;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        const Step step = baseline[i];
        // Counts repeats so the fault hits that exact call: a trace Write, Write, Sync gives nth
        // 1, 2, 1.
        const int nth = ++occurrence[step];
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << StepName(step) << " #" << nth);
        Folder folder;
        const std::string target = folder / "list.txt";
        if (existing) {
            ASSERT_TRUE(WriteFile(target, old));
        }
        bool ok = false;
        {
            WriterFaults calls;
            calls.faults.push_back({step, nth, SysError::Io});
            Installed installed(&calls);
            SafeFileWriter writer;
            ok = WriteWhole(writer, target, fresh);
            // The fault just pushed must fire exactly once, showing the faulted run matched the
            // baseline up to step i.
            EXPECT_EQ(calls.hits.back(), 1);
        }
        const std::optional<std::string> now = ReadFile(target);
        // A fault late enough may still let the write report success; then the new text must be
        // there whole.
        if (ok) {
            EXPECT_EQ(now, fresh);
        } else {
            // On failure the target may hold the old text, or be absent if there was none, or hold
            // the whole new text, but never a mix.
            EXPECT_TRUE(now == (existing ? std::optional<std::string>(old) : std::nullopt) || now == fresh)
                << "the target is neither as it was nor the whole new text";
            ++failures;
        }
        const std::vector<std::string> expected =
            now ? std::vector<std::string>{"list.txt"} : std::vector<std::string>{};
        EXPECT_EQ(folder.List(), expected) << "a temporary file was left behind";
    }
    // More than three of the steps must make the write report failure.
    EXPECT_GT(failures, 3);
}

INSTANTIATE_TEST_SUITE_P(Targets, WriterEveryStepFails, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Existing" : "New"; });

} // namespace
