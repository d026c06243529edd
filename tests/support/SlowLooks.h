#pragma once
// The real system calls, except that every look at a file by its name takes a
// while and is noted: when, on which thread, and what onLook saw of the world
// at that moment. Long commands are tested with it.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/PassThroughSystemCalls.h"

class SlowLooks : public PassThroughSystemCalls {
public:
    struct Seen {
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end;
        std::thread::id thread;
    };

    explicit SlowLooks(std::chrono::milliseconds delay) : m_delay(delay) {}

    // Runs at each look, on the thread that looks.
    std::function<void()> onLook;

    std::vector<Seen> seen() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

    int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) override
    {
        const auto start = std::chrono::steady_clock::now();
        if (onLook)
            onLook();
        std::this_thread::sleep_for(m_delay);
        const int rc = Real().LookAt(folder, name, status, followLink);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({start, std::chrono::steady_clock::now(), std::this_thread::get_id()});
        return rc;
    }

private:
    const std::chrono::milliseconds m_delay;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};
