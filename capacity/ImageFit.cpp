#include "capacity/ImageFit.h"

#include <algorithm>

namespace {
using lumora::imaging::FileCost;
using lumora::imaging::ImageEntry;

// ISO 9660 addresses sectors in 32 bits: the layout of a larger image wraps
// and comes out small, so only the bound may speak for it. This also keeps the
// layout's work, which grows with every 4 GiB extent, within 2,048 extents.
constexpr std::uint64_t kAddressableSectors = std::uint64_t { 1 } << 32;

std::uint64_t Saturated(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t BoundFor(const FileCost& total)
{
    return Saturated(lumora::imaging::FileSystemSectorsBound(total), total.dataSectors);
}
} // namespace

std::uint64_t MeasuredImageSectors(const std::vector<ImageEntry>& entries, std::size_t exactLimit)
{
    FileCost total;
    std::uint64_t data = 0;
    for (const ImageEntry& entry : entries) {
        const FileCost cost = lumora::imaging::CostOf(entry.name, entry.size);
        data = Saturated(data, cost.dataSectors);
        total += cost;
    }
    // The sum of many huge files may not fit 64 bits; the saturated one does.
    total.dataSectors = data;
    const std::uint64_t bound = BoundFor(total);
    if (entries.size() <= exactLimit && bound < kAddressableSectors) {
        if (const std::uint64_t exact = lumora::imaging::ImageSectorsFor(entries))
            return exact;
    }
    return bound;
}

bool ImageFits(const std::vector<ImageEntry>& entries, std::uint64_t capacity, std::size_t exactLimit)
{
    FileCost total;
    std::uint64_t data = 0;
    for (const ImageEntry& entry : entries) {
        const FileCost cost = lumora::imaging::CostOf(entry.name, entry.size);
        data = Saturated(data, cost.dataSectors);
        total += cost;
    }
    const std::uint64_t system = lumora::imaging::FileSystemSectorsBound(total);
    return Saturated(data, Saturated(system, system)) <= capacity ||
           MeasuredImageSectors(entries, exactLimit) <= capacity;
}

bool ImageAloneFits(const ImageEntry& entry, std::uint64_t capacity, AloneFitMemo* memo)
{
    const FileCost cost = lumora::imaging::CostOf(entry.name, entry.size);
    // No image holds less than its fixed file system beside the data.
    if (cost.dataSectors > capacity || capacity - cost.dataSectors < lumora::imaging::kLeastFileSystemSectors)
        return false;
    // The records of a file of one extent fit the root's sector in every tree,
    // where the bound is the layout. The bound of many extents can be a few
    // sectors off; with room for its file system twice over that cannot matter.
    const std::uint64_t bound = BoundFor(cost);
    if (cost.records == 1 || Saturated(bound, bound - cost.dataSectors) <= capacity || bound >= kAddressableSectors)
        return bound <= capacity;
    const std::array<std::uint64_t, 5> key = { cost.dataSectors, cost.records, cost.isoBytes, cost.continuationBytes,
                                               cost.jolietBytes };
    AloneFitMemo none;
    const auto [known, added] = (memo ? *memo : none).try_emplace(key, 0);
    if (added)
        known->second = lumora::imaging::ImageSectorsFor({ entry });
    return known->second != 0 && known->second <= capacity;
}

std::uint64_t ShrinkToFit(const std::vector<ImageEntry>& base, const std::vector<ImageEntry>& files,
                          std::vector<std::size_t>& chosen, std::uint64_t capacity, std::size_t exactLimit,
                          bool keepOne, std::vector<std::size_t>& dropped)
{
    std::vector<std::size_t> order = chosen;
    std::size_t next = 0; // order[0, next) are dropped
    auto measure = [&] {
        std::vector<ImageEntry> entries = base;
        entries.reserve(base.size() + order.size() - next);
        for (std::size_t k = next; k < order.size(); ++k)
            entries.push_back(files[order[k]]);
        return MeasuredImageSectors(entries, exactLimit);
    };
    std::uint64_t image = measure();
    if (image <= capacity)
        return image;
    // Least data first: the set keeps as much of its data as it can.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size < files[b].size; });
    const std::size_t least = keepOne ? 1 : 0;
    while (image > capacity && order.size() - next > least) {
        // Drop what the overshoot suggests, then look again: records do not
        // free whole sectors, so one round may not be enough.
        const std::uint64_t over = image - capacity;
        std::uint64_t freedSectors = 0;
        std::uint64_t freedBytes = 0;
        do {
            const FileCost cost = lumora::imaging::CostOf(files[order[next]].name, files[order[next]].size);
            freedSectors = Saturated(freedSectors, cost.dataSectors);
            freedBytes += cost.isoBytes + cost.continuationBytes + cost.jolietBytes;
            ++next;
        } while (Saturated(freedSectors, freedBytes / lumora::imaging::kImageSectorBytes) < over &&
                 order.size() - next > least);
        image = measure();
    }
    dropped.insert(dropped.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(next));
    chosen.assign(order.begin() + static_cast<std::ptrdiff_t>(next), order.end());
    std::sort(chosen.begin(), chosen.end());
    return image;
}
