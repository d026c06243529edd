#include "platform/controls/RowTexts.h"

#include <algorithm>
#include <cstring>

// Slot 0 of the block holds the cell count, slot 1 + i where cell i ends
// (counted from the start of the texts); the texts follow the last slot.

RowTexts::Offset RowTexts::Read(std::size_t slot) const
{
    Offset value = 0;
    std::memcpy(&value, m_block.get() + slot * sizeof(Offset), sizeof value);
    return value;
}

std::size_t RowTexts::count() const
{
    return m_block ? Read(0) : 0;
}

std::size_t RowTexts::TextBytes() const
{
    const std::size_t cells = count();
    return cells ? Read(cells) : 0;
}

std::string_view RowTexts::cell(std::size_t column) const
{
    const std::size_t cells = count();
    if (column >= cells)
        return {};
    const std::size_t begin = column == 0 ? 0 : Read(column);
    const std::size_t end = Read(column + 1);
    const char* texts = m_block.get() + (cells + 1) * sizeof(Offset);
    return { texts + begin, end - begin };
}

void RowTexts::set_cell(std::size_t column, std::string_view text)
{
    const std::size_t oldCells = count();
    const std::size_t cells = std::max(oldCells, column + 1);
    const std::size_t oldBytes = TextBytes();
    // The bytes before the cell and after it move over whole; only the ends
    // of the cells behind it shift.
    const std::size_t begin = column == 0 ? 0 : (column <= oldCells ? Read(column) : oldBytes);
    const std::size_t end = column < oldCells ? Read(column + 1) : oldBytes;
    const std::size_t bytes = oldBytes - (end - begin) + text.size();

    auto block = std::make_unique_for_overwrite<char[]>((cells + 1) * sizeof(Offset) + bytes);
    auto write = [&](std::size_t slot, std::size_t value) {
        const auto offset = static_cast<Offset>(value);
        std::memcpy(block.get() + slot * sizeof(Offset), &offset, sizeof offset);
    };
    const char* oldTexts = m_block ? m_block.get() + (oldCells + 1) * sizeof(Offset) : nullptr;
    char* texts = block.get() + (cells + 1) * sizeof(Offset);
    if (begin > 0)
        std::memcpy(texts, oldTexts, begin);
    if (!text.empty())
        std::memcpy(texts + begin, text.data(), text.size());
    if (oldBytes > end)
        std::memcpy(texts + begin + text.size(), oldTexts + end, oldBytes - end);

    write(0, cells);
    for (std::size_t i = 0; i < cells; ++i) {
        std::size_t cellEnd = 0;
        if (i < column)
            cellEnd = i < oldCells ? Read(i + 1) : begin;
        else
            cellEnd = (i < oldCells ? Read(i + 1) : end) - (end - begin) + text.size();
        write(i + 1, cellEnd);
    }
    m_block = std::move(block);
}
