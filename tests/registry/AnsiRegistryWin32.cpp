/*
 * Calls the system's RegQueryValueExA and RegSetValueExA, found at run time in advapi32.dll, with
 * names and data as byte strings. When the module or function is not found, each call returns
 * ERROR_INVALID_FUNCTION.
 */
#include "tests/registry/AnsiRegistry.h"

#include "platform/win32/Win32.h"

#include <vector>

namespace {
// Win32.h gives the system's A functions other names that link to nothing,
// so they are looked up where the system keeps them.
template <class Function>
Function* SystemFunction(const char* name)
{
    // GetModuleHandleW only finds a module already loaded into the process; it does not load one.
    const HMODULE module = ::GetModuleHandleW(L"advapi32.dll");
    const FARPROC found = module ? ::GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}
} // namespace

LONG SystemAnsiQueryValue(HKEY key, const std::string& name, DWORD& type, std::string& bytes)
{
    auto* query = SystemFunction<decltype(Win32AnsiRegQueryValueExA)>("RegQueryValueExA");
    if (!query)
        return ERROR_INVALID_FUNCTION;
    DWORD size = 0;
    LONG rc = query(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    // One byte more than reported, so data() has storage even for an empty value; bytes keeps the
    // size the second call returns.
    std::vector<BYTE> buffer(size + 1);
    rc = query(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    if (rc == ERROR_SUCCESS)
        bytes.assign(reinterpret_cast<const char*>(buffer.data()), size);
    return rc;
}

LONG SystemAnsiSetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes)
{
    auto* set = SystemFunction<decltype(Win32AnsiRegSetValueExA)>("RegSetValueExA");
    if (!set)
        return ERROR_INVALID_FUNCTION;
    return set(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
               static_cast<DWORD>(bytes.size()));
}
