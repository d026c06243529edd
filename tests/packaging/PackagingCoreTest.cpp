/*
 * Checks the packaging rules that need no job. It covers which refusal PackagingRefusal gives for
 * an operation index, a row count and an output folder, and what operation indices 0 to 3 stand
 * for, with the list format and texts tied to them. It also covers how WriteList lays out paths,
 * how output folder paths are formed and created, and that the four-argument TransferFiles counts
 * only the files that landed. Each test works in its own TempFolder, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "packaging/FileTransfer.h"
#include "packaging/ListExport.h"
#include "packaging/OutputFolder.h"
#include "packaging/PackagingOperation.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// Each case trips only the first check it fails, so the table fixes the order: an unchosen
// operation (-1) is refused before rows are looked at, no rows before the output folder, and an
// empty folder last; a folder of a single space is not refused.
TEST(PackagingRequest, RefusalsInTheOrderTheyAreChecked)
{
    const struct {
        int operation;
        int rows;
        const char* output;
        const char* refusal;  // nullptr: the command runs
    } cases[] = {
        { -1, 0, "", "どのように処理するか選択してください" },
        { 0, 0, "", "まずは手順（２）までを行ってください" },
        { 3, 5, "", "出力先のフォルダを選択してください" },
        { 1, 5, "/out", nullptr },
        { 2, 1, " ", nullptr },
    };
    for (const auto& c : cases) {
        const char* refusal = PackagingRefusal(c.operation, c.rows, c.output);
        if (c.refusal)
            EXPECT_STREQ(refusal, c.refusal) << c.operation;
        else
            EXPECT_EQ(refusal, nullptr) << c.operation;
    }
}

TEST(PackagingRequest, OperationIndicesKeepTheirMeaning)
{
    EXPECT_EQ(OperationAt(0), PackagingOperation::Move);
    EXPECT_EQ(OperationAt(1), PackagingOperation::Copy);
    EXPECT_EQ(OperationAt(2), PackagingOperation::ExportCsv);
    EXPECT_EQ(OperationAt(3), PackagingOperation::ExportText);
    EXPECT_STREQ(ListFormatFor(PackagingOperation::ExportCsv).fileName, "package.csv");
    EXPECT_STREQ(ListFormatFor(PackagingOperation::ExportText).separator, "\r\n");
    EXPECT_STREQ(TextsFor(PackagingOperation::Move).doneFormat, "%d個のファイルを移動しました");
}

TEST(ListExport, EachPathFollowedByTheSeparator)
{
    TempFolder files;
    // The raw non-ASCII bytes and the comma are written as given, with no quoting or escaping, and
    // the separator also follows the last path.
    const std::vector<CString> paths = { "/a/one.mkv", "/b/\x95\x5C.txt", "/c/with,comma" };
    const struct {
        const char* separator;
        const char* expected;
    } cases[] = {
        { ",", "/a/one.mkv,/b/\x95\x5C.txt,/c/with,comma," },
        { "\r\n", "/a/one.mkv\r\n/b/\x95\x5C.txt\r\n/c/with,comma\r\n" },
    };
    for (const auto& c : cases) {
        // Both cases write this one file, so the exact match shows that a second write replaces
        // the first rather than appending to it.
        const fs::path list = files.path() / "list";
        ASSERT_TRUE(WriteList(CString(list.string()), paths, c.separator));
        EXPECT_EQ(ReadWholeFile(list), c.expected);
    }
    const fs::path empty = files.path() / "empty.csv";
    ASSERT_TRUE(WriteList(CString(empty.string()), {}, ","));
    EXPECT_EQ(ReadWholeFile(empty), "");
}

TEST(OutputFolder, SeparatorExistenceAndCreation)
{
    TempFolder files;
    // A trailing separator is appended, and applying OutputFolderPath again leaves the path as it
    // is.
    const CString folder = OutputFolderPath(CString((files.path() / "out" / "deeper").string()));
    EXPECT_EQ(folder.str(), (files.path() / "out" / "deeper" / "").string());
    EXPECT_FALSE(OutputFolderExists(folder));
    // Neither out nor deeper exists beforehand, so creation makes the missing parent too.
    CreateOutputFolder(folder);
    EXPECT_TRUE(OutputFolderExists(folder));
    EXPECT_TRUE(fs::is_directory(files.path() / "out" / "deeper"));
    EXPECT_EQ(OutputFolderPath(folder).str(), folder.str());
}

TEST(FileTransfer, EachFileIsItsOwnOperationAndOnlyLandedOnesCount)
{
    TempFolder files;
    const fs::path a = files.MakeFileWithText("a.txt", "alpha");
    const fs::path b = files.MakeFileWithText("b.txt", "beta");
    const fs::path missing = files.path() / "missing.txt";
    const fs::path out = files.path() / "out";
    fs::create_directory(out);
    const CString to = OutputFolderPath(CString(out.string()));

    // The missing source in the middle fails alone: the files around it still land, and the count
    // of 2 leaves it out.
    EXPECT_EQ(TransferFiles(PackagingOperation::Copy, { CString(a.string()), CString(missing.string()),
                                                        CString(b.string()) },
                            to, nullptr),
              2);
    EXPECT_EQ(ReadWholeFile(out / "a.txt"), "alpha");
    EXPECT_EQ(ReadWholeFile(out / "b.txt"), "beta");
    EXPECT_TRUE(fs::exists(a));

    const fs::path moved = files.path() / "moved";
    fs::create_directory(moved);
    EXPECT_EQ(TransferFiles(PackagingOperation::Move, { CString(a.string()) },
                            OutputFolderPath(CString(moved.string())), nullptr),
              1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(ReadWholeFile(moved / "a.txt"), "alpha");
}
} // namespace
