#include "platform/registry/Registry.h"

#include "platform/win32/Win32.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/WideText.h"

namespace {
// A value another program rewrites between our two looks is looked at again, a few times.
constexpr int kQueryAttempts = 4;

// Looking at the notification is a round trip to the Wine server, which per row
// of a long command (the meter saves on every check change) costs more than the
// row's own work. In a run of quick asks that found nothing, the system is asked
// again only after this long: another program's change made during such a run
// is seen that much later at most. The first asks of a run always look.
constexpr int kQuietAsksBeforeRun = 4;
constexpr ULONGLONG kRunAskIntervalMs = 50;

template <class F>
LONG Guarded(F&& call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A name as the W functions take it; a null name stays null (the key's default value).
class WideName {
public:
    explicit WideName(LPCSTR utf8)
    {
        if (!utf8)
            return;
        m_text = WideFromUtf8(utf8);
        m_valid = m_text.has_value();
    }
    bool valid() const { return m_valid; }
    const wchar_t* get() const { return m_text ? m_text->c_str() : nullptr; }
    const std::optional<std::wstring>& text() const { return m_text; }

private:
    std::optional<std::wstring> m_text;
    bool m_valid = true;
};

// What the system tells of changes under HKEY_CURRENT_USER, the hive the
// program keeps its settings in: a notification on its whole tree, armed again
// each time it is found fired. Never destroyed, like the Linux store, so that
// settings saved from static destructors still work.
struct ChangeWatch {
    std::mutex m_lock;
    HKEY m_hive = nullptr;
    HANDLE m_fired = nullptr;
    bool m_armed = false;
    std::uint64_t m_changes = 0;
    ULONGLONG m_lastAsk = 0;
    int m_quietAsks = 0;
};

ChangeWatch& Watch()
{
    static auto* watch = new ChangeWatch;
    return *watch;
}

bool Arm(ChangeWatch& watch)
{
    if (!watch.m_fired)
        watch.m_fired = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!watch.m_fired || !::ResetEvent(watch.m_fired))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!watch.m_hive &&
            ::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_NOTIFY, &watch.m_hive) != ERROR_SUCCESS) {
            watch.m_hive = nullptr;
            return false;
        }
        if (::RegNotifyChangeKeyValue(watch.m_hive, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                      watch.m_fired, TRUE) == ERROR_SUCCESS)
            return true;
        // The key watched is gone, or another now stands for the hive: the hive is opened again.
        ::RegCloseKey(watch.m_hive);
        watch.m_hive = nullptr;
    }
    return false;
}

// The program's own changes move the stamp at once, even in a run of asks
// that leaves the system alone; the next asks look at it again.
void NoteOwnChange() noexcept
{
    try {
        ChangeWatch& watch = Watch();
        std::lock_guard guard(watch.m_lock);
        ++watch.m_changes;
        watch.m_quietAsks = 0;
    } catch (...) {
        // The lock failed: the next look at the notification finds this change.
    }
}

template <class F>
LONG Changing(F&& call) noexcept
{
    const LONG rc = Guarded(std::forward<F>(call));
    if (rc == ERROR_SUCCESS)
        NoteOwnChange();
    return rc;
}

// The value as stored: its type and its bytes, text in UTF-16.
LONG QueryWide(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& bytes)
{
    LONG rc = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kQueryAttempts && rc == ERROR_MORE_DATA; ++attempt) {
        DWORD size = 0;
        rc = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Never a null buffer: a value that grew since would then come back as its size alone.
        bytes.resize(size ? size : 1);
        size = static_cast<DWORD>(bytes.size());
        rc = ::RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
        if (rc == ERROR_SUCCESS)
            bytes.resize(size);
    }
    return rc;
}
} // namespace

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                     const void* security, HKEY* result, DWORD* disposition) noexcept
{
    return Changing([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        const WideName wideKey(subKey);
        const WideName wideClass(cls);
        if (!wideKey.valid() || !wideClass.valid())
            return ERROR_NO_UNICODE_TRANSLATION;
        std::optional<std::wstring> classText = wideClass.text();
        auto* attributes = static_cast<SECURITY_ATTRIBUTES*>(const_cast<void*>(security));
        return ::RegCreateKeyExW(root, wideKey.get(), reserved, classText ? classText->data() : nullptr, options, sam,
                                 attributes, result, disposition);
    });
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM sam, HKEY* result) noexcept
{
    return Guarded([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        const WideName wideKey(subKey);
        if (!wideKey.valid())
            return ERROR_NO_UNICODE_TRANSLATION;
        return ::RegOpenKeyExW(root, wideKey.get(), options, sam, result);
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) noexcept
{
    return Guarded([&]() -> LONG {
        if (reserved || (data && !cbData))
            return ERROR_INVALID_PARAMETER;
        const WideName wideName(name);
        if (!wideName.valid())
            return ERROR_FILE_NOT_FOUND;
        DWORD storedType = REG_NONE;
        std::vector<BYTE> stored;
        if (const LONG rc = QueryWide(key, wideName.get(), storedType, stored); rc != ERROR_SUCCESS)
            return rc;
        // Text comes back in UTF-8, sized as such; a lone surrogate keeps its own form (see Utf16.h).
        std::string text;
        std::string_view bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
        if (IsText(storedType)) {
            std::wstring units(stored.size() / sizeof(wchar_t), L'\0');
            if (!units.empty())
                std::memcpy(units.data(), stored.data(), units.size() * sizeof(wchar_t));
            text = Utf8FromWide(units);
            bytes = text;
        }
        const auto size = static_cast<DWORD>(bytes.size());
        if (type)
            *type = storedType;
        if (data) {
            if (*cbData < size) {
                *cbData = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(data, bytes.data(), size);
        }
        if (cbData)
            *cbData = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) noexcept
{
    return Changing([&]() -> LONG {
        if (!data && cbData)
            return ERROR_NOACCESS;
        const WideName wideName(name);
        if (!wideName.valid())
            return ERROR_NO_UNICODE_TRANSLATION;
        if (!IsText(type) || !data)
            return ::RegSetValueExW(key, wideName.get(), reserved, type, data, cbData);
        // Stored as UTF-16, which the system's A functions give in the reader's code page; text that is
        // not UTF-8 is refused whole rather than stored garbled. The converted text is followed by a NUL
        // in memory, so the system ends a text given without one (as it does for any W caller).
        const std::optional<std::wstring> units =
            WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data), cbData));
        if (!units)
            return ERROR_NO_UNICODE_TRANSLATION;
        return ::RegSetValueExW(key, wideName.get(), reserved, type, reinterpret_cast<const BYTE*>(units->data()),
                                static_cast<DWORD>(units->size() * sizeof(wchar_t)));
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) noexcept
{
    return Changing([&]() -> LONG {
        const WideName wideName(name);
        if (!wideName.valid())
            return ERROR_FILE_NOT_FOUND;
        return ::RegDeleteValueW(key, wideName.get());
    });
}

LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) noexcept
{
    return Changing([&]() -> LONG {
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        const WideName wideKey(subKey);
        if (!wideKey.valid())
            return ERROR_FILE_NOT_FOUND;
        return ::RegDeleteKeyW(root, wideKey.get());
    });
}

bool RegistryGetChangeStamp(RegistryChangeStamp& stamp) noexcept
{
    try {
        ChangeWatch& watch = Watch();
        std::lock_guard guard(watch.m_lock);
        const ULONGLONG now = ::GetTickCount64();
        if (now - watch.m_lastAsk >= kRunAskIntervalMs)
            watch.m_quietAsks = 0;
        if (!watch.m_armed || watch.m_quietAsks < kQuietAsksBeforeRun) {
            watch.m_lastAsk = now;
            // Armed before the count moves, so that a change made from here on fires it again.
            if (!watch.m_armed || ::WaitForSingleObject(watch.m_fired, 0) != WAIT_TIMEOUT) {
                ++watch.m_changes;
                watch.m_quietAsks = 0;
                watch.m_armed = Arm(watch);
                if (!watch.m_armed)
                    return false;
            } else {
                ++watch.m_quietAsks;
            }
        }
        stamp = RegistryChangeStamp{};
        stamp.commits = watch.m_changes;
        return true;
    } catch (...) {
        return false;
    }
}
