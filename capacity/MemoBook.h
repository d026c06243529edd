#pragma once
// Memos: up to twenty combinations of checked files, each kept as the names
// of the files that were checked, to be checked again later.
#include <vector>

#include "platform/text/CString.h"
#include "platform/text/CStringList.h"

class MemoBook {
public:
    static constexpr int kCapacity = 20;

    enum class AddResult { Added, Full, NoRows, NoneChecked };

    // rowCount is the number of rows in the list, names those of its checked rows.
    AddResult Add(int rowCount, const std::vector<CString>& names);
    // The same, keeping the names given instead of copying them.
    AddResult Add(int rowCount, std::vector<CString>&& names);
    void Clear();

    int count() const { return static_cast<int>(m_memos.size()); }
    bool full() const { return count() >= kCapacity; }
    // The names of a memo; nullptr for an index that names no memo or an empty one.
    const CStringList* Recall(int index) const;
    const CStringList& names(int index) const { return m_memos.at(static_cast<std::size_t>(index)); }

    // The label the memo list shows for the memo just added.
    static CString Label(int number, int fileCount, const CString& differenceText);
    // What the user is told when a memo could not be added; empty when it was.
    static const char* RefusalText(AddResult result);

private:
    std::vector<CStringList> m_memos;
};
