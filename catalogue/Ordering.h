#pragma once
// How rows are ordered by a column: the header toggle and the comparison of
// two cells of the sort column.
#include "catalogue/FileCells.h"

struct SortOrder {
    int column = kColumnKB;
    // 0 puts small numbers and late texts first; each header click flips it.
    int toggle = 0;

    void ClickHeader(int clickedColumn);
    // Positive when the row with text1 goes behind the row with text2.
    int Compare(const CString& text1, const CString& text2) const;
};
