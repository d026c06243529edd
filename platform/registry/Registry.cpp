/*
 * Implements the Win32 registry calls on top of a RegistryStore. A single process-wide Registry,
 * created on first use, holds a mutex, the store and the table of open handles. Each entry point
 * turns exceptions into error codes through Guarded and takes the mutex. It resolves its handle
 * with Lookup (a predefined root or a table entry) and checks the rights granted at open before
 * calling the store. Fork handlers keep the mutex usable in both processes, and an exit handler
 * closes the store.
 */
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include <pthread.h>

#include "platform/registry/RegistryStore.h"

using lumora::registry::KeyRef;
using lumora::registry::RegistryStore;

namespace {

// Generic and maximum-allowed request bits; GrantedAccess adds the key rights each one implies.
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
// Longer value names are refused by RegSetValueExA with ERROR_INVALID_PARAMETER.
constexpr std::size_t kMaxValueName = 16383;

// What a handle number stands for: the key in the store and the rights granted when it was opened.
struct HandleEntry {
    KeyRef ref;
    REGSAM access = 0;
};

struct Registry {
    std::mutex m_lock;
    RegistryStore m_store;
    // Handles are numbers, never addresses, and never reused: a stale or
    // doubly closed handle is simply not found.
    std::unordered_map<std::uintptr_t, HandleEntry> m_handles;
    // AddHandle hands out 0x10000, 0x10004, 0x10008 and so on.
    std::uintptr_t m_nextHandle = 0x10000;
};

void LockBeforeFork();
void UnlockInParent();
void ResetInChild();
void CloseAtExit();

// Never destroyed, so that settings saved from other static destructors still work.
Registry& TheRegistry()
{
    // The lambda runs once, on first use, so the fork and exit handlers are registered only once.
    static Registry* instance = [] {
        auto* r = new Registry;
        pthread_atfork(LockBeforeFork, UnlockInParent, ResetInChild);
        std::atexit(CloseAtExit);
        return r;
    }();
    return *instance;
}

// Leaves the whole store in the main file; a later call simply opens it again.
void CloseAtExit()
{
    // Taking the lock keeps the store from being closed under a call running on another thread.
    std::lock_guard guard(TheRegistry().m_lock);
    TheRegistry().m_store.close();
}

void LockBeforeFork()
{
    // The mutex is held across fork so the child never inherits it while another thread is inside
    // the store; each side then releases it.
    TheRegistry().m_lock.lock();
}
void UnlockInParent()
{
    TheRegistry().m_lock.unlock();
}
void ResetInChild()
{
    // Only the forking thread exists in the child, so the store is abandoned before the inherited
    // lock is released.
    TheRegistry().m_store.abandonAfterFork();
    TheRegistry().m_lock.unlock();
}

std::optional<std::int64_t> PredefinedId(HKEY key)
{
    // Predefined roots map to fixed store ids and never enter the handle table.
    if (key == HKEY_CURRENT_USER) return lumora::registry::kCurrentUserId;
    if (key == HKEY_LOCAL_MACHINE) return lumora::registry::kLocalMachineId;
    if (key == HKEY_CLASSES_ROOT) return lumora::registry::kClassesRootId;
    return std::nullopt;
}

REGSAM GrantedAccess(REGSAM sam)
{
    // Requested bits are kept and widened; for example kGenericRead alone also gains KEY_READ.
    if (sam & (kGenericAll | kMaximumAllowed)) sam |= KEY_ALL_ACCESS;
    if (sam & kGenericRead) sam |= KEY_READ;
    if (sam & kGenericWrite) sam |= KEY_WRITE;
    if (sam & kGenericExecute) sam |= KEY_EXECUTE;
    return sam;
}

LONG Lookup(Registry& r, HKEY key, HandleEntry& out)
{
    if (const auto id = PredefinedId(key)) {
        // Predefined roots grant full access.
        out = HandleEntry{KeyRef{*id, 0}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    const auto it = r.m_handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == r.m_handles.end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY AddHandle(Registry& r, KeyRef ref, REGSAM sam)
{
    const std::uintptr_t value = r.m_nextHandle;
    r.m_handles.emplace(value, HandleEntry{ref, GrantedAccess(sam)});
    r.m_nextHandle += 4;
    return reinterpret_cast<HKEY>(value);
}

template <class F>
LONG Guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG OpenOrCreate(HKEY root, LPCSTR subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition)
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.m_lock);
    HandleEntry base;
    if (const LONG rc = Lookup(r, root, base); rc != ERROR_SUCCESS)
        return rc;
    if (const LONG rc = lumora::registry::CheckSubKey(subKey); rc != ERROR_SUCCESS)
        return rc;
    KeyRef ref;
    DWORD disp = 0;
    // The handle is added only after the store succeeds, so a failed call leaves *result as the
    // caller cleared it.
    if (const LONG rc = r.m_store.openKey(base.ref, subKey, create, ref, disp); rc != ERROR_SUCCESS)
        return rc;
    *result = AddHandle(r, ref, sam);
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*cls*/, DWORD /*options*/, REGSAM sam,
                     const void* /*security*/, HKEY* result, DWORD* disposition) noexcept
{
    return Guarded([&]() -> LONG {
        // result is checked and cleared before anything else, so every later failure leaves it
        // null.
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        return OpenOrCreate(root, subKey, sam, true, result, disposition);
    });
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD /*options*/, REGSAM sam, HKEY* result) noexcept
{
    return Guarded([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        // A null subKey is passed on as an empty one, and no disposition is asked for.
        return OpenOrCreate(root, subKey ? subKey : "", sam, false, result, nullptr);
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) noexcept
{
    return Guarded([&]() -> LONG {
        // reserved must be null, and a data buffer needs a size to go with it.
        if (reserved || (data && !cbData))
            return ERROR_INVALID_PARAMETER;
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        HandleEntry h;
        if (const LONG rc = Lookup(r, key, h); rc != ERROR_SUCCESS)
            return rc;
        if (!(h.access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        return r.m_store.queryValue(h.ref, name ? name : "", type, data, cbData);
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD cbData) noexcept
{
    return Guarded([&]() -> LONG {
        // A size without data is refused; null data with a zero size is allowed.
        if (!data && cbData)
            return ERROR_NOACCESS;
        const std::string_view valueName = name ? name : "";
        if (valueName.size() > kMaxValueName)
            return ERROR_INVALID_PARAMETER;
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        HandleEntry h;
        if (const LONG rc = Lookup(r, key, h); rc != ERROR_SUCCESS)
            return rc;
        if (!(h.access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        return r.m_store.setValue(h.ref, valueName, type, data, cbData);
    });
}

LONG RegCloseKey(HKEY key) noexcept
{
    return Guarded([&]() -> LONG {
        // Predefined roots cannot be closed.
        if (PredefinedId(key))
            return ERROR_INVALID_HANDLE;
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        // erase returns 0 for a handle already closed or never issued, which becomes
        // ERROR_INVALID_HANDLE.
        return r.m_handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) noexcept
{
    return Guarded([&]() -> LONG {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        HandleEntry h;
        if (const LONG rc = Lookup(r, key, h); rc != ERROR_SUCCESS)
            return rc;
        // Deleting a value needs the same KEY_SET_VALUE right as setting one.
        if (!(h.access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        return r.m_store.deleteValue(h.ref, name ? name : "");
    });
}

LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) noexcept
{
    return Guarded([&]() -> LONG {
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        HandleEntry base;
        if (const LONG rc = Lookup(r, root, base); rc != ERROR_SUCCESS)
            return rc;
        if (const LONG rc = lumora::registry::CheckSubKey(subKey); rc != ERROR_SUCCESS)
            return rc;
        return r.m_store.deleteKey(base.ref, subKey);
    });
}

std::string RegistryStorePath()
{
    // These helpers return no error code, so a failure gives an empty result instead of going
    // through Guarded.
    try {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        return r.m_store.path();
    } catch (...) {
        return {};
    }
}

void RegistrySetStorePath(std::string path)
{
    try {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        r.m_store.set_path_override(std::move(path));
    } catch (...) {
    }
}

bool RegistryGetChangeStamp(RegistryChangeStamp& stamp) noexcept
{
    // Any store error or exception gives false.
    return Guarded([&]() -> LONG {
               Registry& r = TheRegistry();
               std::lock_guard guard(r.m_lock);
               return r.m_store.changeStamp(stamp);
           }) == ERROR_SUCCESS;
}

RegistryStats RegistryGetStats()
{
    try {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.m_lock);
        return r.m_store.stats();
    } catch (...) {
        return {};
    }
}
