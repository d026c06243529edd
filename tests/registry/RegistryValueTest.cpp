// Values, keys and handles behave as the Windows calls do.
#include "tests/registry/RegistryTestSupport.h"

#include <cstring>

namespace lumora::registry::test {
namespace {

// One round-trip case. label becomes the test instance's name, and bytes are passed unchanged as
// the value data.
struct ValueCase {
    const char* label;
    DWORD type;
    std::string bytes;
};

class ValueRoundTrip : public RegistryTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTrip, StoresExactlyTheGivenBytes)
{
    const ValueCase& c = GetParam();
    HKEY key = create("Software\\Lumora\\RoundTrip");
    ASSERT_EQ(set(key, "Value", c.type, c.bytes), LONG(ERROR_SUCCESS));

    // The type starts at 0xDEAD so the check proves that get really wrote the type.
    DWORD type = 0xDEAD;
    std::string bytes;
    ASSERT_EQ(get(key, "Value", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes, c.bytes);
    RegCloseKey(key);

    // After reopen the value must come from the file, which shows it was persisted and not just
    // cached.
    reopen();
    key = nullptr;
    // The key is opened, not created, so the test fails if the key itself was not persisted.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\RoundTrip", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    type = 0xDEAD;
    bytes.clear();
    ASSERT_EQ(get(key, "Value", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes, c.bytes);
    RegCloseKey(key);
}

// memcpy copies the host's byte order. On a little-endian host 0x12345678 becomes the bytes 78 56
// 34 12.
std::string dwordBytes(DWORD v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// The cases check that data is stored exactly as given. A REG_SZ without a NUL or with no bytes is
// not padded. A REG_DWORD of 2 or 6 bytes is not forced to 4. The unknown type 0x4242 is kept.
// 200000 bytes of binary survive. The name generator uses each label as the test name, so labels
// must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueRoundTrip,
    ::testing::Values(ValueCase{"SzWithNul", REG_SZ, bytesOf("abc\0", 4)},
                      ValueCase{"SzWithoutNul", REG_SZ, "abc"},
                      ValueCase{"SzOnlyNul", REG_SZ, bytesOf("\0", 1)},
                      ValueCase{"SzEmpty", REG_SZ, ""},
                      ValueCase{"Dword", REG_DWORD, dwordBytes(0x12345678)},
                      ValueCase{"DwordTwoBytes", REG_DWORD, bytesOf("\x01\x02", 2)},
                      ValueCase{"DwordSixBytes", REG_DWORD, bytesOf("\x01\x02\x03\x04\x05\x06", 6)},
                      ValueCase{"BinaryEmpty", REG_BINARY, ""},
                      ValueCase{"BinaryWithNulsAndHighBytes", REG_BINARY, bytesOf("\0\xFF\0\x80\x7F", 5)},
                      ValueCase{"NoneType", REG_NONE, "x"},
                      ValueCase{"UnknownType", 0x4242, "raw"},
                      ValueCase{"LargeBinary", REG_BINARY, std::string(200000, '\x5A')}),
    [](const auto& p) { return std::string(p.param.label); });

class RegistryValues : public RegistryTest {};

TEST_F(RegistryValues, NullDataReportsTypeAndSize)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Name", REG_SZ, bytesOf("hello\0", 6)), LONG(ERROR_SUCCESS));
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_SZ);
    // The reported size of 6 counts the terminating NUL of "hello".
    EXPECT_EQ(size, 6u);
    // Both out-pointers null: only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, nullptr), LONG(ERROR_SUCCESS));
    // Asking only whether a value exists still reports a missing value as not found.
    EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, nullptr), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(RegistryValues, SmallBufferGivesMoreDataAndNeededSize)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Path", REG_SZ, bytesOf("C:\\Burn\0", 9)), LONG(ERROR_SUCCESS));
    // Capacities of 0, 1 and 8 are all below the 9 bytes needed. Each gives ERROR_MORE_DATA and
    // still reports the needed size and the type.
    for (DWORD capacity : {0u, 1u, 8u}) {
        // The buffer is larger than any capacity tried, so an overrun cannot corrupt the stack
        // during the check.
        BYTE buffer[16] = {};
        DWORD size = capacity;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, buffer, &size), LONG(ERROR_MORE_DATA)) << capacity;
        EXPECT_EQ(size, 9u);
        EXPECT_EQ(type, REG_SZ);
    }
    BYTE exact[9];
    // A capacity of exactly 9 is enough and returns the full text, NUL included.
    DWORD size = 9;
    EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, nullptr, exact, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 9), bytesOf("C:\\Burn\0", 9));
    RegCloseKey(key);
}

TEST_F(RegistryValues, EmptyValueFitsZeroBuffer)
{
    HKEY key = create("Software\\Lumora");
    // A null data pointer with a size of 0 is accepted and stores an empty value.
    ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0), LONG(ERROR_SUCCESS));
    BYTE buffer[1] = {0x11};
    DWORD size = 0;
    // A zero-length value fits a zero capacity: the call succeeds and leaves the buffer byte
    // untouched.
    EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, nullptr, buffer, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0x11);
    RegCloseKey(key);
}

TEST_F(RegistryValues, MissingValueLeavesOutputsAlone)
{
    HKEY key = create("Software\\Lumora");
    DWORD type = 77, size = 88;
    BYTE buffer[4] = {1, 2, 3, 4};
    // On not found the type and size outputs keep their earlier values of 77 and 88.
    EXPECT_EQ(RegQueryValueExA(key, "Nope", nullptr, &type, buffer, &size), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(size, 88u);
    RegCloseKey(key);
}

TEST_F(RegistryValues, BadArgumentsAreRejected)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
    BYTE buffer[4];
    DWORD reserved = 0;
    // Passing a data buffer without a size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, buffer, nullptr), LONG(ERROR_INVALID_PARAMETER));
    // A reserved pointer that is not null is refused.
    EXPECT_EQ(RegQueryValueExA(key, "V", &reserved, nullptr, nullptr, nullptr), LONG(ERROR_INVALID_PARAMETER));
    // Null data with a non-zero size gives ERROR_NOACCESS rather than ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, nullptr, 4), LONG(ERROR_NOACCESS));
    // A value name 16384 characters long is refused.
    const std::string longName(16384, 'n');
    EXPECT_EQ(set(key, longName.c_str(), REG_SZ, "x"), LONG(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);
}

TEST_F(RegistryValues, UnnamedValueIsNullOrEmptyName)
{
    HKEY key = create("Software\\Lumora");
    // A null name and an empty name both address the key's unnamed value.
    ASSERT_EQ(set(key, nullptr, REG_SZ, "default"), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(get(key, "", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, "default");
    EXPECT_EQ(RegDeleteValueA(key, ""), LONG(ERROR_SUCCESS));
    // After deleting through the empty name, a lookup through a null name finds nothing.
    EXPECT_EQ(get(key, nullptr, type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(RegistryValues, KeyAndValueNamesIgnoreAsciiCase)
{
    HKEY key = create("Software\\Lumora\\Prefs");
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
    // This overwrites the value set just before, because the two names differ only in ASCII case.
    ASSERT_EQ(set(key, "SHOWHIDDEN", REG_DWORD, dwordBytes(2)), LONG(ERROR_SUCCESS));
    // The bytes 0xC9 and 0xE9 differ only in bit 0x20, as an ASCII letter pair would, yet they
    // name two separate values.
    ASSERT_EQ(set(key, "caf\xC9", REG_SZ, "upper"), LONG(ERROR_SUCCESS));
    ASSERT_EQ(set(key, "caf\xE9", REG_SZ, "lower"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);

    // Each check runs twice: first against the open store, then after reopen from the file.
    for (bool fromDisk : {false, true}) {
        if (fromDisk) reopen();
        HKEY other = nullptr;
        // The key path is matched in a different case at every level.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\lumora\\pReFs", 0, KEY_READ, &other),
                  LONG(ERROR_SUCCESS));
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(get(other, "showhidden", type, bytes), LONG(ERROR_SUCCESS));
        EXPECT_EQ(bytes, dwordBytes(2)) << "one value, whatever the case of its name";
        // Only ASCII letters fold; other bytes are distinct names.
        ASSERT_EQ(get(other, "CAF\xC9", type, bytes), LONG(ERROR_SUCCESS));
        EXPECT_EQ(bytes, "upper");
        ASSERT_EQ(get(other, "CAF\xE9", type, bytes), LONG(ERROR_SUCCESS));
        EXPECT_EQ(bytes, "lower");
        RegCloseKey(other);
    }
}

// first is created, then second must open the same key.
struct DispositionCase {
    const char* label;
    const char* first;
    const char* second;
};

class Disposition : public RegistryTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Disposition, NewThenExisting)
{
    const DispositionCase& c = GetParam();
    DWORD disposition = 0;
    HKEY key = create(c.first, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The second create must report an existing key both before and after reopen.
    for (bool fromDisk : {false, true}) {
        if (fromDisk) reopen();
        disposition = 0;
        key = create(c.second, &disposition);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << (fromDisk ? "from disk" : "cached");
        RegCloseKey(key);
    }
}

// Intermediate shows that creating A\B also creates Software\Lumora. TrailingSlash shows that one
// trailing backslash names the same key. Two trailing backslashes are refused in BadPath.
INSTANTIATE_TEST_SUITE_P(Paths, Disposition,
                         ::testing::Values(DispositionCase{"Single", "Lumora", "Lumora"},
                                           DispositionCase{"Deep", "Software\\Lumora\\A\\B", "Software\\Lumora\\A\\B"},
                                           DispositionCase{"Intermediate", "Software\\Lumora\\A\\B", "Software\\Lumora"},
                                           DispositionCase{"OtherCase", "Software\\Lumora", "SOFTWARE\\LUMORA"},
                                           DispositionCase{"TrailingSlash", "Software\\Lumora", "Software\\Lumora\\"}),
                         [](const auto& p) { return std::string(p.param.label); });

class RegistryKeys : public RegistryTest {};

TEST_F(RegistryKeys, OpenOfMissingKeyFails)
{
    // key starts as a non-null dummy, so the test shows that a failed open writes null.
    HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    // Creating a deeper key makes the once-missing parent appear.
    HKEY deep = create("Software\\Missing\\Child");
    RegCloseKey(deep);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

TEST_F(RegistryKeys, RootsAreSeparate)
{
    HKEY user = create("Software\\Lumora", nullptr, KEY_ALL_ACCESS, HKEY_CURRENT_USER);
    HKEY machine = create("Software\\Lumora", nullptr, KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(set(user, "Who", REG_SZ, "user"), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(machine, "Who", type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    HKEY classes = nullptr;
    // HKEY_CLASSES_ROOT does not share the key even though the path exists under the other two
    // roots.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Lumora", 0, KEY_READ, &classes), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(user);
    RegCloseKey(machine);
}

TEST_F(RegistryKeys, SubkeysOfAHandle)
{
    HKEY parent = create("Software\\Lumora");
    HKEY child = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(parent, "Window", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(set(child, "Left", REG_DWORD, dwordBytes(10)), LONG(ERROR_SUCCESS));
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Window", 0, KEY_READ, &same), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(same, "Left", type, bytes), LONG(ERROR_SUCCESS));
    // An empty subkey opens another handle to the same key.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExA(same, nullptr, 0, KEY_READ, &again), LONG(ERROR_SUCCESS));
    // Opening with a null subkey gives a new handle value, not the one passed in.
    EXPECT_NE(again, same);
    EXPECT_EQ(get(again, "Left", type, bytes), LONG(ERROR_SUCCESS));
    // Each of the four handles closes successfully, including the second handle to the same key.
    for (HKEY h : {parent, child, same, again}) EXPECT_EQ(RegCloseKey(h), LONG(ERROR_SUCCESS));
}

struct BadPathCase {
    const char* label;
    std::string path;
    LONG expected;
};

class BadPath : public RegistryTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(BadPath, IsRejectedWithoutCreatingAnything)
{
    const BadPathCase& c = GetParam();
    // key starts as a non-null dummy, so each refusal is shown to write null.
    HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              c.expected);
    EXPECT_EQ(key, nullptr);
    // "Software" must not exist afterwards, so a refused path leaves no partial keys behind.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
}

// A single 256-character component gives ERROR_INVALID_PARAMETER, while malformed separators give
// ERROR_BAD_PATHNAME.
INSTANTIATE_TEST_SUITE_P(
    Paths, BadPath,
    ::testing::Values(BadPathCase{"LeadingSlash", "\\Software\\Lumora", LONG(ERROR_BAD_PATHNAME)},
                      BadPathCase{"DoubleSlash", "Software\\\\Lumora", LONG(ERROR_BAD_PATHNAME)},
                      BadPathCase{"TwoTrailingSlashes", "Software\\Lumora\\\\", LONG(ERROR_BAD_PATHNAME)},
                      BadPathCase{"NameTooLong", "Software\\" + std::string(256, 'k'), LONG(ERROR_INVALID_PARAMETER)}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RegistryKeys, NullArgumentsAreRejected)
{
    HKEY key = nullptr;
    // The calls refuse a null subkey path, a null result pointer and a null delete path.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
              LONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, nullptr), LONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), LONG(ERROR_INVALID_PARAMETER));
}

TEST_F(RegistryKeys, DeleteKeyFollowsWindowsRules)
{
    HKEY leaf = create("Software\\Lumora\\Leaf");
    ASSERT_EQ(set(leaf, "V", REG_SZ, "x"), LONG(ERROR_SUCCESS));
    RegCloseKey(leaf);
    // A key that still has a subkey cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumora"), LONG(ERROR_ACCESS_DENIED)) << "has a subkey";
    // An empty subkey on a predefined root would mean deleting the root itself, which is refused.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), LONG(ERROR_ACCESS_DENIED)) << "a predefined root";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Nope"), LONG(ERROR_FILE_NOT_FOUND));
    // Deletion matches the path ignoring ASCII case, and a second delete finds nothing.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\LUMORA\\leaf"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumora\\Leaf"), LONG(ERROR_FILE_NOT_FOUND));

    // After reopen the deletion must still hold when read from the file.
    reopen();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Leaf", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
    DWORD disposition = 0;
    key = create("Software\\Lumora\\Leaf", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    DWORD type = 0;
    std::string bytes;
    // The recreated key starts empty. The old value "V" did not come back.
    EXPECT_EQ(get(key, "V", type, bytes), LONG(ERROR_FILE_NOT_FOUND)) << "values went with the key";
    // An empty subkey on a real handle deletes that key itself.
    EXPECT_EQ(RegDeleteKeyA(key, ""), LONG(ERROR_SUCCESS));
    // Once the key has deleted itself through its own handle, opening it by path fails.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Leaf", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryKeys, DeleteValue)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Gone", REG_SZ, "soon"), LONG(ERROR_SUCCESS));
    ASSERT_EQ(set(key, "Kept", REG_SZ, "here"), LONG(ERROR_SUCCESS));
    // Value deletion also ignores ASCII case, and deleting a value that is already gone reports
    // not found.
    EXPECT_EQ(RegDeleteValueA(key, "GONE"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueA(key, "Gone"), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
    // After reopen, only the deleted value is missing, and its neighbour stays.
    reopen();
    key = create("Software\\Lumora");
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "Gone", type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(get(key, "Kept", type, bytes), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

TEST_F(RegistryKeys, KeyDeletedWhileInUse)
{
    HKEY held = create("Software\\Lumora\\Session");
    ASSERT_EQ(set(held, "Count", REG_DWORD, dwordBytes(3)), LONG(ERROR_SUCCESS));
    // The key is deleted while held stays open on it.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumora\\Session"), LONG(ERROR_SUCCESS));

    DWORD type = 0;
    std::string bytes;
    // A handle to a deleted key gives ERROR_KEY_DELETED for reads, writes and child creation,
    // while opening by path reports the key as not found.
    EXPECT_EQ(get(held, "Count", type, bytes), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(set(held, "Count", REG_DWORD, dwordBytes(4)), LONG(ERROR_KEY_DELETED));
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(held, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              LONG(ERROR_KEY_DELETED));
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Session", 0, KEY_READ, &opened),
              LONG(ERROR_FILE_NOT_FOUND));

    DWORD disposition = 0;
    HKEY fresh = create("Software\\Lumora\\Session", &disposition);
    // Creating the same path again makes a new key, not the old one revived.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(set(fresh, "Count", REG_DWORD, dwordBytes(5)), LONG(ERROR_SUCCESS));
    // The old handle stays dead even though a key of that name exists again.
    EXPECT_EQ(get(held, "Count", type, bytes), LONG(ERROR_KEY_DELETED));
    // A handle to a deleted key still closes successfully.
    EXPECT_EQ(RegCloseKey(held), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(fresh), LONG(ERROR_SUCCESS));
}

class RegistryHandles : public RegistryTest {};

TEST_F(RegistryHandles, ClosingBadHandlesIsAnError)
{
    // Predefined roots, null and a made-up handle value cannot be closed.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(nullptr), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{0x1234})), LONG(ERROR_INVALID_HANDLE));

    HKEY key = create("Software\\Lumora");
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
    // A handle that is already closed is refused on a second close and by both query and set.
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_INVALID_HANDLE));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(set(key, "V", REG_SZ, "x"), LONG(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryHandles, ClosedHandleIsNeverReissued)
{
    HKEY first = create("Software\\Lumora");
    ASSERT_EQ(RegCloseKey(first), LONG(ERROR_SUCCESS));
    HKEY second = create("Software\\Lumora");
    // Reopening the same key after a close must give a different handle value.
    EXPECT_NE(first, second);
    EXPECT_EQ(RegCloseKey(first), LONG(ERROR_INVALID_HANDLE)) << "a second close must not close the new handle";
    EXPECT_EQ(RegCloseKey(second), LONG(ERROR_SUCCESS));
}

TEST_F(RegistryHandles, AccessRightsAreEnforced)
{
    // KEY_WRITE allows setting values but not querying them. KEY_READ allows querying but neither
    // set nor delete.
    HKEY writer = create("Software\\Lumora", nullptr, KEY_WRITE);
    EXPECT_EQ(set(writer, "V", REG_SZ, "x"), LONG(ERROR_SUCCESS));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(writer, "V", nullptr, nullptr, nullptr, &size), LONG(ERROR_ACCESS_DENIED));

    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, KEY_READ, &reader), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegQueryValueExA(reader, "V", nullptr, nullptr, nullptr, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(set(reader, "V", REG_SZ, "y"), LONG(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueA(reader, "V"), LONG(ERROR_ACCESS_DENIED));
    RegCloseKey(writer);
    RegCloseKey(reader);
}

TEST_F(RegistryHandles, SwitchingStoresRetiresHandles)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_SZ, "first store"), LONG(ERROR_SUCCESS));
    // Pointing the layer at a new file retires every open handle. Data calls on the old handle
    // report ERROR_KEY_DELETED, but closing it still succeeds.
    RegistrySetStorePath(dir_ + "/other.db");
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "V", type, bytes), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(set(key, "V", REG_SZ, "second store"), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
    HKEY other = nullptr;
    // The new store file starts without the key written to the first one.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, KEY_READ, &other), LONG(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace lumora::registry::test
