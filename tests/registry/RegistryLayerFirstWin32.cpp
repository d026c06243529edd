// The registry's header first, then the bridge: the header's constants are
// its own here, kept before windows.h defines its macros of the same names,
// so that each can be compared with the system's value.
#include "platform/registry/Registry.h"

#include <cstdint>

namespace {
// One constant as the registry header alone defines it, widened to unsigned long long so that
// constants of different types and widths compare as plain numbers.
struct LayerValue {
    const char* name;
    unsigned long long value;
};

// The predefined root keys are handle values; going through uintptr_t turns each into a number
// that can sit beside the others.
unsigned long long HandleValue(HKEY key)
{
    return reinterpret_cast<std::uintptr_t>(key);
}

// Filled while only the registry header is included, so every name here takes the header's own
// value.
const LayerValue kLayerValues[] = {
    {"REG_NONE", REG_NONE},
    {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},
    {"REG_DWORD_LITTLE_ENDIAN", REG_DWORD_LITTLE_ENDIAN},
    {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
    {"REG_OPTION_NON_VOLATILE", static_cast<unsigned long long>(REG_OPTION_NON_VOLATILE)},
    {"REG_OPTION_VOLATILE", static_cast<unsigned long long>(REG_OPTION_VOLATILE)},
    {"REG_OPTION_OPEN_LINK", static_cast<unsigned long long>(REG_OPTION_OPEN_LINK)},
    {"REG_CREATED_NEW_KEY", static_cast<unsigned long long>(REG_CREATED_NEW_KEY)},
    {"REG_OPENED_EXISTING_KEY", static_cast<unsigned long long>(REG_OPENED_EXISTING_KEY)},
    {"KEY_QUERY_VALUE", KEY_QUERY_VALUE},
    {"KEY_SET_VALUE", KEY_SET_VALUE},
    {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY},
    {"KEY_ENUMERATE_SUB_KEYS", KEY_ENUMERATE_SUB_KEYS},
    {"KEY_NOTIFY", KEY_NOTIFY},
    {"KEY_CREATE_LINK", KEY_CREATE_LINK},
    {"KEY_WOW64_64KEY", KEY_WOW64_64KEY},
    {"KEY_WOW64_32KEY", KEY_WOW64_32KEY},
    {"KEY_READ", KEY_READ},
    {"KEY_WRITE", KEY_WRITE},
    {"KEY_EXECUTE", KEY_EXECUTE},
    {"KEY_ALL_ACCESS", KEY_ALL_ACCESS},
    {"ERROR_BAD_PATHNAME", static_cast<unsigned long long>(ERROR_BAD_PATHNAME)},
    {"ERROR_NOACCESS", static_cast<unsigned long long>(ERROR_NOACCESS)},
    {"ERROR_REGISTRY_IO_FAILED", static_cast<unsigned long long>(ERROR_REGISTRY_IO_FAILED)},
    {"ERROR_KEY_DELETED", static_cast<unsigned long long>(ERROR_KEY_DELETED)},
    {"ERROR_NO_UNICODE_TRANSLATION", static_cast<unsigned long long>(ERROR_NO_UNICODE_TRANSLATION)},
    {"HKEY_CLASSES_ROOT", HandleValue(HKEY_CLASSES_ROOT)},
    {"HKEY_CURRENT_USER", HandleValue(HKEY_CURRENT_USER)},
    {"HKEY_LOCAL_MACHINE", HandleValue(HKEY_LOCAL_MACHINE)},
};
} // namespace

#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

// After Win32.h, the layer's type names must be the system's very types, so handles and status
// codes pass between the two without conversion.
static_assert(std::is_same_v<HKEY, ::HKEY> && std::is_same_v<PHKEY, ::PHKEY> && std::is_same_v<LSTATUS, ::LSTATUS>);
static_assert(std::is_same_v<REGSAM, ::REGSAM>);
// The layer's RegCloseKey is the system's; the others take UTF-8 and are the layer's own.
static_assert(std::is_same_v<decltype(&RegCloseKey), decltype(&::RegCloseKey)>);

namespace {

// Each layer value is looked up by name in a map built from the same names read after Win32.h,
// where the system's definitions supply the values.
TEST(RegistryLayerFirst, TheLayersConstantsAreTheSystemsValues)
{
    const std::map<std::string, unsigned long long> system = {
        {"REG_NONE", REG_NONE},
        {"REG_SZ", REG_SZ},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ},
        {"REG_BINARY", REG_BINARY},
        {"REG_DWORD", REG_DWORD},
        {"REG_DWORD_LITTLE_ENDIAN", REG_DWORD_LITTLE_ENDIAN},
        {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
        {"REG_MULTI_SZ", REG_MULTI_SZ},
        {"REG_QWORD", REG_QWORD},
        {"REG_OPTION_NON_VOLATILE", static_cast<unsigned long long>(REG_OPTION_NON_VOLATILE)},
        {"REG_OPTION_VOLATILE", static_cast<unsigned long long>(REG_OPTION_VOLATILE)},
        {"REG_OPTION_OPEN_LINK", static_cast<unsigned long long>(REG_OPTION_OPEN_LINK)},
        {"REG_CREATED_NEW_KEY", static_cast<unsigned long long>(REG_CREATED_NEW_KEY)},
        {"REG_OPENED_EXISTING_KEY", static_cast<unsigned long long>(REG_OPENED_EXISTING_KEY)},
        {"KEY_QUERY_VALUE", KEY_QUERY_VALUE},
        {"KEY_SET_VALUE", KEY_SET_VALUE},
        {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY},
        {"KEY_ENUMERATE_SUB_KEYS", KEY_ENUMERATE_SUB_KEYS},
        {"KEY_NOTIFY", KEY_NOTIFY},
        {"KEY_CREATE_LINK", KEY_CREATE_LINK},
        {"KEY_WOW64_64KEY", KEY_WOW64_64KEY},
        {"KEY_WOW64_32KEY", KEY_WOW64_32KEY},
        {"KEY_READ", KEY_READ},
        {"KEY_WRITE", KEY_WRITE},
        {"KEY_EXECUTE", KEY_EXECUTE},
        {"KEY_ALL_ACCESS", KEY_ALL_ACCESS},
        {"ERROR_BAD_PATHNAME", static_cast<unsigned long long>(ERROR_BAD_PATHNAME)},
        {"ERROR_NOACCESS", static_cast<unsigned long long>(ERROR_NOACCESS)},
        {"ERROR_REGISTRY_IO_FAILED", static_cast<unsigned long long>(ERROR_REGISTRY_IO_FAILED)},
        {"ERROR_KEY_DELETED", static_cast<unsigned long long>(ERROR_KEY_DELETED)},
        {"ERROR_NO_UNICODE_TRANSLATION", static_cast<unsigned long long>(ERROR_NO_UNICODE_TRANSLATION)},
        {"HKEY_CLASSES_ROOT", HandleValue(HKEY_CLASSES_ROOT)},
        {"HKEY_CURRENT_USER", HandleValue(HKEY_CURRENT_USER)},
        {"HKEY_LOCAL_MACHINE", HandleValue(HKEY_LOCAL_MACHINE)},
    };
    // Equal sizes, with every layer name found, mean neither side has a name the other lacks. A
    // name repeated in the map would collapse into one entry and make the sizes differ.
    ASSERT_EQ(system.size(), std::size(kLayerValues));
    for (const LayerValue& layer : kLayerValues) {
        // SCOPED_TRACE puts the constant's name on any failure inside this iteration.
        SCOPED_TRACE(layer.name);
        const auto found = system.find(layer.name);
        ASSERT_NE(found, system.end());
        // A wrong value is reported for its name and the loop goes on, while a name missing from
        // the map stops the test.
        EXPECT_EQ(layer.value, found->second);
    }
}

} // namespace
