// A move or copy as one job: stopped part way, and the replace question's
// answers for the rest of the job.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/DialogFixture.h"

namespace fs = std::filesystem;

namespace {
constexpr int kMove = 0;
constexpr int kCopy = 1;
constexpr int kCsv = 2;
constexpr int kText = 3;
// Large enough that the copy reports its progress from the first chunk on.
constexpr std::size_t kBigFile = 17u << 20;

// Sorted file names in a folder. The error_code overload makes a missing folder give an empty list
// instead of throwing.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Content is fixed by the name: 1000 bytes plus 100 per name character, all the name's first
// character. For example, "a.txt" gives 1500 'a's. The name must not be empty.
std::string Content(const std::string& name)
{
    return std::string(1000 + name.size() * 100, name[0]);
}

// One operation's dialog index, whether the sources leave, and the message tails that follow the
// file count.
struct Kind {
    const char* label;
    int operation;
    bool move;
    const char* doneSuffix;
    const char* stoppedSuffix;
};
const Kind kMoveKind { "move", kMove, true, "個のファイルを移動しました",
                       "個のファイルを移動したところで中止しました。移動したファイルは出力先フォルダに残っています。" };
const Kind kCopyKind { "copy", kCopy, false, "個のファイルをコピーしました",
                       "個のファイルをコピーしたところで中止しました。" };

// Fixture for move, copy and list runs from src to out under the test's temporary folder.
class LongJob : public DialogFixture {
protected:
    fs::path Source() const { return m_files.path() / "src"; }
    fs::path Output() const { return m_files.path() / "out"; }

    // Rows named so that a sort by name puts them in this order.
    void ScanAndCheck(const std::vector<std::string>& names)
    {
        // Files already made, such as a large b.bin, keep their bytes, and only missing names get
        // Content. Since the header click sorts by name and the assert compares order, names must
        // be passed sorted.
        for (const std::string& name : names) {
            if (!fs::exists(Source() / name))
                m_files.MakeFileWithText("src/" + name, Content(name));
        }
        Open();
        Scan(Source().string());
        list().UserClickHeader(0);
        ASSERT_EQ(Names(), names);
        for (const std::string& name : names)
            Check(name);
        fs::create_directories(Output());
    }

    // 1014, 1004 and 1013 are the operation, output folder and run controls, the same ids the
    // other dialog tests name as constants.
    void Run(int operation)
    {
        Select(1014, operation);
        Type(1004, Output().string());
        Click(1013);
    }

    std::vector<std::string> Shown()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& message : m_desktop.TakeMessages())
            texts.push_back(message.text.str());
        return texts;
    }
};

struct StopCase {
    Kind kind;
    int stopAfter;  // files finished when キャンセル is pressed
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.kind.label << " " << c.stopAfter; }

class StopBetweenFiles : public LongJob, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopBetweenFiles, NoFurtherFileStartsAndTheMessageCountsTheDoneOnes)
{
    const std::vector<std::string> names = { "a.txt", "b.txt", "c.txt" };
    ScanAndCheck(names);
    const StopCase& c = GetParam();
    // The expectations below have exactly the first stopAfter names land, so the stop falls
    // between files, with 0 meaning before the first.
    m_desktop.StopJobAfterFiles(c.stopAfter);
    Run(c.kind.operation);

    const std::vector<std::string> landed(names.begin(), names.begin() + c.stopAfter);
    const std::string count = std::to_string(c.stopAfter);
    // A stop after the last file leaves nothing undone: the job is complete.
    const bool complete = c.stopAfter == static_cast<int>(names.size());
    // For example, a move stopped after 2 gives "2" plus the stopped tail, while a stop after 3
    // gives the done tail because nothing was left.
    EXPECT_EQ(Shown(), (std::vector<std::string> { count + (complete ? c.kind.doneSuffix : c.kind.stoppedSuffix) }));
    EXPECT_EQ(FilesIn(Output()), landed);
    for (const std::string& name : landed)
        EXPECT_EQ(ReadWholeFile(Output() / name), Content(name));
    std::vector<std::string> left = names;
    // A move takes the landed files out of the sources, while a copy leaves all three.
    if (c.kind.move)
        left.erase(left.begin(), left.begin() + c.stopAfter);
    EXPECT_EQ(FilesIn(Source()), left);

    ASSERT_EQ(m_desktop.jobs.size(), 1u);
    const ShownJob& job = m_desktop.jobs[0];
    EXPECT_EQ(job.request.totalFiles, 3);
    // Totals are fixed when the job starts: three names of five characters, 1500 bytes each, so
    // 4500 whatever the stop.
    std::uint64_t total = 0;
    for (const std::string& name : names)
        total += Content(name).size();
    EXPECT_EQ(job.request.totalBytes, total);
    // The last progress report counts the finished files and says whether the job ended stopped.
    EXPECT_EQ(job.last.filesFinished, c.stopAfter);
    EXPECT_EQ(job.last.stopped, !complete);
}

// Seven cases: moves stopped after 0 to 3 files and copies after 0, 1 and 3, with test names such
// as move2.
INSTANTIATE_TEST_SUITE_P(MoveAndCopy, StopBetweenFiles,
                         ::testing::Values(StopCase { kMoveKind, 0 }, StopCase { kMoveKind, 1 },
                                           StopCase { kMoveKind, 2 }, StopCase { kMoveKind, 3 },
                                           StopCase { kCopyKind, 0 }, StopCase { kCopyKind, 1 },
                                           StopCase { kCopyKind, 3 }),
                         [](const auto& testCase) {
                             return std::string(testCase.param.kind.label) + std::to_string(testCase.param.stopAfter);
                         });

class StopInsideAFile : public LongJob, public ::testing::WithParamInterface<bool> {};

TEST_P(StopInsideAFile, TheFileInProgressIsAbandonedWithNothingPartialLeft)
{
    // When true, out/b.bin already exists and the replace question is answered Yes before the
    // cancel comes.
    const bool oldCopyThere = GetParam();
    // Made before ScanAndCheck, which leaves existing files alone, so b.bin stays the 17 MB file.
    m_files.MakeFileWithText("src/b.bin", std::string(kBigFile, 'B'));
    if (oldCopyThere)
        m_files.MakeFileWithText("out/b.bin", "old copy");
    ScanAndCheck({ "a.txt", "b.bin", "c.txt" });
    if (oldCopyThere)
        m_desktop.QueueReplaceAnswer(ReplaceAnswer::Yes);
    // The expectations below place the cancel while b.bin, file 2, is being copied: a.txt counts
    // as done and c.txt never starts.
    m_desktop.CancelProgressAfter(1);
    Run(kCopy);

    EXPECT_EQ(Shown(), (std::vector<std::string> { "1" + std::string(kCopyKind.stoppedSuffix) }));
    // No temporary file either: only what landed and what was there.
    const std::vector<std::string> expected =
        oldCopyThere ? std::vector<std::string> { "a.txt", "b.bin" } : std::vector<std::string> { "a.txt" };
    EXPECT_EQ(FilesIn(Output()), expected);
    if (oldCopyThere) {
        // The stopped replacement leaves the old copy's bytes, not a truncated new file.
        EXPECT_EQ(ReadWholeFile(Output() / "b.bin"), "old copy");
    }
    ASSERT_EQ(m_desktop.jobs.size(), 1u);
    // fileNumber 2 is b.bin, the file under way when the stop came.
    EXPECT_EQ(m_desktop.jobs[0].last.fileNumber, 2);
    EXPECT_TRUE(m_desktop.jobs[0].last.stopped);
    // A copy leaves every source in place.
    EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "a.txt", "b.bin", "c.txt" }));
}

INSTANTIATE_TEST_SUITE_P(NewAndReplacing, StopInsideAFile, ::testing::Bool(),
                         [](const auto& testCase) { return testCase.param ? "Replacing" : "New"; });

// Answers are queued in the order the job asks; replaced is the expected outcome for each file.
struct ReplaceCase {
    const char* label;
    std::vector<ReplaceAnswer> answers;  // one per question asked
    std::vector<bool> replaced;          // per file a, b, c
    bool stopped;
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.label; }

class ReplaceForTheRest : public LongJob,
                          public ::testing::WithParamInterface<std::tuple<ReplaceCase, Kind>> {};

TEST_P(ReplaceForTheRest, AnswersHoldForTheRestOfTheJobAndCancelStopsIt)
{
    const auto& [c, kind] = GetParam();
    const std::vector<std::string> names = { "a.txt", "b.txt", "c.txt" };
    for (const std::string& name : names)
        m_files.MakeFileWithText("out/" + name, "old " + name);
    ScanAndCheck(names);
    for (ReplaceAnswer answer : c.answers)
        m_desktop.QueueReplaceAnswer(answer);
    Run(kind.operation);

    // For example, NoThenYesToAll replaces b and c, so done is 2 and the message is "2" with the
    // done tail.
    const int done = static_cast<int>(std::count(c.replaced.begin(), c.replaced.end(), true));
    const std::string count = std::to_string(done);
    // With nothing replaced and no stop, the message is the operation's failure line instead of a
    // count, as in NoToAll.
    const std::string expected = c.stopped ? count + kind.stoppedSuffix
                                 : done > 0 ? count + kind.doneSuffix
                                            : std::string(kind.move ? "ファイルの移動が行えませんでした"
                                                                    : "ファイルのコピーが行えませんでした");
    EXPECT_EQ(Shown(), (std::vector<std::string> { expected }));
    // An answer for all ends the questions: No followed by YesToAll means two questions, not
    // three.
    EXPECT_EQ(m_desktop.replaceQuestions.size(), c.answers.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ReadWholeFile(Output() / names[i]), c.replaced[i] ? Content(names[i]) : "old " + names[i]);
        // A source is gone only when it was moved and its target replaced; a kept target leaves
        // its source in place.
        EXPECT_EQ(fs::exists(Source() / names[i]), !(kind.move && c.replaced[i]));
    }
    // The output always holds the three names, replaced or not.
    EXPECT_EQ(FilesIn(Output()), names);
}

const ReplaceCase kReplaceCases[] = {
    { "YesThenNoToAll", { ReplaceAnswer::Yes, ReplaceAnswer::NoToAll }, { true, false, false }, false },
    { "YesToAll", { ReplaceAnswer::YesToAll }, { true, true, true }, false },
    { "NoThenYesToAll", { ReplaceAnswer::No, ReplaceAnswer::YesToAll }, { false, true, true }, false },
    { "NoToAll", { ReplaceAnswer::NoToAll }, { false, false, false }, false },
    { "YesThenCancel", { ReplaceAnswer::Yes, ReplaceAnswer::Cancel }, { true, false, false }, true },
    { "Cancel", { ReplaceAnswer::Cancel }, { false, false, false }, true },
};

// Six answer cases times move and copy make twelve tests, named like YesToAll_move.
INSTANTIATE_TEST_SUITE_P(MoveAndCopy, ReplaceForTheRest,
                         ::testing::Combine(::testing::ValuesIn(kReplaceCases),
                                            ::testing::Values(kMoveKind, kCopyKind)),
                         [](const auto& testCase) {
                             return std::string(std::get<0>(testCase.param).label) + "_" +
                                    std::get<1>(testCase.param).label;
                         });

struct ListStopCase {
    const char* label;
    int operation;
    bool beforeStart;  // stopped before the list was begun, or after its first path
    bool existing;     // a list of that name was there
};
void PrintTo(const ListStopCase& c, std::ostream* out) { *out << c.label; }

class StopAList : public LongJob, public ::testing::WithParamInterface<ListStopCase> {};

TEST_P(StopAList, NothingPartialAndAnExistingListKept)
{
    const ListStopCase& c = GetParam();
    const std::vector<std::string> names = { "a.txt", "b.txt", "c.txt" };
    ScanAndCheck(names);
    const fs::path listFile = Output() / "list.out";
    if (c.existing)
        m_files.MakeFileWithText("out/list.out", "kept as it was");
    // beforeStart stops with zero files done; otherwise the progress window cancels part way
    // through the list.
    if (c.beforeStart)
        m_desktop.StopJobAfterFiles(0);
    else
        m_desktop.CancelProgressAfter(1);
    // The list's save path is queued before the run asks for it.
    m_desktop.QueueSavePath(CString(listFile.string()));
    Run(c.operation);
    EXPECT_EQ(Shown(), (std::vector<std::string> { "一覧の作成を中止しました。ファイルは作成していません。" }));
    const std::vector<std::string> expected =
        c.existing ? std::vector<std::string> { "list.out" } : std::vector<std::string> {};
    EXPECT_EQ(FilesIn(Output()), expected);
    if (c.existing) {
        EXPECT_EQ(ReadWholeFile(listFile), "kept as it was");
    }
    ASSERT_EQ(m_desktop.jobs.size(), 1u);
    // A list run is a job of a single file, whatever the number of checked rows.
    EXPECT_EQ(m_desktop.jobs[0].request.totalFiles, 1);
    EXPECT_TRUE(m_desktop.jobs[0].last.stopped);
}

// Five cases over the CSV list (index 2) and the text list (index 3).
INSTANTIATE_TEST_SUITE_P(CsvAndText, StopAList,
                         ::testing::Values(ListStopCase { "CsvBeforeStart", kCsv, true, false },
                                           ListStopCase { "CsvMidway", kCsv, false, false },
                                           ListStopCase { "CsvMidwayExisting", kCsv, false, true },
                                           ListStopCase { "TextBeforeStartExisting", kText, true, true },
                                           ListStopCase { "TextMidway", kText, false, false }),
                         [](const auto& testCase) { return std::string(testCase.param.label); });
} // namespace
