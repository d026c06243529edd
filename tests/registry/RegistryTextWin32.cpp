// The system's registry under the layer's calls: texts in UTF-8 on the
// program's side, UTF-16 in the registry, and in code page 932 for a program
// that uses the system's A functions.
#include "platform/win32/Win32.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "tests/registry/AnsiRegistry.h"
#include "tests/registry/PrivateHive.h"

namespace {

constexpr char kKey[] = "Software\\Lumora\\テスト";

template <std::size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// What a program of this code page is given for a text, by the system itself.
std::string InCodePage(UINT codePage, const std::wstring& text)
{
    const int size =
        ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring FromCodePage(UINT codePage, const std::string& bytes)
{
    const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    return WideFromUtf8(utf8).value_or(L"<not UTF-8>");
}

class RegistryText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hive.ready()) << m_hive.place();
        // The tests are run in a Japanese locale; in another code page the A functions mean other bytes.
        ASSERT_EQ(::GetACP(), 932u);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &m_key, nullptr),
                  LONG(ERROR_SUCCESS));
    }
    void TearDown() override
    {
        if (m_key)
            RegCloseKey(m_key);
    }

    LONG Set(const char* name, DWORD type, const std::string& bytes)
    {
        return RegSetValueExA(m_key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }

    // Asks the size, then fetches into exactly that much.
    LONG Get(const char* name, DWORD& type, std::string& bytes)
    {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::vector<BYTE> buffer(size + 1, 0xAB);
        DWORD capacity = size;
        rc = RegQueryValueExA(m_key, name, nullptr, &type, buffer.data(), &capacity);
        EXPECT_EQ(capacity, size);
        EXPECT_EQ(buffer[size], 0xAB) << "wrote past the reported size";
        bytes.assign(reinterpret_cast<const char*>(buffer.data()), capacity);
        return rc;
    }

    // The value as the registry holds it.
    std::wstring StoredText(const char* name)
    {
        const std::wstring wideName = Wide(name);
        DWORD size = 0;
        if (::RegQueryValueExW(m_key, wideName.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return L"<missing>";
        std::wstring text(size / sizeof(wchar_t), L'\0');
        ::RegQueryValueExW(m_key, wideName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
        return text;
    }

    PrivateHive m_hive;
    HKEY m_key = nullptr;
};

struct ValueCase {
    const char* name;
    DWORD type;
    std::string bytes;
};

TEST_F(RegistryText, EachTypeComesBackAsWritten)
{
    const ValueCase cases[] = {
        {"dword", REG_DWORD, Bytes("\x2A\x00\x00\x80")},
        {"qword", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"binary, with cp932-like bytes", REG_BINARY, Bytes("\x95\x5C\x00\xFF")},
        {"ascii text", REG_SZ, Bytes("C:\\Data\0")},
        {"japanese text", REG_SZ, Bytes("日本語の表示、ﾊﾝｶｸ、①Ⅱ\0")},
        {"text beyond code page 932", REG_SZ, Bytes("𠮷野家 한국 ♫ café\0")},
        {"empty text", REG_SZ, Bytes("\0")},
        {"expandable text", REG_EXPAND_SZ, Bytes("%USERPROFILE%\\データ\0")},
        {"several texts", REG_MULTI_SZ, Bytes("一\0二つ目\0\0")},
        {"名前も日本語", REG_DWORD, Bytes("\x07\x00\x00\x00")},
    };
    for (const ValueCase& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(Set(each.name, each.type, each.bytes), LONG(ERROR_SUCCESS));
        DWORD type = REG_NONE;
        std::string bytes;
        ASSERT_EQ(Get(each.name, type, bytes), LONG(ERROR_SUCCESS));
        EXPECT_EQ(type, each.type);
        EXPECT_EQ(bytes, each.bytes);
        if (each.type == REG_SZ || each.type == REG_EXPAND_SZ || each.type == REG_MULTI_SZ) {
            EXPECT_EQ(StoredText(each.name), Wide(each.bytes)) << "the registry holds the text in UTF-16";
        }
    }
}

// The system ends a W caller's text with a NUL when the unit after it in
// memory is one, as the layer's converted text always is: the value comes
// back whole, ended.
TEST_F(RegistryText, TextWithoutItsNulIsStoredWithOne)
{
    ASSERT_EQ(Set("text", REG_SZ, Bytes("末尾")), LONG(ERROR_SUCCESS));
    DWORD type = REG_NONE;
    std::string bytes;
    ASSERT_EQ(Get("text", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, Bytes("末尾\0"));
    EXPECT_EQ(StoredText("text"), std::wstring(L"\u672B\u5C3E") + L'\0');
}

// A program that reads with the system's A functions in code page 932 is
// given what the system gives for the UTF-16 text: the same text wherever
// code page 932 has the characters. Those it has not come to that program as
// the system's stand-ins; the registry and this program keep them whole.
TEST_F(RegistryText, AnAnsiReaderInCodePage932GetsTheSameText)
{
    struct Case {
        const char* what;
        std::string utf8;
        bool codePageHoldsIt;
    };
    const Case cases[] = {
        {"a path whose second bytes are backslashes", Bytes("C:\\表示\\ソフト\0"), true},
        {"half-width kana and circled numbers", Bytes("ﾊﾝｶｸ①Ⅱ\0"), true},
        {"plain ascii", Bytes("4.7\0"), true},
        {"characters code page 932 has not", Bytes("𠮷野家 ♫\0"), false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_EQ(Set("text", REG_SZ, each.utf8), LONG(ERROR_SUCCESS));
        DWORD type = REG_NONE;
        std::string ansi;
        ASSERT_EQ(SystemAnsiQueryValue(m_key, "text", type, ansi), LONG(ERROR_SUCCESS));
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(ansi, InCodePage(932, Wide(each.utf8)));
        EXPECT_EQ(FromCodePage(932, ansi) == Wide(each.utf8), each.codePageHoldsIt);
        std::string utf8;
        ASSERT_EQ(Get("text", type, utf8), LONG(ERROR_SUCCESS));
        EXPECT_EQ(utf8, each.utf8);
    }
    // A known form, so that a wrong code page cannot agree with itself.
    ASSERT_EQ(Set("text", REG_SZ, Bytes("表示\0")), LONG(ERROR_SUCCESS));
    DWORD type = REG_NONE;
    std::string ansi;
    ASSERT_EQ(SystemAnsiQueryValue(m_key, "text", type, ansi), LONG(ERROR_SUCCESS));
    EXPECT_EQ(ansi, Bytes("\x95\x5C\x8E\xA6\0"));
}

// Written by an earlier program with the system's A functions in code page
// 932, read by this one in UTF-8.
TEST_F(RegistryText, WhatAnAnsiWriterStoredIsReadInUtf8)
{
    struct Case {
        const char* name;
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {"defpath", Bytes("\x43\x3A\x5C\x95\x5C\x8E\xA6\x5C\x83\x5C\x83\x74\x83\x67\0"), Bytes("C:\\表示\\ソフト\0")},
        {"kana", Bytes("\xCA\xDD\xB6\xB8\0"), Bytes("ﾊﾝｶｸ\0")},
        {"nec", Bytes("\x87\x40\x87\x55\0"), Bytes("①Ⅱ\0")},
        {"\x95\x5C\x8E\xA6", Bytes("\x44\x3A\x5C\x8E\xCA\x90\x5E\x5C\x94\x5C\x97\xCD\0"), Bytes("D:\\写真\\能力\0")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.utf8);
        ASSERT_EQ(SystemAnsiSetValue(m_key, each.name, REG_SZ, each.cp932), LONG(ERROR_SUCCESS));
    }
    // The last one's name, 表示 in code page 932, is 表示 in UTF-8 to this program.
    const char* const namesInUtf8[] = {"defpath", "kana", "nec", "表示"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].utf8);
        DWORD type = REG_NONE;
        std::string bytes;
        ASSERT_EQ(Get(namesInUtf8[i], type, bytes), LONG(ERROR_SUCCESS));
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(bytes, cases[i].utf8);
    }
}

// Sizes of text are UTF-8 bytes; a buffer too small is left as it was.
TEST_F(RegistryText, TextSizesCountUtf8Bytes)
{
    const std::string text = Bytes("日本\0"); // 7 bytes in UTF-8, 6 in UTF-16
    ASSERT_EQ(Set("text", REG_SZ, text), LONG(ERROR_SUCCESS));
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(m_key, "text", nullptr, nullptr, nullptr, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, text.size());
    BYTE small[6] = {1, 2, 3, 4, 5, 6};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(m_key, "text", nullptr, nullptr, small, &size), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small), sizeof small), Bytes("\x01\x02\x03\x04\x05\x06"));
}

// Bytes that are not UTF-8 (text in code page 932 handed to the UTF-8 calls)
// are refused whole: nothing garbled is stored, and what was there stays.
TEST_F(RegistryText, TextThatIsNotUtf8IsRefusedAndNothingIsStored)
{
    ASSERT_EQ(Set("text", REG_SZ, Bytes("前の値\0")), LONG(ERROR_SUCCESS));
    const ValueCase cases[] = {
        {"text", REG_SZ, Bytes("\x95\x5C\x8E\xA6\0")},
        {"text", REG_EXPAND_SZ, Bytes("\xFF\0")},
        {"text", REG_MULTI_SZ, Bytes("a\0\xE3\x81\0\0")},
        {"\x95\x5C", REG_SZ, Bytes("name not UTF-8\0")},
    };
    for (const ValueCase& each : cases) {
        SCOPED_TRACE(each.type);
        EXPECT_EQ(Set(each.name, each.type, each.bytes), LONG(ERROR_NO_UNICODE_TRANSLATION));
    }
    DWORD type = REG_NONE;
    std::string bytes;
    ASSERT_EQ(Get("text", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(bytes, Bytes("前の値\0"));
    HKEY other = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\x95\x5C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &other, nullptr),
              LONG(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(other, nullptr);
}

TEST_F(RegistryText, MissingKeysAndValuesAreNotFound)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\無い", 0, KEY_READ, &key),
              LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    DWORD type = REG_NONE;
    std::string bytes;
    EXPECT_EQ(Get("無い値", type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(Set("値", REG_SZ, Bytes("x\0")), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueA(m_key, "値"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(Get("値", type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueA(m_key, "値"), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryText, KeysNamedInJapaneseAreTheSystemsKeys)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\設定\\表示", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    HKEY wide = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Lumora\\\u8A2D\u5B9A\\\u8868\u793A", 0, KEY_READ, &wide),
              LONG(ERROR_SUCCESS));
    ::RegCloseKey(wide);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lumora\\設定\\表示"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\設定\\表示", 0, KEY_READ, &key),
              LONG(ERROR_FILE_NOT_FOUND));
}

} // namespace
