#pragma once
// The real system calls, except that every look at a file by its name takes a
// while and is noted: when, on which thread, and what onLook saw of the world
// at that moment. Long commands are tested with it.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/syscalls/SystemCalls.h"

class SlowLooks : public SystemCalls {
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

    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        return Real().Open(folder, name, mode, permissions);
    }
    int Close(SysHandle handle) override { return Real().Close(handle); }
    int Look(SysHandle handle, FileStatus* status) override { return Real().Look(handle, status); }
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
    int CanWrite(SysHandle folder, const char* name) override { return Real().CanWrite(folder, name); }
    int RealPath(const char* path, std::string* resolved) override { return Real().RealPath(path, resolved); }
    std::int64_t Read(SysHandle handle, void* buffer, std::size_t count) override
    {
        return Real().Read(handle, buffer, count);
    }
    std::int64_t Write(SysHandle handle, const void* buffer, std::size_t count) override
    {
        return Real().Write(handle, buffer, count);
    }
    int Flush(SysHandle handle) override { return Real().Flush(handle); }
    int SetPermissions(SysHandle handle, std::uint32_t permissions) override
    {
        return Real().SetPermissions(handle, permissions);
    }
    int SetTimes(SysHandle handle, FileTime accessed, FileTime modified) override
    {
        return Real().SetTimes(handle, accessed, modified);
    }
    int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
               RenameMode mode) override
    {
        return Real().Rename(oldFolder, oldName, newFolder, newName, mode);
    }
    int Remove(SysHandle folder, const char* name) override { return Real().Remove(folder, name); }
    std::chrono::steady_clock::time_point Now() override { return Real().Now(); }
    std::uint64_t Random() override { return Real().Random(); }

private:
    static SystemCalls& Real() { return DefaultSystemCalls(); }

    const std::chrono::milliseconds m_delay;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};
