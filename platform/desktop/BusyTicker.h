#pragma once
// When a long loop of the dialog should let its windows paint. A step asks by
// reading one flag, which a thread of the ticker's own raises as time passes:
// the system clock read at every step would cost more than a cheap step, and
// read every so many steps it comes far too late when the steps are slow.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class BusyTicker {
public:
    // The first tick comes first after starting, the others every period.
    BusyTicker(std::chrono::milliseconds first, std::chrono::milliseconds period);
    ~BusyTicker();
    BusyTicker(const BusyTicker&) = delete;
    BusyTicker& operator=(const BusyTicker&) = delete;

    // Both only from the thread that asks Due; starting twice changes nothing.
    void Start();
    void Stop();
    bool running() const { return m_running; }

    // True once for each tick, however many came since it last was; never
    // while stopped.
    bool Due()
    {
        if (m_clockOnly)
            return DueByClock();
        return m_due.load(std::memory_order_relaxed) && m_due.exchange(false, std::memory_order_relaxed);
    }

private:
    void Run();
    // Without a thread to be had, the clock is read at every step instead.
    bool DueByClock();

    const std::chrono::milliseconds m_first;
    const std::chrono::milliseconds m_period;
    std::atomic<bool> m_due{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_running = false;
    bool m_clockOnly = false;
    std::chrono::steady_clock::time_point m_next;
    std::thread m_thread;
};
