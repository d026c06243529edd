#include "platform/controls/RowTexts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

// A row whose cells are few and short, as nearly every row is, keeps its
// count in the first byte and each cell's end in two bytes; any other keeps
// kWide in the first byte, then the count and the ends in four bytes each.
// The texts follow the last end, and the ends count from the start of the texts.

namespace {
constexpr unsigned char kWide = 0xFF;
constexpr std::size_t kNarrowEnd = 0xFFFF;

template <class Number>
std::size_t ReadNumber(const char* at)
{
    Number value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class Number>
void WriteNumber(char* at, std::size_t value)
{
    const auto number = static_cast<Number>(value);
    std::memcpy(at, &number, sizeof number);
}
} // namespace

RowTexts::Layout RowTexts::Read() const
{
    Layout layout;
    if (!m_block)
        return layout;
    const char* block = m_block.get();
    if (static_cast<unsigned char>(block[0]) != kWide) {
        layout.count = static_cast<unsigned char>(block[0]);
        layout.ends = block + 1;
        layout.endBytes = sizeof(std::uint16_t);
    } else {
        layout.count = ReadNumber<std::uint32_t>(block + 1);
        layout.ends = block + 1 + sizeof(std::uint32_t);
        layout.endBytes = sizeof(std::uint32_t);
    }
    layout.texts = layout.ends + layout.count * layout.endBytes;
    return layout;
}

std::size_t RowTexts::Layout::End(std::size_t column) const
{
    const char* at = ends + column * endBytes;
    return endBytes == sizeof(std::uint16_t) ? ReadNumber<std::uint16_t>(at) : ReadNumber<std::uint32_t>(at);
}

std::string_view RowTexts::Layout::Cell(std::size_t column) const
{
    const std::size_t begin = column == 0 ? 0 : End(column - 1);
    return {texts + begin, End(column) - begin};
}

std::size_t RowTexts::count() const
{
    return Read().count;
}

std::string_view RowTexts::cell(std::size_t column) const
{
    const Layout layout = Read();
    return column < layout.count ? layout.Cell(column) : std::string_view();
}

void RowTexts::set_cell(std::size_t column, std::string_view text)
{
    const Layout old = Read();
    const std::size_t cells = std::max(old.count, column + 1);
    // The old block stays until the new one is whole, so text may be one of its cells.
    // A list's rows have a few cells: those need no heap.
    constexpr std::size_t kFewCells = 16;
    std::array<std::string_view, kFewCells> few;
    std::vector<std::string_view> many(cells > kFewCells ? cells : 0);
    const std::span<std::string_view> texts =
        cells > kFewCells ? std::span<std::string_view>(many) : std::span<std::string_view>(few.data(), cells);
    for (std::size_t i = 0; i < old.count; ++i)
        texts[i] = old.Cell(i);
    texts[column] = text;
    std::size_t bytes = 0;
    for (const std::string_view t : texts)
        bytes += t.size();

    const bool narrow = cells < kWide && bytes <= kNarrowEnd;
    const std::size_t endBytes = narrow ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
    const std::size_t header = (narrow ? 1 : 1 + sizeof(std::uint32_t)) + cells * endBytes;
    auto block = std::make_unique_for_overwrite<char[]>(header + bytes);
    char* ends = block.get() + 1;
    if (narrow) {
        block[0] = static_cast<char>(cells);
    } else {
        block[0] = static_cast<char>(kWide);
        WriteNumber<std::uint32_t>(ends, cells);
        ends += sizeof(std::uint32_t);
    }
    char* out = block.get() + header;
    std::size_t end = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (!texts[i].empty())
            std::memcpy(out + end, texts[i].data(), texts[i].size());
        end += texts[i].size();
        if (narrow)
            WriteNumber<std::uint16_t>(ends + i * endBytes, end);
        else
            WriteNumber<std::uint32_t>(ends + i * endBytes, end);
    }
    m_block = std::move(block);
}
