#pragma once
// The files an automatic fill or a disc plan chooses among, in 2048-byte
// sectors, with the list rows they came from.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ImageLayout.h"

#include "platform/text/CString.h"

struct DiscRow {
    int row = 0;
    // A pinned file stays checked: it only takes its room on the disc.
    bool pinned = false;
    CString path;
};

struct DiscCandidates {
    std::uint64_t capacity = 0;
    std::uint64_t pinnedSectors = 0;
    // Files that go on no disc: an image of one of them alone is over the target.
    std::size_t tooLarge = 0;
    std::vector<int> rows;
    std::vector<std::uint64_t> sectors;
    // What each candidate, and each pinned file, puts into the disc's file
    // system: its name at the image root and its size in bytes.
    std::vector<lumora::imaging::ImageEntry> entries;
    std::vector<lumora::imaging::ImageEntry> pinnedEntries;
};

// The whole sectors a file of so many bytes takes; an empty one is counted as
// one, so that the meter, which counts every file as at least 1 KB, never
// shows a shortage after a fill.
std::uint64_t SectorsOfFile(std::int64_t bytes);
std::uint64_t SectorsOfTargetKB(long long targetKB);

// Sizes are read afresh from the files, since they may have changed since the
// scan; a file that can no longer be read is left out.
DiscCandidates CollectDiscCandidates(const std::vector<DiscRow>& rows, long long targetKB);
