/*
 * Holds the one swappable pointer that decides which SystemCalls every caller of
 * CurrentSystemCalls uses. It also gives the base class's optional calls their real behaviour by
 * passing each one to DefaultSystemCalls. A fake that overrides only some calls thus still reaches
 * the real system for the rest.
 */
#include "platform/syscalls/SystemCalls.h"

#include <atomic>

namespace {

// Null means the default is in use. It is atomic so that a test's store on one thread is seen by
// loads on others.
std::atomic<SystemCalls*> g_testSystemCalls{nullptr};

} // namespace

// The real calls behind a fake that does not name them; DefaultSystemCalls()
// overrides every one of these, so this never comes back here.
std::int64_t SystemCalls::Seek(SysHandle handle, std::int64_t offset, SeekFrom from)
{
    return DefaultSystemCalls().Seek(handle, offset, from);
}

int SystemCalls::Truncate(SysHandle handle, std::uint64_t length)
{
    return DefaultSystemCalls().Truncate(handle, length);
}

std::int64_t SystemCalls::CopyRange(SysHandle in, SysHandle out, std::size_t count)
{
    return DefaultSystemCalls().CopyRange(in, out, count);
}

int SystemCalls::StartWriteback(SysHandle handle, std::uint64_t offset, std::uint64_t count)
{
    return DefaultSystemCalls().StartWriteback(handle, offset, count);
}

int SystemCalls::FlushFileSystem(SysHandle handle)
{
    return DefaultSystemCalls().FlushFileSystem(handle);
}

int SystemCalls::Link(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName)
{
    return DefaultSystemCalls().Link(oldFolder, oldName, newFolder, newName);
}

int SystemCalls::ReadLink(const char* path, std::string* text)
{
    return DefaultSystemCalls().ReadLink(path, text);
}

int SystemCalls::List(SysHandle folder, std::vector<std::string>* names)
{
    return DefaultSystemCalls().List(folder, names);
}

SysHandle SystemCalls::HoldAsInUse(SysHandle file)
{
    return DefaultSystemCalls().HoldAsInUse(file);
}

int SystemCalls::TakeIfUnused(SysHandle file)
{
    return DefaultSystemCalls().TakeIfUnused(file);
}

void SetSystemCallsForTesting(SystemCalls* systemCalls)
{
    g_testSystemCalls.store(systemCalls);
}

SystemCalls& CurrentSystemCalls()
{
    SystemCalls* systemCalls = g_testSystemCalls.load();
    // Read afresh on each call, so a caller that keeps the returned reference keeps that
    // implementation even after a later swap.
    return systemCalls != nullptr ? *systemCalls : DefaultSystemCalls();
}
