#include "platform/registry/Registry.h"

#include "platform/registry/RegistryStore.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

using lumora::registry::KeyRef;
using lumora::registry::Store;

namespace {

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr std::size_t kMaxValueName = 16383;

struct HandleEntry {
    KeyRef ref;
    REGSAM access = 0;
};

struct Registry {
    std::mutex lock;
    Store store;
    // Handles are numbers, never addresses, and never reused: a stale or
    // doubly closed handle is simply not found.
    std::unordered_map<std::uintptr_t, HandleEntry> handles;
    std::uintptr_t nextHandle = 0x10000;
};

void lockBeforeFork();
void unlockInParent();
void resetInChild();
void closeAtExit();

// Never destroyed, so that settings saved from other static destructors still work.
Registry& registry()
{
    static Registry* instance = [] {
        auto* r = new Registry;
        pthread_atfork(lockBeforeFork, unlockInParent, resetInChild);
        std::atexit(closeAtExit);
        return r;
    }();
    return *instance;
}

// Leaves the whole store in the main file; a later call simply opens it again.
void closeAtExit()
{
    std::lock_guard guard(registry().lock);
    registry().store.close();
}

void lockBeforeFork() { registry().lock.lock(); }
void unlockInParent() { registry().lock.unlock(); }
void resetInChild()
{
    registry().store.abandonAfterFork();
    registry().lock.unlock();
}

std::optional<std::int64_t> predefinedId(HKEY key)
{
    if (key == HKEY_CURRENT_USER) return lumora::registry::kCurrentUserId;
    if (key == HKEY_LOCAL_MACHINE) return lumora::registry::kLocalMachineId;
    if (key == HKEY_CLASSES_ROOT) return lumora::registry::kClassesRootId;
    return std::nullopt;
}

REGSAM grantedAccess(REGSAM sam)
{
    if (sam & (kGenericAll | kMaximumAllowed)) sam |= KEY_ALL_ACCESS;
    if (sam & kGenericRead) sam |= KEY_READ;
    if (sam & kGenericWrite) sam |= KEY_WRITE;
    if (sam & kGenericExecute) sam |= KEY_EXECUTE;
    return sam;
}

LONG lookup(Registry& r, HKEY key, HandleEntry& out)
{
    if (const auto id = predefinedId(key)) {
        out = HandleEntry{KeyRef{*id, 0}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    const auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY addHandle(Registry& r, KeyRef ref, REGSAM sam)
{
    const std::uintptr_t value = r.nextHandle;
    r.handles.emplace(value, HandleEntry{ref, grantedAccess(sam)});
    r.nextHandle += 4;
    return reinterpret_cast<HKEY>(value);
}

template <class F>
LONG guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG openOrCreate(HKEY root, LPCSTR subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    HandleEntry base;
    if (const LONG rc = lookup(r, root, base); rc != ERROR_SUCCESS) return rc;
    if (const LONG rc = lumora::registry::checkSubKey(subKey); rc != ERROR_SUCCESS) return rc;
    KeyRef ref;
    DWORD disp = 0;
    if (const LONG rc = r.store.openKey(base.ref, subKey, create, ref, disp); rc != ERROR_SUCCESS) return rc;
    *result = addHandle(r, ref, sam);
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*cls*/, DWORD /*options*/, REGSAM sam,
                     const void* /*security*/, HKEY* result, DWORD* disposition) noexcept
{
    return guarded([&]() -> LONG {
        if (!result) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (!subKey) return ERROR_INVALID_PARAMETER;
        return openOrCreate(root, subKey, sam, true, result, disposition);
    });
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD /*options*/, REGSAM sam, HKEY* result) noexcept
{
    return guarded([&]() -> LONG {
        if (!result) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        return openOrCreate(root, subKey ? subKey : "", sam, false, result, nullptr);
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) noexcept
{
    return guarded([&]() -> LONG {
        if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        HandleEntry h;
        if (const LONG rc = lookup(r, key, h); rc != ERROR_SUCCESS) return rc;
        if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        return r.store.queryValue(h.ref, name ? name : "", type, data, cbData);
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD cbData) noexcept
{
    return guarded([&]() -> LONG {
        if (!data && cbData) return ERROR_NOACCESS;
        const std::string_view valueName = name ? name : "";
        if (valueName.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        HandleEntry h;
        if (const LONG rc = lookup(r, key, h); rc != ERROR_SUCCESS) return rc;
        if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        return r.store.setValue(h.ref, valueName, type, data, cbData);
    });
}

LONG RegCloseKey(HKEY key) noexcept
{
    return guarded([&]() -> LONG {
        if (predefinedId(key)) return ERROR_INVALID_HANDLE;
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        return r.handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) noexcept
{
    return guarded([&]() -> LONG {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        HandleEntry h;
        if (const LONG rc = lookup(r, key, h); rc != ERROR_SUCCESS) return rc;
        if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        return r.store.deleteValue(h.ref, name ? name : "");
    });
}

LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) noexcept
{
    return guarded([&]() -> LONG {
        if (!subKey) return ERROR_INVALID_PARAMETER;
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        HandleEntry base;
        if (const LONG rc = lookup(r, root, base); rc != ERROR_SUCCESS) return rc;
        if (const LONG rc = lumora::registry::checkSubKey(subKey); rc != ERROR_SUCCESS) return rc;
        return r.store.deleteKey(base.ref, subKey);
    });
}

std::string RegistryStorePath()
{
    try {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        return r.store.path();
    } catch (...) {
        return {};
    }
}

void RegistrySetStorePath(std::string path)
{
    try {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        r.store.setPathOverride(std::move(path));
    } catch (...) {
    }
}

bool RegistryGetChangeStamp(RegistryChangeStamp& stamp) noexcept
{
    return guarded([&]() -> LONG {
               Registry& r = registry();
               std::lock_guard guard(r.lock);
               return r.store.changeStamp(stamp);
           }) == ERROR_SUCCESS;
}

RegistryStats RegistryGetStats()
{
    try {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        return r.store.stats();
    } catch (...) {
        return {};
    }
}
