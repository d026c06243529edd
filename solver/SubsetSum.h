#pragma once
// Single-disc fill on a subset of items, shared by FillOne and PlanDiscs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::solver::detail {

// Steps of search done so far, shared by every part of one solve.
class WorkMeter {
public:
    std::uint64_t spent() const { return m_spent; }
    void Spend(std::uint64_t steps) { m_spent = steps > kMost - m_spent ? kMost : m_spent + steps; }

    // Far beyond any sensible budget, and keeps every sum in range.
    static constexpr std::uint64_t kMost = std::uint64_t{1} << 60;

private:
    std::uint64_t m_spent = 0;
};

// Where a search must stop, counted in steps of the meter rather than in
// time, so that the same items give the same answer however busy the
// machine is. Copies share the meter, and so the work done.
class Deadline {
public:
    Deadline(WorkMeter& meter, std::uint64_t steps)
        : m_meter(&meter), m_end(meter.spent() + std::min(steps, WorkMeter::kMost - meter.spent()))
    {
    }

    bool Passed() const { return m_meter->spent() >= m_end; }
    std::uint64_t left() const { return Passed() ? 0 : m_end - m_meter->spent(); }
    // Counts work done; true once the deadline has passed.
    bool Spend(std::uint64_t steps) const
    {
        m_meter->Spend(steps);
        return Passed();
    }
    // A deadline part of the way to this one.
    Deadline Share(std::uint64_t parts, std::uint64_t of) const
    {
        return Deadline(*m_meter, of == 0 ? left() : left() / of * parts + left() % of * parts / of);
    }

private:
    WorkMeter* m_meter;
    std::uint64_t m_end;
};

struct SubsetFill {
    std::vector<std::size_t> chosen; // indices into sizes, in no particular order
    std::uint64_t used = 0;
    std::uint64_t upperBound = 0;
    bool proven = false;
    bool timedOut = false;
};

// items: distinct indices into sizes with size > 0; those larger than
// capacity are never chosen.
SubsetFill FillSubset(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& items,
                      std::uint64_t capacity, Deadline deadline);

} // namespace lumora::solver::detail
