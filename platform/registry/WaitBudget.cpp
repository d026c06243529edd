/*
 * Spends the wait budget in sleeps of at most 5 ms each, so a final short remainder is slept
 * exactly.
 */
#include "platform/registry/WaitBudget.h"

#include <algorithm>
#include <thread>

namespace lumora::registry {
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(5);

} // namespace

bool WaitBudget::waitStep()
{
    if (m_left.count() <= 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(m_left, kWaitStep));
    // Charges the measured sleep, not the requested step, so oversleeping drains the budget
    // faster; a negative remainder counts as spent.
    m_left -= std::chrono::steady_clock::now() - start;
    return true;
}

} // namespace lumora::registry
