#include "capacity/AutoFill.h"

#include <algorithm>
#include <cstdint>

#include "capacity/ImageFit.h"
#include "solver/DiscSolver.h"

namespace {
using lumora::imaging::FileCost;
using lumora::imaging::ImageEntry;

// Sets larger than this are checked against the additive bound only: the
// exact layout of tens of thousands of names takes seconds.
constexpr std::size_t kExactCheckLimit = 20000;
// The plan's top-up of disc 1 lays it out exactly only up to this many files,
// where that takes tens of milliseconds; beyond, the bound is within a few
// sectors per thousand files of it anyway.
constexpr std::size_t kExactTopUpLimit = 2500;
// Close enough to the target that another round would gain little.
constexpr std::uint64_t kGoodEnoughSlack = 32;

std::uint64_t Saturated(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

FileCost CostOf(const std::vector<ImageEntry>& entries)
{
    FileCost total;
    for (const ImageEntry& entry : entries)
        total += lumora::imaging::CostOf(entry.name, entry.size);
    return total;
}

lumora::solver::FillResult Fill(const DiscCandidates& candidates, std::uint64_t dataRoom,
                                std::uint64_t budget)
{
    lumora::solver::FillRequest request;
    request.sizes = candidates.sectors;
    request.capacity = dataRoom;
    request.budget = budget;
    return lumora::solver::FillOne(request);
}

// How far a fill may be from the best one for its room; 0 when proven best.
std::uint64_t GapOf(const lumora::solver::FillResult& fill)
{
    return fill.provenOptimal || fill.upperBound <= fill.used ? 0 : fill.upperBound - fill.used;
}

std::vector<ImageEntry> EntriesOf(const DiscCandidates& candidates, const std::vector<std::size_t>& chosen)
{
    std::vector<ImageEntry> entries = candidates.pinnedEntries;
    for (std::size_t index : chosen)
        entries.push_back(candidates.entries[index]);
    return entries;
}

std::uint64_t BoundOf(const DiscCandidates& candidates, const std::vector<std::size_t>& chosen)
{
    return lumora::imaging::ImageSectorsBound(EntriesOf(candidates, chosen));
}

std::uint64_t ExactOf(const DiscCandidates& candidates, const std::vector<std::size_t>& chosen)
{
    return MeasuredImageSectors(EntriesOf(candidates, chosen), kExactCheckLimit);
}

struct FillState {
    std::uint64_t room = 0;  // data sectors the chosen files may take
    std::vector<std::size_t> chosen;
    std::uint64_t image = 0;  // the image they make, never above the capacity
    std::uint64_t gap = 0;    // sectors the fill may be from the best for its room
};

// Gives the data the room that the image leaves unused, and takes back what
// an image over the target overshoots, for a few rounds; only fills whose
// image fits are kept.
template <typename Measure>
void Refine(const DiscCandidates& candidates, std::uint64_t free, FillState& best, int rounds, Measure measure)
{
    best.image = measure(candidates, best.chosen);
    if (best.image > candidates.capacity || candidates.capacity - best.image <= kGoodEnoughSlack ||
        best.chosen.size() == candidates.entries.size())
        return;
    std::uint64_t room = std::min(free, Saturated(best.room, candidates.capacity - best.image));
    for (int round = 0; round < rounds && room > best.room; ++round) {
        lumora::solver::FillResult wider = Fill(candidates, room, lumora::solver::StepsForMilliseconds(40));
        const std::uint64_t image = measure(candidates, wider.chosen);
        if (image <= candidates.capacity) {
            if (image <= best.image)
                return;
            best = FillState { room, std::move(wider.chosen), image, GapOf(wider) };
            if (candidates.capacity - image <= kGoodEnoughSlack)
                return;
            room = std::min(free, Saturated(room, candidates.capacity - image));
        } else {
            // Over the target: step back by the overshoot, or halfway when that
            // would step behind the last room that fitted.
            const std::uint64_t over = image - candidates.capacity;
            room = room - best.room > over ? room - over : best.room + (room - best.room) / 2;
        }
    }
}

// The rounds above keep only fills that fit by their measure, but the first
// fill is kept as it came: should its exact image be over the target, give
// the data less room by the overshoot, and as a last resort drop files.
void FitTarget(const DiscCandidates& candidates, FillState& best)
{
    for (int round = 0; round < 3 && best.image > candidates.capacity; ++round) {
        const std::uint64_t over = best.image - candidates.capacity;
        // Less room than the chosen files take, or the same fill comes back.
        std::uint64_t data = 0;
        for (std::size_t index : best.chosen)
            data += candidates.sectors[index];
        if (data <= over)
            break;
        const std::uint64_t room = data - over;
        lumora::solver::FillResult narrower = Fill(candidates, room, lumora::solver::StepsForMilliseconds(40));
        const std::uint64_t image = ExactOf(candidates, narrower.chosen);
        best = FillState { room, std::move(narrower.chosen), image, GapOf(narrower) };
    }
    if (best.image > candidates.capacity) {
        std::vector<std::size_t> dropped;
        best.image = ShrinkToFit(candidates.pinnedEntries, candidates.entries, best.chosen, candidates.capacity,
                                 kExactCheckLimit, false, dropped);
    }
}
} // namespace

std::optional<FillChoice> ChooseFill(const DiscCandidates& candidates)
{
    if (candidates.pinnedSectors > candidates.capacity)
        return std::nullopt;
    if (!candidates.pinnedEntries.empty() &&
        !ImageFits(candidates.pinnedEntries, candidates.capacity, kExactCheckLimit))
        return std::nullopt;
    // The disc also holds its file system. Keeping room for the file system of
    // every candidate makes any choice fit; the rounds then give back what the
    // chosen set does not need, first by the quick bound, then exactly.
    FileCost everything = CostOf(candidates.pinnedEntries);
    everything += CostOf(candidates.entries);
    const std::uint64_t reserve = lumora::imaging::FileSystemSectorsBound(everything);
    const std::uint64_t free = candidates.capacity - candidates.pinnedSectors;
    FillState best;
    best.room = free > reserve ? free - reserve : 0;
    lumora::solver::FillResult first = Fill(candidates, best.room, lumora::solver::StepsForMilliseconds(150));
    best.chosen = std::move(first.chosen);
    best.gap = GapOf(first);
    Refine(candidates, free, best, 6, BoundOf);
    Refine(candidates, free, best, 2, ExactOf);
    FitTarget(candidates, best);

    FillChoice choice;
    choice.rows.reserve(best.chosen.size());
    for (std::size_t index : best.chosen)
        choice.rows.push_back(candidates.rows[index]);
    choice.unprovenSectors = best.gap;
    return choice;
}

namespace {

// Records are a fraction of a sector each: the top-up counts in 1/64 sectors
// so that the files of small names do not each seem to cost a whole sector.
constexpr std::uint64_t kTopUpScale = 64;

std::uint64_t RecordUnits(const FileCost& cost)
{
    const std::uint64_t bytes = cost.isoBytes + cost.continuationBytes + cost.jolietBytes;
    return (bytes * kTopUpScale + lumora::imaging::kImageSectorBytes - 1) / lumora::imaging::kImageSectorBytes;
}

// The plan reserves for every disc the file system of its fullest one, so a
// disc of fewer or shorter names keeps room that its own image leaves unused.
// Later discs' files move onto disc 1 while its exact image still fits.
void TopUpFirstDisc(const DiscCandidates& candidates, const std::vector<FileCost>& costs,
                    std::vector<std::vector<std::size_t>>& discs)
{
    if (discs.size() < 2)
        return;
    std::vector<ImageEntry> first;
    for (std::size_t index : discs[0])
        first.push_back(candidates.entries[index]);
    const std::uint64_t current = MeasuredImageSectors(first, kExactTopUpLimit);
    if (current >= candidates.capacity || candidates.capacity - current <= kGoodEnoughSlack)
        return;

    std::vector<std::size_t> later;
    std::vector<std::uint64_t> weights;
    for (std::size_t disc = 1; disc < discs.size(); ++disc) {
        for (std::size_t index : discs[disc]) {
            if (candidates.sectors[index] >= candidates.capacity - current)
                continue;
            later.push_back(index);
            weights.push_back(candidates.sectors[index] * kTopUpScale + RecordUnits(costs[index]));
        }
    }
    // Records cannot straddle a sector, so a tree may lose a little at its end;
    // an image that comes out too large tries again with that much less.
    std::uint64_t margin = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint64_t room = candidates.capacity - current;
        if (room <= margin)
            return;
        lumora::solver::FillRequest request;
        request.sizes = weights;
        request.capacity = (room - margin) * kTopUpScale;
        request.budget = lumora::solver::StepsForMilliseconds(40);
        const lumora::solver::FillResult fill = lumora::solver::FillOne(request);
        if (fill.chosen.empty())
            return;
        std::vector<ImageEntry> withMoved = first;
        std::vector<char> moved(candidates.entries.size(), 0);
        for (std::size_t pick : fill.chosen) {
            moved[later[pick]] = 1;
            withMoved.push_back(candidates.entries[later[pick]]);
        }
        const std::uint64_t after = MeasuredImageSectors(withMoved, kExactTopUpLimit);
        if (after > candidates.capacity) {
            margin += after - candidates.capacity + 1;
            continue;
        }
        if (after <= current)
            return;
        for (std::size_t disc = 1; disc < discs.size(); ++disc)
            std::erase_if(discs[disc], [&](std::size_t index) { return moved[index] != 0; });
        for (std::size_t pick : fill.chosen)
            discs[0].push_back(later[pick]);
        std::sort(discs[0].begin(), discs[0].end());
        std::erase_if(discs, [](const std::vector<std::size_t>& disc) { return disc.empty(); });
        return;
    }
}
} // namespace

namespace {
using Disc = std::vector<std::size_t>;

// The plan lays out exactly discs of up to this many files, and this many
// files in all: a layout takes about 40 µs a file at 5,000 files, and more
// per file beyond. Other discs are measured by the bound alone.
constexpr std::size_t kExactPlanDiscFiles = 5000;
constexpr std::size_t kExactPlanFiles = 10000;

struct BoundPlan {
    std::vector<Disc> discs; // indices into the candidates
    // No plan of these files needs fewer discs; 0 when nothing is proven.
    std::size_t lowerBound = 0;
};

// Plans the files of items onto discs whose bounds fit the target. Each disc
// holds its own file system: plan for the data, then keep back as much as the
// fullest file system of the plan overshoots, and plan again. No image is
// smaller than its fixed descriptors, so the first round's bound, planned for
// the data in what they leave, holds for the images too; the later rounds'
// bounds are for a smaller disc and prove nothing.
BoundPlan PlanByBound(const DiscCandidates& candidates, const std::vector<FileCost>& costs,
                      const std::vector<std::size_t>& items, std::uint64_t budget)
{
    BoundPlan result;
    std::uint64_t reserve = lumora::imaging::kLeastFileSystemSectors;
    lumora::solver::PlanResult plan;
    for (int round = 0; round < 6; ++round) {
        lumora::solver::PlanRequest request;
        const std::uint64_t room = candidates.capacity > reserve ? candidates.capacity - reserve : 0;
        request.capacity = std::max<std::uint64_t>(1, room);
        request.budget = round == 0 ? budget : budget / 3;
        // Every file fits the target alone; one that no longer fits beside the
        // reserve counts as a full disc, so that it goes on a disc of its own.
        bool clamped = false;
        request.sizes.reserve(items.size());
        for (std::size_t item : items) {
            clamped = clamped || candidates.sectors[item] > request.capacity;
            request.sizes.push_back(std::min(candidates.sectors[item], request.capacity));
        }
        plan = lumora::solver::PlanDiscs(request);
        if (plan.discs.empty())
            return BoundPlan {};
        if (round == 0 && !clamped)
            result.lowerBound = plan.lowerBound;
        std::uint64_t overshoot = 0;
        for (const Disc& disc : plan.discs) {
            if (disc.size() < 2)
                continue; // a file alone fits the target
            FileCost total;
            std::uint64_t data = 0;
            for (std::size_t k : disc) {
                total += costs[items[k]];
                data += candidates.sectors[items[k]];
            }
            const std::uint64_t image = Saturated(data, lumora::imaging::FileSystemSectorsBound(total));
            if (image > candidates.capacity)
                overshoot = std::max(overshoot, image - candidates.capacity);
        }
        if (overshoot == 0)
            break;
        reserve = Saturated(reserve, overshoot);
    }
    for (Disc& disc : plan.discs) {
        for (std::size_t& k : disc)
            k = items[k];
    }
    result.discs = std::move(plan.discs);
    return result;
}

// Sectors that adding files to a set may waste at the ends of its three
// trees of records, beyond the bytes of the records themselves.
constexpr std::uint64_t kTreeEndWaste = 3;

// Measures every disc, exactly while that stays cheap, and takes files off a
// disc whose image is over the target until it fits. Those files go onto
// other discs that have room, else onto discs of their own, measured the same
// way. Fewer files each time, and after a few rounds each file that is still
// left over goes alone, so this ends.
bool FitDiscs(const DiscCandidates& candidates, const std::vector<FileCost>& costs, std::vector<Disc>& discs,
              std::size_t& exactFiles, int depth = 0)
{
    auto shrink = [&](Disc& disc, std::vector<std::size_t>& dropped) {
        // A disc with room for its file system twice over needs no layout.
        FileCost total;
        std::uint64_t data = 0;
        for (std::size_t index : disc) {
            total += costs[index];
            data = Saturated(data, costs[index].dataSectors);
        }
        const std::uint64_t system = lumora::imaging::FileSystemSectorsBound(total);
        const bool roomy = Saturated(data, Saturated(system, system)) <= candidates.capacity;
        const bool exact =
            !roomy && disc.size() <= kExactPlanDiscFiles && exactFiles + disc.size() <= kExactPlanFiles;
        if (exact)
            exactFiles += disc.size();
        return ShrinkToFit({}, candidates.entries, disc, candidates.capacity, exact ? kExactPlanDiscFiles : 0, true,
                           dropped);
    };
    std::vector<std::uint64_t> images(discs.size());
    std::vector<std::pair<std::size_t, std::size_t>> dropped; // (file, disc it came off)
    for (std::size_t d = 0; d < discs.size(); ++d) {
        std::vector<std::size_t> off;
        images[d] = shrink(discs[d], off);
        for (std::size_t index : off)
            dropped.emplace_back(index, d);
    }
    if (dropped.empty())
        return true;

    // Largest first onto the first disc whose room takes it by the bytes of
    // its records; the discs that took some are measured again.
    std::stable_sort(dropped.begin(), dropped.end(), [&](const auto& a, const auto& b) {
        return candidates.sectors[a.first] > candidates.sectors[b.first];
    });
    std::vector<std::uint64_t> added(discs.size(), 0);
    std::vector<std::size_t> homeless;
    for (const auto& [index, from] : dropped) {
        const FileCost& cost = costs[index];
        constexpr std::uint64_t kSector = lumora::imaging::kImageSectorBytes;
        const std::uint64_t records = cost.isoBytes + cost.continuationBytes + cost.jolietBytes;
        const std::uint64_t need = Saturated(cost.dataSectors, (records + kSector - 1) / kSector);
        bool placed = false;
        for (std::size_t d = 0; d < discs.size() && !placed; ++d) {
            const std::uint64_t used = Saturated(Saturated(images[d], kTreeEndWaste), added[d]);
            if (d == from || used > candidates.capacity || candidates.capacity - used < need)
                continue;
            discs[d].push_back(index);
            added[d] += need;
            placed = true;
        }
        if (!placed)
            homeless.push_back(index);
    }
    for (std::size_t d = 0; d < discs.size(); ++d) {
        if (added[d] > 0)
            shrink(discs[d], homeless);
    }
    if (homeless.empty())
        return true;

    std::sort(homeless.begin(), homeless.end());
    BoundPlan more;
    if (depth < 3) {
        more = PlanByBound(candidates, costs, homeless, lumora::solver::StepsForMilliseconds(200));
        if (more.discs.empty() || !FitDiscs(candidates, costs, more.discs, exactFiles, depth + 1))
            return false;
    } else {
        for (std::size_t index : homeless)
            more.discs.push_back(Disc { index });
    }
    discs.insert(discs.end(), std::make_move_iterator(more.discs.begin()), std::make_move_iterator(more.discs.end()));
    return true;
}
} // namespace

DiscPlan PlanDiscMemos(const DiscCandidates& candidates, int rowCount, int memoLimit)
{
    std::vector<FileCost> costs;
    costs.reserve(candidates.entries.size());
    for (const ImageEntry& entry : candidates.entries)
        costs.push_back(lumora::imaging::CostOf(entry.name, entry.size));
    std::vector<std::size_t> all(candidates.entries.size());
    for (std::size_t index = 0; index < all.size(); ++index)
        all[index] = index;

    BoundPlan plan = PlanByBound(candidates, costs, all, lumora::solver::StepsForMilliseconds(1500));
    if (plan.discs.empty())
        return DiscPlan {};
    TopUpFirstDisc(candidates, costs, plan.discs);
    std::size_t exactFiles = 0;
    if (!FitDiscs(candidates, costs, plan.discs, exactFiles))
        return DiscPlan {};

    DiscPlan result;
    result.discCount = plan.discs.size();
    result.lowerBound = std::min(std::max<std::size_t>(plan.lowerBound, 1), result.discCount);
    result.provenMinimal = result.discCount == result.lowerBound;
    const std::size_t kept = std::min<std::size_t>(plan.discs.size(), static_cast<std::size_t>(memoLimit));
    for (std::size_t disc = 0; disc < kept; ++disc) {
        std::vector<char> checks(static_cast<std::size_t>(rowCount), 0);
        for (std::size_t index : plan.discs[disc])
            checks[static_cast<std::size_t>(candidates.rows[index])] = 1;
        result.memoChecks.push_back(std::move(checks));
    }
    return result;
}

CString TooLargeText(std::size_t count)
{
    CString text;
    if (count > 0)
        text.Format("ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが%d個あります。どのディスクにも入らないため、対象から外しました。", count);
    return text;
}

CString TooManyDiscsText(std::size_t discCount, int memoLimit)
{
    CString text;
    if (discCount > static_cast<std::size_t>(memoLimit))
        text.Format("ディスクが%d枚必要です。メモは最大20件のため、最初の20枚分をメモにしました。", discCount);
    return text;
}

CString UnprovenFillText(std::uint64_t sectors)
{
    CString text;
    if (sectors > 0)
        text.Format("決められた探索の範囲では最良の組み合わせであることを確かめられませんでした。最良の組み合わせより最大%dセクタ（%d KB）少ない可能性があります。",
                    sectors, sectors * 2);
    return text;
}

CString UnprovenPlanText(const DiscPlan& plan)
{
    CString text;
    if (plan.discCount > 0 && !plan.provenMinimal)
        text.Format("決められた探索の範囲では最少の枚数であることを確かめられませんでした。%d枚の計画ですが、必要な枚数より1枚多い可能性があります（少なくとも%d枚は必要です）。",
                    plan.discCount, plan.lowerBound);
    return text;
}
