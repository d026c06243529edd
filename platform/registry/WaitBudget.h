#pragma once
#include <chrono>

namespace lumora::registry {

// The time this process may spend waiting for other processes' locks on the
// store. Spent, nothing waits (settings are then off) until a lock is had
// again and the budget is refilled, so a lock that is never released costs
// start-up this much once, not once per call.
class WaitBudget {
public:
    explicit WaitBudget(std::chrono::milliseconds full) : m_budget(full), m_left(full) {}
    // Sleeps a short step; false, at once, when nothing is left.
    bool waitStep();
    void refill() { m_left = m_budget; }
    bool spent() const { return m_left.count() <= 0; }

private:
    std::chrono::nanoseconds m_budget;
    std::chrono::nanoseconds m_left;
};

} // namespace lumora::registry
