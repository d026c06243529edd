/*
 * Tells a polling thread when a tick is due. Start launches a thread that runs Run and raises
 * m_due each time its wait times out, first after m_first and then every m_period. Stop sets
 * m_stopping under the mutex, wakes that thread and joins it. If no thread can be created, the
 * ticker falls back to reading the clock against m_next.
 */
#include "platform/desktop/BusyTicker.h"

#include <system_error>

BusyTicker::BusyTicker(std::chrono::milliseconds first, std::chrono::milliseconds period)
    : m_first(first), m_period(period)
{}

BusyTicker::~BusyTicker()
{
    Stop();
}

void BusyTicker::Start()
{
    if (m_running)
        return;
    m_running = true;
    // Clears any tick left from an earlier run, so the first Due after Start waits a full m_first.
    m_due.store(false, std::memory_order_relaxed);
    m_stopping = false;
    m_clockOnly = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_clockOnly = true;
        m_next = std::chrono::steady_clock::now() + m_first;
    }
}

void BusyTicker::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_clockOnly = false;
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // Drops a tick raised just before the join, so Due stays false while stopped.
    m_due.store(false, std::memory_order_relaxed);
}

void BusyTicker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::chrono::milliseconds wait = m_first;
    // The wait returns false only on a timeout while not stopping, and each timeout is one tick;
    // m_due is a flag, so ticks that Due has not yet read merge into one.
    while (!m_wake.wait_for(lock, wait, [this] { return m_stopping; })) {
        m_due.store(true, std::memory_order_relaxed);
        wait = m_period;
    }
}

bool BusyTicker::DueByClock()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_next)
        return false;
    m_next = now + m_period;
    return true;
}
