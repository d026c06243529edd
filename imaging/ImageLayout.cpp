#include "imaging/ImageLayout.h"

#include <algorithm>

#include "imaging/IsoTree.h"

namespace lumora::imaging {

std::uint64_t ImageSectorsFor(const std::vector<ImageEntry>& entries)
{
    try {
        std::vector<detail::TreeEntry> tree;
        tree.reserve(entries.size());
        for (const ImageEntry& entry : entries)
            tree.push_back({entry.name, {}, entry.size});
        detail::IsoTree iso;
        detail::TreeError error;
        if (!iso.Build(tree, "CDROM", nullptr, true, error))
            return 0;
        burn_source* source = iso.Open(error);
        if (!source)
            return 0;
        auto bytes = static_cast<std::uint64_t>(source->get_size(source));
        detail::CloseImageStream(source, true);
        return bytes / kImageSectorBytes;
    } catch (...) {
        return 0;
    }
}

namespace {

// Directory records as MasterImage has libisofs write them (level 3, Rock
// Ridge 1.12 with PX, TF and NM, Joliet with version suffix and long names).
constexpr std::uint64_t kRecordHead = 33;      // fixed part of every record
constexpr std::uint64_t kIsoNameMax = 33;      // 31 characters and ";1", padding included
// Names that meet in a tree get digits; 7 cover ten million files.
constexpr std::uint64_t kManglingDigits = 7;
constexpr std::uint64_t kRockRidgeFixed = 44 + 26 + 5; // PX, TF, NM head
constexpr std::uint64_t kContinuationField = 28;
// libisofs counts more for each entry in a continuation area than it writes
// there (and pads the image to what it counted). Measured over names of 100
// to 255 bytes, 12 more bytes an entry always covered it; 16 keeps a margin.
constexpr std::uint64_t kContinuationCounted = 16;
constexpr std::uint64_t kRecordMax = 254;      // records have even lengths
constexpr std::uint64_t kJolietNameMax = 104;  // UTF-16 units with long names allowed
constexpr std::uint64_t kExtentMax = 0xFFFFF800; // bytes per extent of a large file

// Root "." and ".." records, and the extension reference that opens the
// root's continuation area.
constexpr std::uint64_t kIsoRootRecords = 144 + 110;
constexpr std::uint64_t kJolietRootRecords = 34 + 34;
constexpr std::uint64_t kExtensionReference = 237;
// System area, three volume descriptors, four one-sector path tables and one
// sector libisofs keeps before the data; the data never starts before 33.
constexpr std::uint64_t kFixedSectors = 24;
constexpr std::uint64_t kLeastDataStart = kLeastFileSystemSectors;

// UTF-16 units of a UTF-8 name.
std::uint64_t Utf16Units(const std::string& text)
{
    std::uint64_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if ((c & 0xF8) == 0xF0)
            ++units; // beyond the first plane: a surrogate pair
    }
    return units;
}

std::uint64_t CodePoints(const std::string& text)
{
    std::uint64_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Sectors that records need when none may straddle a sector. A sector is
// closed only when the next record does not fit, so every sector but the
// last holds at least 2049 - largest bytes, and at least as many records as
// fit of the largest size; either count bounds the sectors.
std::uint64_t PackedSectors(std::uint64_t bytes, std::uint64_t records, std::uint64_t largest)
{
    if (records == 0)
        return 0;
    std::uint64_t byBytes = (bytes - 1) / (kImageSectorBytes + 1 - largest) + 1;
    std::uint64_t perSector = kImageSectorBytes / largest;
    std::uint64_t byRecords = (records + perSector - 1) / perSector;
    return std::min(byBytes, byRecords);
}

} // namespace

FileCost& FileCost::operator+=(const FileCost& other)
{
    dataSectors += other.dataSectors;
    isoBytes += other.isoBytes;
    continuationBytes += other.continuationBytes;
    jolietBytes += other.jolietBytes;
    records += other.records;
    continuationEntries += other.continuationEntries;
    largestIsoRecord = std::max(largestIsoRecord, other.largestIsoRecord);
    largestContinuation = std::max(largestContinuation, other.largestContinuation);
    largestJolietRecord = std::max(largestJolietRecord, other.largestJolietRecord);
    return *this;
}

FileCost CostOf(const std::string& name, std::uint64_t size)
{
    FileCost cost;
    cost.dataSectors = size / kImageSectorBytes + (size % kImageSectorBytes != 0 ? 1 : 0);
    std::uint64_t extents = size <= kExtentMax ? 1 : (size + kExtentMax - 1) / kExtentMax;

    std::string shown = detail::DisplayNameUtf8(name);
    // Each character of a UTF-8 name, or each byte of any other, gives one
    // ISO 9660 character; a dot may be added, digits, ";1", and a padding
    // byte when the length is even.
    std::uint64_t characters = shown == name ? CodePoints(name) : name.size();
    std::uint64_t isoName = std::min(kIsoNameMax, characters + 1 + kManglingDigits + 2 + 1);
    std::uint64_t isoRecord = kRecordHead + isoName + kRockRidgeFixed + name.size();
    std::uint64_t continuation = 0;
    if (isoRecord > kRecordMax) {
        // The rest of the name moves to the continuation area behind a CE field.
        std::uint64_t room = kRecordMax - kRecordHead - isoName - kRockRidgeFixed - kContinuationField;
        continuation = 5 + name.size() - room + kContinuationCounted;
        isoRecord = kRecordMax;
    }
    std::uint64_t units = Utf16Units(shown);
    if (shown != name)
        units += 4; // " (2)" should the decoded name meet another
    if (name.find_first_not_of('.') == std::string::npos)
        units += 1; // Joliet gives a name of dots one more
    // Joliet turns these into '_', so such names can meet and get digits.
    if (shown.find_first_of("*:;?\\") != std::string::npos)
        units += kManglingDigits;
    std::uint64_t jolietRecord = kRecordHead + 1 + 2 * (std::min(units, kJolietNameMax) + 2);

    cost.isoBytes = extents * isoRecord;
    cost.continuationBytes = extents * continuation;
    cost.jolietBytes = extents * jolietRecord;
    cost.records = extents;
    cost.continuationEntries = continuation > 0 ? extents : 0;
    cost.largestIsoRecord = isoRecord;
    cost.largestContinuation = continuation;
    cost.largestJolietRecord = jolietRecord;
    return cost;
}

std::uint64_t FileSystemSectorsBound(const FileCost& total)
{
    std::uint64_t iso = PackedSectors(kIsoRootRecords + total.isoBytes, 2 + total.records,
                                      std::max<std::uint64_t>(total.largestIsoRecord, 144));
    std::uint64_t continuation =
        PackedSectors(kExtensionReference + total.continuationBytes, 1 + total.continuationEntries,
                      std::max(total.largestContinuation, kExtensionReference));
    std::uint64_t joliet = PackedSectors(kJolietRootRecords + total.jolietBytes, 2 + total.records,
                                         std::max<std::uint64_t>(total.largestJolietRecord, 34));
    return std::max(kLeastDataStart, kFixedSectors + iso + continuation + joliet);
}

std::uint64_t FileSystemSectorsBound(const std::vector<ImageEntry>& candidates)
{
    FileCost total;
    for (const ImageEntry& entry : candidates)
        total += CostOf(entry.name, entry.size);
    return FileSystemSectorsBound(total);
}

std::uint64_t ImageSectorsBound(const std::vector<ImageEntry>& entries)
{
    FileCost total;
    for (const ImageEntry& entry : entries)
        total += CostOf(entry.name, entry.size);
    return FileSystemSectorsBound(total) + total.dataSectors;
}

} // namespace lumora::imaging
