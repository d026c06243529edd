#pragma once
// How rows are ordered by a column: the header toggle and the comparison of
// two cells of the sort column.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "catalogue/FileCells.h"

struct SortOrder {
    int column = kColumnKB;
    // 0 puts small numbers and late texts first; each header click flips it.
    int toggle = 0;

    void ClickHeader(int clickedColumn);
    // Positive when the row with text1 goes behind the row with text2.
    int Compare(const CString& text1, const CString& text2) const;
};

// The sort column's cells of every row, read once when a sort starts, so that
// a comparison compares what was read instead of parsing both texts again.
// Text keys are views of the cells: the rows' texts must not change while
// the keys are in use.
class SortKeys {
public:
    SortKeys() = default;
    // cell(row) is the text of the order's column in row 0 .. rowCount - 1.
    SortKeys(const SortOrder& order, int rowCount, const std::function<std::string_view(int row)>& cell);

    // What order.Compare answers for the cells of the two rows.
    int Compare(long long row1, long long row2) const;
    int count() const { return m_count; }
    // A place per row, 0 first: Compare(a, b) is positive exactly when a's
    // place is after b's, and 0 when the places are equal. Empty when the
    // cells have no such order (a GB cell that reads as no number at all).
    std::vector<std::uint32_t> Places() const;

private:
    enum class Kind { Integer, Real, Text };
    void RankTexts(const std::function<std::string_view(int row)>& cell);

    Kind m_kind = Kind::Text;
    int m_toggle = 0;
    int m_count = 0;
    std::vector<long long> m_integers;
    std::vector<double> m_reals;
    std::vector<std::string_view> m_texts;
    // Each text's place among the distinct texts in byte order: comparing
    // two places answers as comparing the texts, without reading them.
    std::vector<std::uint32_t> m_textRanks;
};
