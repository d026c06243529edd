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
    const std::string_view old = cell(column);
    const std::size_t bytes = oldBytes - old.size() + text.size();

    auto block = std::make_unique_for_overwrite<char[]>((cells + 1) * sizeof(Offset) + bytes);
    auto write = [&](std::size_t slot, std::size_t value) {
        const auto offset = static_cast<Offset>(value);
        std::memcpy(block.get() + slot * sizeof(Offset), &offset, sizeof offset);
    };
    char* texts = block.get() + (cells + 1) * sizeof(Offset);
    write(0, cells);
    std::size_t end = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::string_view piece = i == column ? text : cell(i);
        if (!piece.empty())
            std::memcpy(texts + end, piece.data(), piece.size());
        end += piece.size();
        write(i + 1, end);
    }
    m_block = std::move(block);
}
