/*
 * Exercises MemoBook, a store of name lists with a fixed capacity. Add takes a row count and the
 * names to keep, and answers with an AddResult; RefusalText turns a refusal into its message.
 * Recall and names give back a stored list by index, and Label builds the line shown for one memo.
 * Each case makes its own book, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "capacity/MemoBook.h"

namespace {
// Copies a brace list of C strings into CString values, so a case can spell its names inline.
std::vector<CString> Names(std::initializer_list<const char*> names)
{
    return std::vector<CString>(names.begin(), names.end());
}

TEST(MemoBook, RefusalsInTheOrderTheyAreChecked)
{
    // The rows show the checking order: a full book answers Full even with no rows or names, an
    // empty table answers NoRows before NoneChecked, and Added maps to an empty text.
    const struct {
        int memosBefore;
        int rows;
        std::vector<CString> names;
        MemoBook::AddResult result;
        const char* text;
    } cases[] = {
        { 0, 0, {}, MemoBook::AddResult::NoRows, "一つ以上のファイルを選択してください" },
        { 0, 3, {}, MemoBook::AddResult::NoneChecked, "ファイルが一つも選択されていません。メモに登録できませんでした。" },
        { 20, 0, {}, MemoBook::AddResult::Full, "メモとして保存できるのは最大20件までです" },
        { 20, 3, Names({ "a" }), MemoBook::AddResult::Full, "メモとして保存できるのは最大20件までです" },
        { 19, 3, Names({ "a" }), MemoBook::AddResult::Added, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemoBook book;
        // Fills the book with one-name memos; a refused fill stops the case, since the expected
        // count would then be wrong.
        for (int i = 0; i < c.memosBefore; ++i)
            ASSERT_EQ(book.Add(1, Names({ "x" })), MemoBook::AddResult::Added);
        EXPECT_EQ(book.Add(c.rows, c.names), c.result);
        EXPECT_STREQ(MemoBook::RefusalText(c.result), c.text);
        // The count grows by one only on Added; a refusal leaves the book as it was.
        EXPECT_EQ(book.count(), c.memosBefore + (c.result == MemoBook::AddResult::Added ? 1 : 0));
    }
}

TEST(MemoBook, TwentyAtMostAndTheKeptOnesStayIntact)
{
    MemoBook book;
    // Forty adds on a book of kCapacity: the later adds are refused, and the first ones are not
    // pushed out, as the loop below checks.
    for (int i = 0; i < 40; ++i)
        book.Add(1, { CString("file" + std::to_string(i)) });
    ASSERT_EQ(book.count(), MemoBook::kCapacity);
    EXPECT_TRUE(book.full());
    for (int i = 0; i < MemoBook::kCapacity; ++i) {
        ASSERT_NE(book.Recall(i), nullptr);
        EXPECT_EQ(book.names(i).items(), std::vector<CString> { CString("file" + std::to_string(i)) });
    }
    // Past the end, Recall gives null while names throws out_of_range, so the two calls need
    // different guards.
    EXPECT_EQ(book.Recall(MemoBook::kCapacity), nullptr);
    EXPECT_THROW(book.names(MemoBook::kCapacity), std::out_of_range);
    book.Clear();
    EXPECT_EQ(book.count(), 0);
    EXPECT_EQ(book.Recall(0), nullptr);
    EXPECT_EQ(book.Add(1, Names({ "again" })), MemoBook::AddResult::Added);
}

TEST(MemoBook, RecallFindsNamesByteForByte)
{
    MemoBook book;
    // A Shift-JIS name whose second byte is a backslash, and names differing in case only.
    book.Add(3, { CString("\x95\x5C.txt"), CString("A.mkv") });
    const CStringList* memo = book.Recall(0);
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->Find(CString("\x95\x5C.txt")));
    EXPECT_TRUE(memo->Find(CString("A.mkv")));
    // Find compares bytes exactly, so case is not folded and a name is not cut short at a single
    // byte.
    EXPECT_FALSE(memo->Find(CString("a.mkv")));
    EXPECT_FALSE(memo->Find(CString("\x95.txt")));
    EXPECT_EQ(book.Recall(-1), nullptr);
}

TEST(MemoBook, LabelCarriesNumberCountAndDifference)
{
    // The number, the file count and the difference text are joined in that order, each after a
    // single space, and the text is kept as given.
    EXPECT_EQ(MemoBook::Label(3, 12, "1.25 余裕").str(), "メモNo.3 ファイル数 12 1.25 余裕");
    EXPECT_EQ(MemoBook::Label(20, 1, "-5 不足").str(), "メモNo.20 ファイル数 1 -5 不足");
}
// Memos of many names, duplicates among them, given by copy or handed over:
// every name is found at its first place, every other text is not, and the
// names keep their order.
TEST(MemoBook, LargeMemosFindEachNameAtItsFirstPlace)
{
    // count names are made from distinct values; handOver picks the Add that takes the vector by
    // move.
    const struct {
        const char* name;
        int count;
        int distinct;
        bool handOver;
    } cases[] = {
        { "one name", 1, 1, false },
        { "across the first growth of the index", 17, 17, true },
        { "many duplicates", 5000, 37, false },
        { "all different, handed over", 20000, 20000, true },
        { "all different, copied", 20000, 20000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CString> names;
        for (int i = 0; i < c.count; ++i)
            names.emplace_back("\xE5\x86\x99\xE7\x9C\x9F-" + std::to_string((i * 7919) % c.distinct) + ".jpg");
        // Kept before the call, because a handed-over vector may be emptied.
        const std::vector<CString> given = names;
        MemoBook book;
        const MemoBook::AddResult added = c.handOver ? book.Add(c.count, std::move(names)) : book.Add(c.count, names);
        ASSERT_EQ(added, MemoBook::AddResult::Added);
        const CStringList* memo = book.Recall(0);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->items(), given);
        std::map<std::string, std::size_t> first;
        for (std::size_t i = 0; i < given.size(); ++i)
            first.try_emplace(given[i].str(), i);
        for (const auto& [text, place] : first)
            ASSERT_EQ(memo->Find(CString(text)), static_cast<POSITION>(&memo->items()[place])) << text;
        for (const char* other : { "", "\xE5\x86\x99\xE7\x9C\x9F-.jpg", "\xE5\x86\x99\xE7\x9C\x9F-0.JPG" })
            EXPECT_EQ(memo->Find(CString(other)), nullptr) << other;
        // The modulus never reaches distinct, so this number is never generated.
        EXPECT_EQ(memo->Find(CString("\xE5\x86\x99\xE7\x9C\x9F-" + std::to_string(c.distinct) + ".jpg")), nullptr);
    }
}
} // namespace
