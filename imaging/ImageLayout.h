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

struct ImageEntry {
    std::string name; // leaf name at the image root, bytes
    std::uint64_t size = 0;
};

// Exactly the sectors MasterImage writes for files of these names and sizes.
// 0 when no image can hold the set (two equal names, a name with '/').
// Costs about as much as laying out the directories: milliseconds per
// thousand files, nothing read or written.
std::uint64_t ImageSectorsFor(const std::vector<ImageEntry>& entries, const std::string& volumeLabel = "CDROM");

// What one file adds to the file system: its data and the bytes of its
// records in the ISO 9660 directory (with Rock Ridge), in the continuation
// area that takes Rock Ridge fields too long for the record, and in the
// Joliet directory. Never less than libisofs writes for that file.
struct FileCost {
    std::uint64_t dataSectors = 0;
    std::uint64_t isoBytes = 0;
    std::uint64_t continuationBytes = 0;
    std::uint64_t jolietBytes = 0;
    std::uint64_t largestIsoRecord = 0;
    std::uint64_t largestJolietRecord = 0;

    FileCost& operator+=(const FileCost& other);
};

FileCost CostOf(const std::string& name, std::uint64_t size);

// Sectors outside file data: system area, volume descriptors, path tables
// and both root directories, none of which grow with the files.
std::uint64_t FixedSectors();

// Upper bound on the sectors of the directories and continuation areas of a
// set whose costs add up to total, padding at sector ends included.
std::uint64_t DirectorySectorsBound(const FileCost& total);

// Upper bound on the whole image: never below ImageSectorsFor of the same set.
std::uint64_t ImageSectorsBound(const std::vector<ImageEntry>& entries);

// Sectors a filler keeps free for the file system when it may choose any
// subset of candidates: the bound only grows with the set, so the bound of
// all candidates covers every subset. With capacity minus this, a filler can
// count files by their data sectors alone.
std::uint64_t FileSystemSectorsBound(const std::vector<ImageEntry>& candidates);

} // namespace lumora::imaging
