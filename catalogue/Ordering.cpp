#include "catalogue/Ordering.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

// Eight bytes from at on as one number, most significant first, missing bytes
// as zero: two texts whose heads differ are ordered as their heads.
std::uint64_t Head(std::string_view text, std::size_t at)
{
    std::uint64_t head = 0;
    for (std::size_t i = at; i < at + 8; ++i)
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return head;
}

// Names in Japanese spend three bytes a character and camera names share
// their first eight, so the first sixteen bytes are kept: most pairs are then
// told apart without reading the texts scattered over the heap.
constexpr std::size_t kHeadBytes = 16;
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
        RankTexts(cell);
        break;
    }
}

void SortKeys::RankTexts(const std::function<std::string_view(int row)>& cell)
{
    // Paths of one folder, and names alike, share a long start; the heads are
    // taken after it so that they tell the texts apart. Each cell is read
    // once, its head taken after the start shared so far; the few read while
    // the shared start was still longer get their heads again at the end.
    struct Entry {
        std::uint64_t head;
        std::uint64_t head2;
        std::string_view rest;
        std::uint32_t row;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(m_count));
    m_texts.reserve(static_cast<std::size_t>(m_count));
    std::string_view first;
    std::size_t common = 0;
    std::size_t stale = 0;  // entries before this one were headed with a longer start
    for (int row = 0; row < m_count; ++row) {
        const std::string_view text = cell(row);
        m_texts.push_back(text);
        if (row == 0) {
            first = text;
            common = text.size();
        }
        std::size_t shared = 0;
        const std::size_t length = std::min(common, text.size());
        while (shared < length && first[shared] == text[shared])
            ++shared;
        if (shared < common) {
            common = shared;
            stale = entries.size();
        }
        const std::string_view rest = text.substr(common);
        entries.push_back(Entry{Head(rest, 0), Head(rest, 8), rest, static_cast<std::uint32_t>(row)});
    }
    for (std::size_t i = 0; i < stale; ++i) {
        entries[i].rest = m_texts[i].substr(common);
        entries[i].head = Head(entries[i].rest, 0);
        entries[i].head2 = Head(entries[i].rest, 8);
    }
    // Equal heads: a text no longer than the head is the start of the other,
    // so the shorter goes first; only longer texts are read beyond the head.
    auto order = [](const Entry& a, const Entry& b) {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        if (a.head2 != b.head2)
            return a.head2 < b.head2 ? -1 : 1;
        if (a.rest.size() <= kHeadBytes || b.rest.size() <= kHeadBytes)
            return a.rest.size() < b.rest.size() ? -1 : (a.rest.size() > b.rest.size() ? 1 : 0);
        return a.rest.substr(kHeadBytes).compare(b.rest.substr(kHeadBytes));
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return order(a, b) < 0; });
    m_textRanks.assign(entries.size(), 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && order(entries[i - 1], entries[i]) != 0)
            ++rank;
        m_textRanks[entries[i].row] = rank;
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
    if (has1 && has2) {
        const int order = m_textRanks[a] < m_textRanks[b] ? -1 : (m_textRanks[a] > m_textRanks[b] ? 1 : 0);
        return m_toggle ? order : -order;
    }
    return CompareTexts(has1 ? m_texts[a] : std::string_view(), has2 ? m_texts[b] : std::string_view(), m_toggle);
}

namespace {
// Places of numbers: equal numbers share one, and the order runs up or down.
template <class Number>
std::vector<std::uint32_t> NumberPlaces(const std::vector<Number>& numbers, bool ascending)
{
    std::vector<std::uint32_t> rows(numbers.size());
    std::iota(rows.begin(), rows.end(), 0u);
    std::sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) { return numbers[a] < numbers[b]; });
    std::vector<std::uint32_t> places(numbers.size());
    std::uint32_t place = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && numbers[rows[i - 1]] < numbers[rows[i]])
            ++place;
        places[rows[i]] = place;
    }
    if (!ascending) {
        for (std::uint32_t& p : places)
            p = place - p;
    }
    return places;
}
} // namespace

std::vector<std::uint32_t> SortKeys::Places() const
{
    // Compare answers 1 for the number toggle 0 when the first is larger, so
    // toggle 0 runs up for numbers and down for texts.
    switch (m_kind) {
    case Kind::Integer:
        return NumberPlaces(m_integers, m_toggle == 0);
    case Kind::Real:
        // A NaN equals every number in the comparison: no places can say that.
        if (std::any_of(m_reals.begin(), m_reals.end(), [](double value) { return std::isnan(value); }))
            return {};
        return NumberPlaces(m_reals, m_toggle == 0);
    case Kind::Text:
        break;
    }
    if (m_toggle)
        return m_textRanks;
    const std::uint32_t last = m_textRanks.empty() ? 0 : *std::max_element(m_textRanks.begin(), m_textRanks.end());
    std::vector<std::uint32_t> places(m_textRanks.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = last - m_textRanks[i];
    return places;
}
