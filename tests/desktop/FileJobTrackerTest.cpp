/*
 * Checks FileJobTracker, which counts a file job's files and bytes, asks its hooks whether to
 * replace a file or to stop, and refuses further work once stopped. Scripted replace answers are
 * handed out in order: the to-all answers hold for the rest of the job, and Cancel stops it. The
 * last test runs a real SHFileOperationA inside Run and shows that the replace question reaches
 * the hook only while Run is active.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/FileJob.h"
#include "tests/support/TempFolder.h"

namespace {

struct AnswerCase {
    const char* label;
    std::vector<ReplaceAnswer> answers;  // in the order the questions come
    std::vector<bool> replaced;          // per question the engine would ask
    int asked;                           // questions that reach the user
    bool stopped;
};

class ReplaceAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReplaceAnswers, ForTheRestOfTheJobOrStoppingIt)
{
    const AnswerCase& c = GetParam();
    std::deque<ReplaceAnswer> answers(c.answers.begin(), c.answers.end());
    int asked = 0;
    FileJobTracker::Hooks hooks;
    // Hands out the scripted answers in turn and counts each question that reaches it.
    hooks.askReplace = [&](const std::string&, const std::string&) {
        ++asked;
        ReplaceAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    };
    // The file count equals the number of questions; total bytes play no part here.
    FileJobTracker tracker(FileJobRequest { "t", static_cast<int>(c.replaced.size()), 0 }, hooks);
    std::vector<bool> replaced;
    for (std::size_t i = 0; i < c.replaced.size(); ++i)
        replaced.push_back(tracker.ConfirmReplace("/s/" + std::to_string(i), "/t/" + std::to_string(i)));
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(tracker.Stopped(), c.stopped);
    // A stopped job starts no further file, and an unstopped one does.
    EXPECT_EQ(tracker.StartFile("/s/next", 1), !c.stopped);
}

// In YesThenCancel, the Cancel answer returns false and stops the job, and the third question is
// never asked, so only 2 of 3 are asked.
INSTANTIATE_TEST_SUITE_P(
    All, ReplaceAnswers,
    ::testing::Values(
        AnswerCase { "YesNoYes", { ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::Yes }, { true, false, true }, 3, false },
        AnswerCase { "YesToAll", { ReplaceAnswer::YesToAll }, { true, true, true }, 1, false },
        AnswerCase { "NoThenYesToAll", { ReplaceAnswer::No, ReplaceAnswer::YesToAll }, { false, true, true }, 2, false },
        AnswerCase { "NoToAll", { ReplaceAnswer::NoToAll }, { false, false, false }, 1, false },
        AnswerCase { "YesThenCancel", { ReplaceAnswer::Yes, ReplaceAnswer::Cancel }, { true, false, false }, 2, true }),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST(FileJobTracker, CountsFilesAndBytesAcrossTheJob)
{
    // Two files, 300 bytes in all.
    FileJobTracker tracker(FileJobRequest { "t", 2, 300 }, {});
    const struct {
        const char* step;
        std::uint64_t arg;
        int fileNumber;
        int finished;
        std::uint64_t bytesDone;
    } steps[] = {
        { "start", 100, 1, 0, 0 },
        { "progress", 40, 1, 0, 40 },
        { "progress", 500, 1, 0, 100 },  // a file grown since it was measured counts only its size
        { "finish", 0, 1, 1, 100 },
        { "start", 200, 2, 1, 100 },
        { "progress", 150, 2, 1, 250 },
        { "finish", 0, 2, 2, 300 },
    };
    // bytesDone adds the current file's progress, capped at its size, to the bytes of finished
    // files. After the first file's 100 bytes, progress of 150 on the second gives 250, and
    // finishing it adds its full 200 for a total of 300.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const std::string step = s.step;
        if (step == "start")
            EXPECT_TRUE(tracker.StartFile("/s/f" + std::to_string(s.fileNumber), s.arg));
        else if (step == "progress")
            EXPECT_TRUE(tracker.UpdateProgress(s.arg));
        else
            tracker.FinishFile();
        // fileNumber and current keep naming the last file started, even after it finishes.
        const FileJobState state = tracker.State();
        EXPECT_EQ(state.fileNumber, s.fileNumber);
        EXPECT_EQ(state.filesFinished, s.finished);
        EXPECT_EQ(state.bytesDone, s.bytesDone);
        EXPECT_EQ(state.current, "/s/f" + std::to_string(s.fileNumber));
        EXPECT_EQ(state.totalBytes, 300u);
    }
}

TEST(FileJobTracker, AStopAbandonsTheFileAndStartsNoOther)
{
    FileJobTracker tracker(FileJobRequest { "t", 3, 30 }, {});
    ASSERT_TRUE(tracker.StartFile("/a", 10));
    // FileProgress answers true while the job runs and false after Stop.
    EXPECT_TRUE(tracker.FileProgress(5));
    tracker.Stop();
    EXPECT_FALSE(tracker.FileProgress(6));
    EXPECT_FALSE(tracker.UpdateProgress(7));
    tracker.FinishFile();
    EXPECT_FALSE(tracker.StartFile("/b", 10));
    // The count stays at the one file started before the stop.
    EXPECT_EQ(tracker.State().fileNumber, 1);
    // Once stopped, no question reaches the user and nothing is replaced.
    EXPECT_FALSE(tracker.ConfirmReplace("/a", "/t/a"));
}

TEST(FileJobTracker, TheStopHookSeesTheStateAtEachStep)
{
    FileJobTracker::Hooks hooks;
    std::vector<int> seen;
    hooks.stopNow = [&](const FileJobState& state) {
        seen.push_back(state.filesFinished);
        // The hook answers true once two files are finished, so the third StartFile is refused.
        return state.filesFinished == 2;
    };
    FileJobTracker tracker(FileJobRequest { "t", 3, 3 }, hooks);
    int started = 0;
    for (int i = 0; i < 3 && tracker.StartFile("/f", 1); ++i) {
        ++started;
        tracker.FinishFile();
    }
    EXPECT_EQ(started, 2);
    // The hook is consulted three times, seeing 0, 1 and 2 finished files.
    EXPECT_EQ(seen, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE(tracker.Stopped());
}

TEST(FileJobTracker, TheFileOperationAsksTheJobOnlyWhileTheWorkRuns)
{
    TempFolder files;
    const std::filesystem::path source = files.MakeFileWithText("src/a.txt", "new");
    files.MakeFileWithText("out/a.txt", "old");
    // SHFileOperationA takes lists ended by two zero bytes: the appended one plus the terminator
    // that c_str adds.
    const std::string from = source.string() + std::string(1, '\0');
    const std::string to = (files.path() / "out").string() + std::string(1, '\0');
    SHFILEOPSTRUCTA operation {};
    operation.wFunc = FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();

    int asked = 0;
    FileJobTracker::Hooks hooks;
    hooks.askReplace = [&](const std::string&, const std::string&) {
        ++asked;
        return ReplaceAnswer::YesToAll;
    };
    FileJobTracker tracker(FileJobRequest { "t", 1, 3 }, hooks);
    // The value -1 remains if the job function never ran.
    int rc = -1;
    // The job function runs inside Run, where the operation's replace question reaches askReplace.
    tracker.Run([&](FileJob&) { rc = SHFileOperationA(&operation); }, nullptr);
    EXPECT_EQ(rc, 0);
    // One question for the one existing target, answered with YesToAll.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadWholeFile(files.path() / "out" / "a.txt"), "new");

    // Afterwards the previous interface (none) is back: nobody is asked, nothing replaced.
    files.MakeFileWithText("src/a.txt", "newer");
    EXPECT_NE(SHFileOperationA(&operation), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadWholeFile(files.path() / "out" / "a.txt"), "new");
}
} // namespace
