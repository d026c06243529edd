/*
 * Drives the dialog's run command end to end. Each test builds files on disk, scans them into the
 * list, checks rows, picks one of four operations and an output folder, then clicks 1013. The
 * fixture's desktop answers message boxes, save dialogs and the shell's replace question from
 * queues filled beforehand, and records what was shown. So every test queues its answers before
 * the click. Move and copy put one file per checked row into the output folder; CSV and text write
 * the checked paths to a file chosen in a save dialog. WriterFaults, installed through
 * SetSystemCallsForTesting, makes writes fail so tests can see what a failed export leaves behind.
 */
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/CodePage.h"
#include "settings/RegistryKey.h"
#include "tests/support/DialogFixture.h"
#include "tests/system/WriterFaults.h"

namespace fs = std::filesystem;

namespace {
// Positions in selector 1014; the dialog stores the same number as the operation setting.
constexpr int kMove = 0;
constexpr int kCopy = 1;
constexpr int kCsv = 2;
constexpr int kText = 3;

// Expected texts, matched byte for byte against what the desktop records; the last one is shown
// when an export file cannot be written.
const char* const kAskCreate = "指定されたフォルダは存在しません。作成しますか？";
const char* const kRefusalMove = "出力先フォルダが無いため、ファイルの移動が行えませんでした";
const char* const kRefusalCopy = "出力先フォルダが無いため、ファイルのコピーが行えませんでした";
const char* const kWriteFailed = "ファイルの作成に失敗しました";

// Names directly inside folder, sorted. A missing folder gives an empty list, because the error
// goes into ignored instead of being thrown.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Packaging : public DialogFixture {
protected:
    // Removes any fault writer a test installed, even when an assertion ended the test early,
    // before the base fixture cleans up.
    void TearDown() override
    {
        SetSystemCallsForTesting(nullptr);
        DialogFixture::TearDown();
    }

    fs::path Source() const { return m_files.path() / "src"; }
    fs::path Output() const { return m_files.path() / "out"; }

    // Three files whose names run opposite to their sizes, so that a sort by
    // name reverses the order the scan leaves.
    void ScanThreeFiles()
    {
        m_files.MakeFileWithText("src/a.txt", std::string(30 * 1024, 'a'));
        m_files.MakeFileWithText("src/b.txt", std::string(20 * 1024, 'b'));
        m_files.MakeFileWithText("src/c.txt", std::string(10 * 1024, 'c'));
        Open();
        Scan(Source().string());
        // The scan's KB-ascending order puts the smallest file, c.txt at 10 KB, first.
        ASSERT_EQ(Names(), (std::vector<std::string> { "c.txt", "b.txt", "a.txt" }));
    }

    // Picks the operation, types the output folder and clicks the run command; any answers must
    // already be queued.
    void Run(int operation, const std::string& output)
    {
        Select(1014, operation);
        Type(1004, output);
        Click(1013);
    }

    // Empties the recorded messages, so each call sees only the ones shown since the previous
    // call.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& message : m_desktop.TakeMessages())
            texts.push_back(message.text.str());
        return texts;
    }

    // Column 5 holds the full path of the row's file.
    std::string PathOf(const std::string& name) { return list().ItemText(RowOf(name), 5).str(); }
};

// ---------------------------------------------------------------- the command

TEST_F(Packaging, NoOperationSelectedIsReportedFirstAndPickingOneStoresIt)
{
    {
        // Stores 9, which is outside the four operations, so Open leaves the selector with no
        // selection (-1).
        CRegistryKey settings(kSettingsKey);
        settings.CreateKey(kHiveCurrentUser);
        settings.WriteDword(kHiveCurrentUser, kValueOperation, 9);
    }
    Open();
    EXPECT_EQ(Selection(1014), -1);
    // No rows and no output folder either: only the first fault is reported.
    Click(1013);
    // Only the missing operation is reported, although the list and the output folder are empty
    // too.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "どのように処理するか選択してください" }));

    // Selecting an operation writes the setting at once, before any run.
    Select(1014, 2);
    DWORD stored = 0;
    CRegistryKey settings(kSettingsKey);
    ASSERT_TRUE(settings.ReadDword(kHiveCurrentUser, kValueOperation, &stored));
    EXPECT_EQ(stored, 2u);
    Click(1013);
    EXPECT_EQ(Shown(), (std::vector<std::string> { "まずは手順（２）までを行ってください" }));
}

TEST_F(Packaging, EmptyListIsReportedWhateverTheOutputFolderHolds)
{
    Open();
    // An empty path, a real-looking path and blanks all get the same message, so the empty list is
    // checked before the folder.
    for (const std::string& output : { std::string(), Output().string(), std::string("   ") }) {
        SCOPED_TRACE(output);
        Run(kCopy, output);
        EXPECT_EQ(Shown(), (std::vector<std::string> { "まずは手順（２）までを行ってください" }));
    }
    // With no rows, no folder is ever created.
    EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(Packaging, EmptyOutputFolderIsReportedOnceRowsExist)
{
    ScanThreeFiles();
    Check("a.txt");
    Run(kCopy, "");
    EXPECT_EQ(Shown(), (std::vector<std::string> { "出力先のフォルダを選択してください" }));
    // The source files are left untouched.
    EXPECT_EQ(FilesIn(Source()).size(), 3u);
}

TEST_F(Packaging, PickingAnOperationStoresItAtOnce)
{
    Open();
    CRegistryKey settings(kSettingsKey);
    for (int operation : { 2, 0, 3, 1 }) {
        Select(1014, operation);
        DWORD stored = 77;
        ASSERT_TRUE(settings.ReadDword(kHiveCurrentUser, kValueOperation, &stored));
        EXPECT_EQ(stored, static_cast<DWORD>(operation));
    }
    EXPECT_TRUE(m_desktop.messages.empty());
}

// ------------------------------------------------------- the output folder

TEST_F(Packaging, MissingFolderAnsweredYesIsCreatedAlongThePathAndTheCopyGoesOn)
{
    ScanThreeFiles();
    Check("b.txt");
    // Only the first level exists; answering yes must create both b and c under it.
    fs::create_directories(m_files.path() / "a");
    const fs::path deep = m_files.path() / "a" / "b" / "c";
    m_desktop.QueueMessageAnswer(IDYES);
    Run(kCopy, deep.string());
    const std::vector<ShownMessage> shown = m_desktop.TakeMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kAskCreate);
    // The question is a yes/no box.
    EXPECT_EQ(shown[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(shown[1].text, "1個のファイルをコピーしました");
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(FilesIn(deep), (std::vector<std::string> { "b.txt" }));
    EXPECT_EQ(ReadWholeFile(deep / "b.txt"), std::string(20 * 1024, 'b'));
}

struct RefusalCase {
    const char* label;
    int operation;
    const char* refusal;
};
// Gives gtest a readable name for the parameter in failure output.
void PrintTo(const RefusalCase& testCase, std::ostream* out) { *out << testCase.label; }

class Refusal : public Packaging, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, MissingFolderAnsweredNoRefusesAndCreatesNothing)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("c.txt");
    const fs::path missing = m_files.path() / "x" / "y";
    m_desktop.QueueMessageAnswer(IDNO);
    Run(GetParam().operation, missing.string());
    // Move has its own refusal text; copy, CSV and text all show the copy refusal.
    EXPECT_EQ(Shown(), (std::vector<std::string> { kAskCreate, GetParam().refusal }));
    EXPECT_FALSE(fs::exists(m_files.path() / "x"));
    // A refusal also stops the export operations before their save dialog opens.
    EXPECT_TRUE(m_desktop.saveRequests.empty());
    EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
}

INSTANTIATE_TEST_SUITE_P(EachOperation, Refusal,
                         ::testing::Values(RefusalCase { "move", kMove, kRefusalMove },
                                           RefusalCase { "copy", kCopy, kRefusalCopy },
                                           RefusalCase { "csv", kCsv, kRefusalCopy },
                                           RefusalCase { "text", kText, kRefusalCopy }),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(Packaging, ExistingFolderIsNotQuestioned)
{
    ScanThreeFiles();
    Check("c.txt");
    fs::create_directories(Output());
    Run(kCopy, Output().string());
    // Only the result message appears, with no creation question.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "1個のファイルをコピーしました" }));
}

TEST_F(Packaging, FolderWithAndWithoutFinalSeparatorIsPreparedTheSame)
{
    ScanThreeFiles();
    fs::create_directories(Output());
    const std::string folder = Output().string();
    // Without a final separator the system's own is added; with any of the
    // system's separators ("/" on Linux, "\\" and "/" on Windows) none is.
    std::vector<std::pair<std::string, std::string>> cases = {{folder, (Output() / "package.csv").string()}};
    // kPathSeparators lists the separators the system accepts, so each one is tried once.
    for (const char separator : kPathSeparators)
        cases.emplace_back(folder + separator, folder + separator + "package.csv");
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        // A cancelled save writes nothing; only the initial path the dialog was offered is
        // checked.
        m_desktop.QueueSavePath(std::nullopt);
        Run(kCsv, typed);
        ASSERT_FALSE(m_desktop.saveRequests.empty());
        EXPECT_EQ(m_desktop.saveRequests.back().initialPath.str(), expected);
        // The field keeps what the user typed.
        EXPECT_EQ(dialog().output_folder().str(), typed);
    }
    EXPECT_TRUE(Shown().empty());
}

// ------------------------------------------------------------- move and copy

struct TransferCase {
    const char* label;
    int operation;
    bool move;
    const char* doneSuffix;
    const char* noneText;
};
void PrintTo(const TransferCase& testCase, std::ostream* out) { *out << testCase.label; }

class Transfer : public Packaging, public ::testing::WithParamInterface<TransferCase> {
protected:
    // For example, Done(2) in the move case gives "2" followed by the move suffix.
    std::string Done(int count) const { return std::to_string(count) + GetParam().doneSuffix; }
};

TEST_P(Transfer, OneFilePerCheckedRow)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("c.txt");
    fs::create_directories(Output());
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Done(2) }));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { "a.txt", "c.txt" }));
    EXPECT_EQ(ReadWholeFile(Output() / "a.txt"), std::string(30 * 1024, 'a'));
    EXPECT_EQ(ReadWholeFile(Output() / "c.txt"), std::string(10 * 1024, 'c'));
    if (GetParam().move)
        EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "b.txt" }));
    else
        EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
    // The rows stay as they were, checks and paths included.
    EXPECT_EQ(list().GetItemCount(), 3);
    EXPECT_TRUE(list().GetCheck(RowOf("a.txt")));
    EXPECT_EQ(PathOf("a.txt"), (Source() / "a.txt").string());
}

TEST_P(Transfer, NoneCheckedEndsWithTheNoSuccessText)
{
    ScanThreeFiles();
    // Output() does not exist yet, so the creation question comes first, and yes leaves an empty
    // folder.
    m_desktop.QueueMessageAnswer(IDYES);
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { kAskCreate, GetParam().noneText }));
    EXPECT_TRUE(fs::is_directory(Output()));
    EXPECT_TRUE(FilesIn(Output()).empty());
}

TEST_P(Transfer, AMissingSourceDoesNotCountAndTheOthersGoOn)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("b.txt");
    Check("c.txt");
    // b.txt is removed after the scan, so its row stays checked; that one file fails and the count
    // is 2.
    fs::remove(Source() / "b.txt");
    fs::create_directories(Output());
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Done(2) }));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { "a.txt", "c.txt" }));
}

TEST_P(Transfer, OutputFolderEqualToTheSourceNeverHarmsTheFiles)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("b.txt");
    // With or without a final separator, each target equals the folder its source files are in.
    for (const std::string& typed : { Source().string(), Source().string() + "/" }) {
        SCOPED_TRACE(typed);
        Run(GetParam().operation, typed);
        // No file counts as done, and each keeps its content; no replace question is asked either.
        EXPECT_EQ(Shown(), (std::vector<std::string> { GetParam().noneText }));
        EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
        EXPECT_EQ(ReadWholeFile(Source() / "a.txt"), std::string(30 * 1024, 'a'));
        EXPECT_EQ(ReadWholeFile(Source() / "b.txt"), std::string(20 * 1024, 'b'));
    }
    EXPECT_TRUE(m_desktop.replaceQuestions.empty());
}

TEST_P(Transfer, PathsLongerThan260BytesWork)
{
    fs::path deepSource = m_files.path();
    fs::path deepOutput = m_files.path() / "out";
    // Six 50-character levels under the temporary folder push the file's path past 300 bytes; the
    // source levels use the letters k to p, the output levels p to u.
    for (int level = 0; level < 6; ++level) {
        deepSource /= std::string(50, static_cast<char>('k' + level));
        deepOutput /= std::string(50, static_cast<char>('p' + level));
    }
    const fs::path file = deepSource / "long.txt";
    fs::create_directories(deepSource);
    m_files.MakeFileWithText(fs::relative(file, m_files.path()).string(), "deep content");
    ASSERT_GT(file.string().size(), 300u);
    Open();
    Scan(deepSource.string());
    ASSERT_EQ(Names(), (std::vector<std::string> { "long.txt" }));
    EXPECT_EQ(PathOf("long.txt"), file.string());
    Check("long.txt");
    m_desktop.QueueMessageAnswer(IDYES);
    Run(GetParam().operation, deepOutput.string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { kAskCreate, Done(1) }));
    EXPECT_EQ(ReadWholeFile(deepOutput / "long.txt"), "deep content");
    // A move removes the source file; a copy leaves it.
    EXPECT_EQ(fs::exists(file), !GetParam().move);
}

TEST_P(Transfer, RowsAreProcessedInTheOrderShownAfterASort)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("b.txt");
    Check("c.txt");
    fs::create_directories(Output());
    // Files already there make the shell ask about each one, in processing order.
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        m_files.MakeFileWithText(std::string("out/") + name, "old");
    // Sorting by name turns c, b, a into a, b, c, the order the replace questions must follow.
    list().UserClickHeader(0);
    ASSERT_EQ(Names(), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
    // Answers are used in queue order: replace a.txt, keep b.txt, replace c.txt. The kept file
    // does not count, which gives 2.
    m_desktop.QueueReplaceAnswer(true);
    m_desktop.QueueReplaceAnswer(false);
    m_desktop.QueueReplaceAnswer(true);
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Done(2) }));
    ASSERT_EQ(m_desktop.replaceQuestions.size(), 3u);
    EXPECT_EQ(fs::path(m_desktop.replaceQuestions[0]).filename(), "a.txt");
    EXPECT_EQ(fs::path(m_desktop.replaceQuestions[1]).filename(), "b.txt");
    EXPECT_EQ(fs::path(m_desktop.replaceQuestions[2]).filename(), "c.txt");
    EXPECT_EQ(ReadWholeFile(Output() / "a.txt"), std::string(30 * 1024, 'a'));
    EXPECT_EQ(ReadWholeFile(Output() / "b.txt"), "old");
    EXPECT_EQ(ReadWholeFile(Output() / "c.txt"), std::string(10 * 1024, 'c'));
    // b.txt stays in the source even for a move, because it was not replaced.
    EXPECT_TRUE(fs::exists(Source() / "b.txt"));
}

INSTANTIATE_TEST_SUITE_P(MoveAndCopy, Transfer,
                         ::testing::Values(TransferCase { "move", kMove, true, "個のファイルを移動しました",
                                                          "ファイルの移動が行えませんでした" },
                                           TransferCase { "copy", kCopy, false, "個のファイルをコピーしました",
                                                          "ファイルのコピーが行えませんでした" }),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(Packaging, MovingTwiceFailsEveryFileTheSecondTime)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("c.txt");
    fs::create_directories(Output());
    Run(kMove, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { "2個のファイルを移動しました" }));
    // The sources are gone after the move, so the rerun moves nothing and leaves the first results
    // in place.
    Click(1013);
    EXPECT_EQ(Shown(), (std::vector<std::string> { "ファイルの移動が行えませんでした" }));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { "a.txt", "c.txt" }));
    EXPECT_EQ(ReadWholeFile(Output() / "a.txt"), std::string(30 * 1024, 'a'));
}

struct ReplaceCase {
    const char* label;
    bool replace;
    const char* result;
    bool keepsOld;
};
void PrintTo(const ReplaceCase& testCase, std::ostream* out) { *out << testCase.label; }

class CopyAgain : public Packaging, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(CopyAgain, TheReplaceAnswerDecides)
{
    ScanThreeFiles();
    Check("c.txt");
    fs::create_directories(Output());
    Run(kCopy, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { "1個のファイルをコピーしました" }));
    // Changes the source so that the two outcomes can be told apart by content.
    m_files.MakeFileWithText("src/c.txt", "changed since");
    m_desktop.QueueReplaceAnswer(GetParam().replace);
    Click(1013);
    EXPECT_EQ(Shown(), (std::vector<std::string> { GetParam().result }));
    // Exactly one question is asked, for the c.txt already in the output folder.
    EXPECT_EQ(m_desktop.replaceQuestions.size(), 1u);
    EXPECT_EQ(ReadWholeFile(Output() / "c.txt"),
              GetParam().keepsOld ? std::string(10 * 1024, 'c') : std::string("changed since"));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { "c.txt" }));
}

INSTANTIATE_TEST_SUITE_P(
    YesAndNo, CopyAgain,
    ::testing::Values(ReplaceCase { "yes", true, "1個のファイルをコピーしました", false },
                      ReplaceCase { "no", false, "ファイルのコピーが行えませんでした", true }),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// --------------------------------------------------------------- list export

struct ExportCase {
    const char* label;
    int operation;
    const char* fileName;
    const char* extension;
    const char* filter;
    const char* separator;
    const char* successKind;
};
void PrintTo(const ExportCase& testCase, std::ostream* out) { *out << testCase.label; }

class Export : public Packaging, public ::testing::WithParamInterface<ExportCase> {
protected:
    std::string Success(const std::string& path) const
    {
        // The success text, with the chosen path and the kind of file written.
        return "ファイル名 " + path + " で" + GetParam().successKind + "を作成しました。";
    }
    // Every path is followed by the separator, the last one included: two CSV paths give "p1,p2,".
    std::string Listed(const std::vector<std::string>& paths) const
    {
        std::string text;
        for (const std::string& path : paths)
            text += path + GetParam().separator;
        return text;
    }
    fs::path ListFile() const { return Output() / (std::string("list.") + GetParam().extension); }
};

TEST_P(Export, CheckedPathsEachFollowedByTheSeparatorInShownOrder)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("c.txt");
    fs::create_directories(Output());
    m_desktop.QueueSavePath(CString(ListFile().string()));
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
    // Right after the scan the shown order is c then a, so c.txt's path is written first.
    EXPECT_EQ(ReadWholeFile(ListFile()), Listed({ PathOf("c.txt"), PathOf("a.txt") }));

    ASSERT_EQ(m_desktop.saveRequests.size(), 1u);
    const SaveFileRequest& request = m_desktop.saveRequests[0];
    // The dialog offers the output folder with the case's default file name, extension and filter,
    // and asks before overwriting.
    EXPECT_EQ(request.initialPath.str(), (Output() / GetParam().fileName).string());
    EXPECT_EQ(request.defaultExtension.str(), GetParam().extension);
    EXPECT_EQ(request.filter.str(), GetParam().filter);
    EXPECT_TRUE(request.confirmOverwrite);

    // After a sort the list follows the new order.
    list().UserClickHeader(0);
    m_desktop.QueueSavePath(CString(ListFile().string()));
    Click(1013);
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
    EXPECT_EQ(ReadWholeFile(ListFile()), Listed({ PathOf("a.txt"), PathOf("c.txt") }));
    // Exporting never touches the source files.
    EXPECT_EQ(FilesIn(Source()), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
}

TEST_P(Export, APathWithACommaIsWrittenAsItIs)
{
    m_files.MakeFileWithText("src/one, two.txt", "x");
    Open();
    Scan(Source().string());
    Check("one, two.txt");
    fs::create_directories(Output());
    m_desktop.QueueSavePath(CString(ListFile().string()));
    Run(GetParam().operation, Output().string());
    // The path is written with its comma as it is, without quotes.
    EXPECT_EQ(ReadWholeFile(ListFile()), Listed({ (Source() / "one, two.txt").string() }));
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
}

TEST_P(Export, NoneCheckedWritesAnEmptyFileAndReportsSuccess)
{
    ScanThreeFiles();
    fs::create_directories(Output());
    m_desktop.QueueSavePath(CString(ListFile().string()));
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
    ASSERT_TRUE(fs::exists(ListFile()));
    // With no checked row the file is still created, with zero bytes.
    EXPECT_EQ(fs::file_size(ListFile()), 0u);
}

TEST_P(Export, AnExistingFileChosenIsWrittenAnew)
{
    ScanThreeFiles();
    Check("b.txt");
    // An older, longer file sits at the chosen path; after the export nothing of it remains.
    m_files.MakeFileWithText("out/" + ListFile().filename().string(), std::string(5000, 'z'));
    m_desktop.QueueSavePath(CString(ListFile().string()));
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
    EXPECT_EQ(ReadWholeFile(ListFile()), Listed({ PathOf("b.txt") }));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { ListFile().filename().string() }));
}

TEST_P(Export, CancelledSaveWritesAndShowsNothing)
{
    ScanThreeFiles();
    Check("b.txt");
    m_desktop.QueueMessageAnswer(IDYES);
    // Yes creates the folder, and then the save dialog is cancelled.
    m_desktop.QueueSavePath(std::nullopt);
    Run(GetParam().operation, Output().string());
    // The folder created for the list stays, empty.
    EXPECT_EQ(Shown(), (std::vector<std::string> { kAskCreate }));
    EXPECT_TRUE(fs::is_directory(Output()));
    EXPECT_TRUE(FilesIn(Output()).empty());
}

TEST_P(Export, ANameWithoutExtensionGetsTheDefaultOne)
{
    ScanThreeFiles();
    Check("a.txt");
    fs::create_directories(Output());
    // The returned name has no extension, so the file is written with the case's default one.
    m_desktop.QueueSavePath(CString((Output() / "list").string()));
    Run(GetParam().operation, Output().string());
    EXPECT_EQ(Shown(), (std::vector<std::string> { Success(ListFile().string()) }));
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { ListFile().filename().string() }));
    EXPECT_EQ(ReadWholeFile(ListFile()), Listed({ PathOf("a.txt") }));
}

TEST_P(Export, AFullDiskLeavesNoPartFileAndKeepsAnExistingList)
{
    ScanThreeFiles();
    Check("a.txt");
    Check("b.txt");
    // Length of the full list for the two checked rows in shown order, b then a.
    const std::size_t whole = Listed({ PathOf("b.txt"), PathOf("a.txt") }).size();
    // 0 bytes, 3 bytes and one byte short of whole each leave too little space for the list, so
    // every run fails.
    for (std::size_t afterBytes : { std::size_t { 0 }, std::size_t { 3 }, whole - 1 }) {
        SCOPED_TRACE(afterBytes);
        for (bool existing : { false, true }) {
            SCOPED_TRACE(existing ? "existing list" : "new list");
            std::error_code ignored;
            // Each pass starts from an empty output folder.
            fs::remove_all(Output(), ignored);
            fs::create_directories(Output());
            if (existing)
                m_files.MakeFileWithText("out/" + ListFile().filename().string(), "kept as it was");
            system_test::WriterFaults disk;
            disk.spaceLeft = static_cast<long long>(afterBytes);
            SetSystemCallsForTesting(&disk);
            m_desktop.QueueSavePath(CString(ListFile().string()));
            Run(GetParam().operation, Output().string());
            // Reset right after the run, so the checks below read the disk through the normal
            // calls.
            SetSystemCallsForTesting(nullptr);
            EXPECT_EQ(Shown(), (std::vector<std::string> { kWriteFailed }));
            // A failed write leaves an existing list unchanged and leaves no partial file beside
            // it.
            if (existing) {
                EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { ListFile().filename().string() }));
                EXPECT_EQ(ReadWholeFile(ListFile()), "kept as it was");
            } else {
                EXPECT_TRUE(FilesIn(Output()).empty());
            }
        }
    }
}

TEST_P(Export, AnUnwritableTargetIsReported)
{
    ScanThreeFiles();
    Check("a.txt");
    // A folder named like a list file, and a plain file that a target uses as its folder.
    fs::create_directories(Output() / "folder.csv");
    m_files.MakeFileWithText("out/plain", "a file, not a folder");
    const std::vector<fs::path> targets = {
        Output() / "folder.csv",                // a folder has the name
        Output() / "missing" / "list.csv",      // its folder does not exist
        Output() / "plain" / "list.csv",        // its "folder" is a file
    };
    // Each target fails with the same message, and no rescan happens between runs.
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        m_desktop.QueueSavePath(CString(target.string()));
        Run(GetParam().operation, Output().string());
        EXPECT_EQ(Shown(), (std::vector<std::string> { kWriteFailed }));
    }
    // None of the failures changed what was already there.
    EXPECT_TRUE(fs::is_directory(Output() / "folder.csv"));
    EXPECT_TRUE(FilesIn(Output() / "folder.csv").empty());
    EXPECT_EQ(ReadWholeFile(Output() / "plain"), "a file, not a folder");
    EXPECT_EQ(FilesIn(Output()), (std::vector<std::string> { "folder.csv", "plain" }));
}

INSTANTIATE_TEST_SUITE_P(
    CsvAndText, Export,
    ::testing::Values(ExportCase { "csv", kCsv, "package.csv", "csv", "CSVファイル(カンマ区切り)|*.csv||", ",",
                                   "CSVファイル" },
                      ExportCase { "text", kText, "package.txt", "txt", "テキストファイル|*.txt||", "\r\n",
                                   "テキストファイル" }),
    [](const auto& testCase) { return std::string(testCase.param.label); });
} // namespace
