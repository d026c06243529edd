/*
 * Keeps memos as lists of names. An add is refused when the book is full, when the list has no
 * rows, or when no names were given, tested in that order. Label and RefusalText give the texts
 * the dialog shows for each outcome.
 */
#include "capacity/MemoBook.h"

MemoBook::AddResult MemoBook::Add(int rowCount, const std::vector<CString>& names)
{
    // Forwards a copy to the moving overload, so both overloads apply the same refusals.
    return Add(rowCount, std::vector<CString>(names));
}

MemoBook::AddResult MemoBook::Add(int rowCount, std::vector<CString>&& names)
{
    if (full())
        return AddResult::Full;
    if (rowCount == 0)
        return AddResult::NoRows;
    if (names.empty())
        return AddResult::NoneChecked;
    m_memos.emplace_back(std::move(names));
    return AddResult::Added;
}

void MemoBook::Clear()
{
    m_memos.clear();
}

const CStringList* MemoBook::Recall(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    const CStringList& memo = m_memos[static_cast<std::size_t>(index)];
    // An empty memo is reported like a missing index, so callers test only for nullptr.
    return memo.IsEmpty() ? nullptr : &memo;
}

CString MemoBook::Label(int number, int fileCount, const CString& differenceText)
{
    CString label;
    label.Format("メモNo.%d ファイル数 %d %s", number, fileCount, differenceText);
    return label;
}

const char* MemoBook::RefusalText(AddResult result)
{
    switch (result) {
    case AddResult::Full:
        return "メモとして保存できるのは最大20件までです";
    case AddResult::NoRows:
        return "一つ以上のファイルを選択してください";
    case AddResult::NoneChecked:
        return "ファイルが一つも選択されていません。メモに登録できませんでした。";
    case AddResult::Added:
        break;
    }
    // Added reaches here and yields the empty text.
    return "";
}
