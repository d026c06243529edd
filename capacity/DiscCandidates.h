#pragma once
// The rows an automatic fill or a disc plan chooses among, in sectors.
#include <cstdint>
#include <vector>

#include "dialogs/PackingDlg.h"

struct CPackingDlg::DiscCandidates {
    std::uint64_t capacity = 0;
    std::uint64_t pinnedSectors = 0;
    std::size_t tooLarge = 0;
    std::vector<int> rows;
    std::vector<std::uint64_t> sectors;
};
