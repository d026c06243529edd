#pragma once
// How many 2048-byte sectors an image of a given set of files takes: exactly,
// by laying the image out with libisofs without writing it, and as a cheap
// upper bound that a filler can add up file by file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::imaging {

inline constexpr std::uint64_t kImageSectorBytes = 2048;

// Descriptors, path tables and root directories: no image has a smaller file system.
inline constexpr std::uint64_t kLeastFileSystemSectors = 33;

struct ImageEntry {
    std::string name; // leaf name at the image root, bytes
    std::uint64_t size = 0;
};

// Exactly the sectors MasterImage writes for files of these names and sizes.
// 0 when no image can hold the set (two equal names, a name with '/').
// Nothing is read or written, but libisofs lays out every directory: about
// 8 ms for 1,000 files, 0.4 s for 10,000, more when many names clash. Inside
// a search, use the bound below and this once on the chosen set.
std::uint64_t ImageSectorsFor(const std::vector<ImageEntry>& entries);

// What one file adds to the file system: its data, and the bytes of its
// records in the ISO 9660 directory (Rock Ridge fields included), in the
// continuation area that takes Rock Ridge fields too long for a record, and
// in the Joliet directory. Never less than libisofs writes for that file.
// Costs add up; the largest record of a set decides how much a sector can
// waste at its end.
struct FileCost {
    std::uint64_t dataSectors = 0;
    std::uint64_t isoBytes = 0;
    std::uint64_t continuationBytes = 0;
    std::uint64_t jolietBytes = 0;
    std::uint64_t records = 0;              // per tree: one per extent
    std::uint64_t continuationEntries = 0;
    std::uint64_t largestIsoRecord = 0;
    std::uint64_t largestContinuation = 0;
    std::uint64_t largestJolietRecord = 0;

    FileCost& operator+=(const FileCost& other);
};

FileCost CostOf(const std::string& name, std::uint64_t size);

// Upper bound on the sectors outside file data (system area, descriptors,
// path tables, directories, continuation areas) of a set whose costs add up
// to total. It only grows as files are added, so the bound of all candidates
// holds for any subset of them: a filler can keep that many sectors free and
// then count files by their data sectors alone.
std::uint64_t FileSystemSectorsBound(const FileCost& total);
std::uint64_t FileSystemSectorsBound(const std::vector<ImageEntry>& candidates);

// Upper bound on the whole image: never below ImageSectorsFor of the same set.
std::uint64_t ImageSectorsBound(const std::vector<ImageEntry>& entries);

} // namespace lumora::imaging
