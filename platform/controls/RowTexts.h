#pragma once
// The cell texts of one list row in a single allocation: the number of cells,
// where each cell ends, then the bytes of all cells one after another. A
// million rows of six short cells then cost one block each instead of a
// vector of strings with a block per long text; a row of short cells keeps
// its ends in two bytes each.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class RowTexts {
public:
    RowTexts() = default;

    // Cells past the last one written read as empty.
    std::string_view cell(std::size_t column) const;
    std::size_t count() const;
    // Writes one cell, adding empty cells before it where there were none.
    void set_cell(std::size_t column, std::string_view text);
    // Asks the processor to fetch the texts before they are read.
    void Prefetch() const { __builtin_prefetch(m_block.get()); }

private:
    struct Layout {
        std::size_t count = 0;
        const char* ends = nullptr;
        std::size_t endBytes = 0;
        const char* texts = nullptr;
        std::size_t End(std::size_t column) const;
        std::string_view Cell(std::size_t column) const;
    };
    Layout Read() const;

    std::unique_ptr<char[]> m_block;
};
