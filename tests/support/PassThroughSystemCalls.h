/*
 * Forwards every call of the system-call layer, unchanged, to the object DefaultSystemCalls
 * returns. A subclass overrides the calls a test is about and reaches the real behaviour through
 * Real, as SlowLooks does with LookAt; any call forwarded here that a subclass leaves alone
 * behaves as in the program.
 */
#pragma once
// The real system calls, each passed on as it is: a test's stand-in derives
// from it and changes only the calls it is about. The optional calls keep the
// layer's own answers (Unsupported), so the callers' plain ways are taken.
#include <string>

#include "platform/syscalls/SystemCalls.h"

class PassThroughSystemCalls : public SystemCalls {
public:
    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        return Real().Open(folder, name, mode, permissions);
    }
    int Close(SysHandle handle) override { return Real().Close(handle); }
    int Look(SysHandle handle, FileStatus* status) override { return Real().Look(handle, status); }
    int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) override
    {
        return Real().LookAt(folder, name, status, followLink);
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
    // Time and randomness are forwarded too, so a subclass that does not override them sees the
    // real clock and generator.
    std::chrono::steady_clock::time_point Now() override { return Real().Now(); }
    std::uint64_t Random() override { return Real().Random(); }

protected:
    // Static, so any override can reach the real layer without storing a reference to it.
    static SystemCalls& Real() { return DefaultSystemCalls(); }
};
