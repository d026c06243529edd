#include "catalogue/Ordering.h"

namespace {
template <class Number>
int CompareNumbers(Number number1, Number number2, int toggle)
{
    return toggle == 0 ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
}

// Bytes as unsigned values, no locale: the text columns run opposite to the
// number columns for the same toggle.
int CompareTexts(std::string_view text1, std::string_view text2, int toggle)
{
    const int order = toggle ? text1.compare(text2) : text2.compare(text1);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
} // namespace

void SortOrder::ClickHeader(int clickedColumn)
{
    toggle = toggle == 0 ? 1 : 0;
    column = clickedColumn;
}

int SortOrder::Compare(const CString& text1, const CString& text2) const
{
    switch (column) {
    case kColumnKB:
    case kColumnMB:
        return CompareNumbers(ParseLeadingInteger(text1.view()), ParseLeadingInteger(text2.view()), toggle);
    case kColumnGB:
        return CompareNumbers(ParseLeadingReal(text1), ParseLeadingReal(text2), toggle);
    default:
        return CompareTexts(text1.view(), text2.view(), toggle);
    }
}

SortKeys::SortKeys(const SortOrder& order, int rowCount, const std::function<std::string_view(int row)>& cell)
    : m_toggle(order.toggle), m_count(rowCount > 0 ? rowCount : 0)
{
    const auto rows = static_cast<std::size_t>(m_count);
    switch (order.column) {
    case kColumnKB:
    case kColumnMB:
        m_kind = Kind::Integer;
        m_integers.reserve(rows);
        for (int row = 0; row < m_count; ++row)
            m_integers.push_back(ParseLeadingInteger(cell(row)));
        break;
    case kColumnGB:
        m_kind = Kind::Real;
        m_reals.reserve(rows);
        for (int row = 0; row < m_count; ++row)
            m_reals.push_back(ParseLeadingReal(cell(row)));
        break;
    default:
        m_kind = Kind::Text;
        m_texts.reserve(rows);
        for (int row = 0; row < m_count; ++row)
            m_texts.push_back(cell(row));
        break;
    }
}

int SortKeys::Compare(long long row1, long long row2) const
{
    // A row that is not there has an empty cell, as the list reads it.
    const bool has1 = row1 >= 0 && row1 < m_count;
    const bool has2 = row2 >= 0 && row2 < m_count;
    const auto a = static_cast<std::size_t>(row1);
    const auto b = static_cast<std::size_t>(row2);
    switch (m_kind) {
    case Kind::Integer:
        return CompareNumbers(has1 ? m_integers[a] : 0LL, has2 ? m_integers[b] : 0LL, m_toggle);
    case Kind::Real:
        return CompareNumbers(has1 ? m_reals[a] : 0.0, has2 ? m_reals[b] : 0.0, m_toggle);
    case Kind::Text:
        break;
    }
    return CompareTexts(has1 ? m_texts[a] : std::string_view(), has2 ? m_texts[b] : std::string_view(), m_toggle);
}
