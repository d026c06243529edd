// The layer's headers first, then the bridge: the layer's constants are its
// own here, kept before windows.h defines its macros of the same names, so
// that each can be compared with the system's value.
#include "platform/system/FileApi.h"
#include "platform/system/Time.h"
#include "platform/text/CString.h"
#include "platform/text/CodePage.h"
#include "platform/types/WinTypes.h"

namespace {
// One layer constant by name; both tables convert to unsigned long, so values are compared after
// that conversion, not by their declared types, which the static_assert below checks for three
// typedefs only.
struct LayerValue {
    const char* name;
    unsigned long value;
};

// Built while the names still mean the layer's constants, before windows.h is included below; the
// names must match the test's map keys exactly. RGB is called here so that the layer's packing of
// 0x12, 0x34 and 0x56 is compared, which the system macro gives as 0x563412, red in the low byte.
const LayerValue kLayerValues[] = {
    { "TRUE", static_cast<unsigned long>(TRUE) },
    { "FALSE", static_cast<unsigned long>(FALSE) },
    { "IDOK", IDOK },
    { "IDCANCEL", IDCANCEL },
    { "IDYES", IDYES },
    { "IDNO", IDNO },
    { "ERROR_SUCCESS", ERROR_SUCCESS },
    { "ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND },
    { "ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED },
    { "ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE },
    { "ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY },
    { "ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER },
    { "ERROR_MORE_DATA", ERROR_MORE_DATA },
    { "ERROR_CANCELLED", ERROR_CANCELLED },
    { "ERROR_BADDB", ERROR_BADDB },
    { "MB_OK", MB_OK },
    { "MB_YESNO", MB_YESNO },
    { "MB_ICONERROR", MB_ICONERROR },
    { "MB_ICONQUESTION", MB_ICONQUESTION },
    { "MB_ICONEXCLAMATION", MB_ICONEXCLAMATION },
    { "MB_ICONINFORMATION", MB_ICONINFORMATION },
    { "MB_TYPEMASK", MB_TYPEMASK },
    { "MB_ICONMASK", MB_ICONMASK },
    { "INVALID_FILE_ATTRIBUTES", INVALID_FILE_ATTRIBUTES },
    { "FILE_ATTRIBUTE_READONLY", FILE_ATTRIBUTE_READONLY },
    { "FILE_ATTRIBUTE_HIDDEN", FILE_ATTRIBUTE_HIDDEN },
    { "FILE_ATTRIBUTE_DIRECTORY", FILE_ATTRIBUTE_DIRECTORY },
    { "FILE_ATTRIBUTE_ARCHIVE", FILE_ATTRIBUTE_ARCHIVE },
    { "FILE_ATTRIBUTE_DEVICE", FILE_ATTRIBUTE_DEVICE },
    { "FILE_ATTRIBUTE_NORMAL", FILE_ATTRIBUTE_NORMAL },
    { "RGB(0x12, 0x34, 0x56)", RGB(0x12, 0x34, 0x56) },
};
} // namespace

#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

static_assert(std::is_same_v<DWORD, ::DWORD> && std::is_same_v<LONG, ::LONG> && std::is_same_v<COLORREF, ::COLORREF>);

namespace {

TEST(Bridge, TheLayersConstantsAreTheSystemsValues)
{
    // After windows.h the same tokens expand to the system's macros, so this map holds the
    // system's values under the names the layer's table uses.
    const std::map<std::string, unsigned long> system = {
        { "TRUE", TRUE },
        { "FALSE", FALSE },
        { "IDOK", IDOK },
        { "IDCANCEL", IDCANCEL },
        { "IDYES", IDYES },
        { "IDNO", IDNO },
        { "ERROR_SUCCESS", ERROR_SUCCESS },
        { "ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND },
        { "ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED },
        { "ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE },
        { "ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY },
        { "ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER },
        { "ERROR_MORE_DATA", ERROR_MORE_DATA },
        { "ERROR_CANCELLED", ERROR_CANCELLED },
        { "ERROR_BADDB", ERROR_BADDB },
        { "MB_OK", MB_OK },
        { "MB_YESNO", MB_YESNO },
        { "MB_ICONERROR", MB_ICONERROR },
        { "MB_ICONQUESTION", MB_ICONQUESTION },
        { "MB_ICONEXCLAMATION", MB_ICONEXCLAMATION },
        { "MB_ICONINFORMATION", MB_ICONINFORMATION },
        { "MB_TYPEMASK", MB_TYPEMASK },
        { "MB_ICONMASK", MB_ICONMASK },
        { "INVALID_FILE_ATTRIBUTES", INVALID_FILE_ATTRIBUTES },
        { "FILE_ATTRIBUTE_READONLY", FILE_ATTRIBUTE_READONLY },
        { "FILE_ATTRIBUTE_HIDDEN", FILE_ATTRIBUTE_HIDDEN },
        { "FILE_ATTRIBUTE_DIRECTORY", FILE_ATTRIBUTE_DIRECTORY },
        { "FILE_ATTRIBUTE_ARCHIVE", FILE_ATTRIBUTE_ARCHIVE },
        { "FILE_ATTRIBUTE_DEVICE", FILE_ATTRIBUTE_DEVICE },
        { "FILE_ATTRIBUTE_NORMAL", FILE_ATTRIBUTE_NORMAL },
        { "RGB(0x12, 0x34, 0x56)", RGB(0x12, 0x34, 0x56) },
    };
    // Same size and every layer name found once below mean the two lists name the same constants;
    // a key repeated in the map initializer is dropped and shows up here as a smaller map.
    ASSERT_EQ(system.size(), std::size(kLayerValues));
    for (const LayerValue& layer : kLayerValues) {
        // ASSERT first, as at() would throw for a missing name instead of reporting it.
        ASSERT_EQ(system.count(layer.name), 1u) << layer.name;
        EXPECT_EQ(layer.value, system.at(layer.name)) << layer.name;
    }
}

} // namespace
