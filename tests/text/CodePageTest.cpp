#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/CodePage.h"

namespace {

std::string Bytes(std::string_view text)
{
    std::string shown;
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 15];
        }
    }
    return shown;
}

struct LengthCase {
    std::string_view text;
    std::size_t pos;
    CodePage codePage;
    std::size_t expected;
};

const LengthCase kLengthCases[] = {
    // Code page 932: lead bytes 0x81-0x9F and 0xE0-0xFC take the next byte.
    { "a", 0, CodePage::ShiftJis932, 1 },
    { "\x95\x5C", 0, CodePage::ShiftJis932, 2 },
    { "\x81\x40", 0, CodePage::ShiftJis932, 2 },
    { "\x9F\x40", 0, CodePage::ShiftJis932, 2 },
    { "\xE0\x40", 0, CodePage::ShiftJis932, 2 },
    { "\xFC\x40", 0, CodePage::ShiftJis932, 2 },
    { "\x80\x40", 0, CodePage::ShiftJis932, 1 },
    { "\xA0\x40", 0, CodePage::ShiftJis932, 1 },
    { "\xB1\x5C", 0, CodePage::ShiftJis932, 1 },  // half-width katakana: one byte
    { "\xDF\x5C", 0, CodePage::ShiftJis932, 1 },
    { "\xFD\x5C", 0, CodePage::ShiftJis932, 1 },
    { "ab\x95", 2, CodePage::ShiftJis932, 1 },  // a lead byte cut off at the end
    { "ab", 2, CodePage::ShiftJis932, 0 },
    // UTF-8: a well-formed sequence is one character, anything else byte by byte.
    { "\xC3\xA9", 0, CodePage::Utf8, 2 },
    { "\xE8\xA1\xA8", 0, CodePage::Utf8, 3 },
    { "\xF0\x9F\x98\x80", 0, CodePage::Utf8, 4 },
    { "\xE8\xA1/", 0, CodePage::Utf8, 1 },
    { "\xE8/", 0, CodePage::Utf8, 1 },
    { "\xE8\xA1", 0, CodePage::Utf8, 1 },
    { "\x95\x5C", 0, CodePage::Utf8, 1 },
    { "\xC0\x80", 0, CodePage::Utf8, 1 },
    { "\xF5\x80\x80\x80", 0, CodePage::Utf8, 1 },
    { "x\xC3\xA9", 1, CodePage::Utf8, 2 },
};

TEST(CharacterLength, StepsWholeCharactersOfEitherCodePage)
{
    for (const auto& c : kLengthCases)
        EXPECT_EQ(CharacterLength(c.text, c.pos, c.codePage), c.expected)
            << Bytes(c.text) << " at " << c.pos << (c.codePage == CodePage::Utf8 ? " UTF-8" : " CP932");
}

struct LastCase {
    std::string_view text;
    CodePage codePage;
    std::size_t expected;
};

const LastCase kLastCases[] = {
    { "", CodePage::ShiftJis932, std::string_view::npos },
    { "", CodePage::Utf8, std::string_view::npos },
    { "abc", CodePage::ShiftJis932, 2 },
    { "C:\\\x95\x5C", CodePage::ShiftJis932, 3 },
    { "C:\\\x95\x5C", CodePage::Utf8, 4 },
    { "\x95\x95\x5C", CodePage::ShiftJis932, 2 },  // [95 95] [5C]
    { "\x95\x5C\x5C", CodePage::ShiftJis932, 2 },  // [95 5C] [5C]
    { "/data/\xE8\xA1\xA8", CodePage::Utf8, 6 },
};

TEST(LastCharacterOffset, FindsTheStartOfTheLastWholeCharacter)
{
    for (const auto& c : kLastCases)
        EXPECT_EQ(LastCharacterOffset(c.text, c.codePage), c.expected) << Bytes(c.text);
}

struct SeparatorCase {
    std::string_view path;
    CodePage codePage;
    std::string_view separators;
    std::string_view expected;
};

const SeparatorCase kSeparatorCases[] = {
    // Code page 932 with the backslash: the second byte of 表 (0x95 0x5C) is no separator.
    { "C:\\data\\\x95\x5C", CodePage::ShiftJis932, "\\", "C:\\data\\\x95\x5C\\" },
    { "C:\\data", CodePage::ShiftJis932, "\\", "C:\\data\\" },
    { "C:\\data\\", CodePage::ShiftJis932, "\\", "C:\\data\\" },
    { "C:\\", CodePage::ShiftJis932, "\\", "C:\\" },
    { "C:", CodePage::ShiftJis932, "\\", "C:\\" },
    { "", CodePage::ShiftJis932, "\\", "\\" },
    { "\x95\x5C\x5C", CodePage::ShiftJis932, "\\", "\x95\x5C\x5C" },
    { "\x95\x95\x5C", CodePage::ShiftJis932, "\\", "\x95\x95\x5C" },
    { "\xB1\x5C", CodePage::ShiftJis932, "\\", "\xB1\x5C" },
    { "x\x95", CodePage::ShiftJis932, "\\", "x\x95\\" },
    // The same bytes read as UTF-8: 0x95 stands alone, so 0x5C is a separator.
    { "C:\\data\\\x95\x5C", CodePage::Utf8, "\\", "C:\\data\\\x95\x5C" },
    // Linux's separators: only "/" separates, a backslash is a name character.
    { "/data", CodePage::Utf8, "/", "/data/" },
    { "/data/", CodePage::Utf8, "/", "/data/" },
    { "data\\", CodePage::Utf8, "/", "data\\/" },
    { "", CodePage::Utf8, "/", "/" },
    { "/", CodePage::Utf8, "/", "/" },
    { "sub", CodePage::Utf8, "/", "sub/" },
    { "/data/\xE8\xA1\xA8", CodePage::Utf8, "/", "/data/\xE8\xA1\xA8/" },
    { "/data/\xE8/", CodePage::Utf8, "/", "/data/\xE8/" },  // a stray lead byte never eats the separator
    { "/data/\xE8\xA1/", CodePage::Utf8, "/", "/data/\xE8\xA1/" },
    { "/data/\xFF", CodePage::Utf8, "/", "/data/\xFF/" },
    // Code page 932 with "/": a lead byte takes whatever byte follows it, as the system steps.
    { "/data/\x95/", CodePage::ShiftJis932, "/", "/data/\x95//" },
};

TEST(WithFolderSeparator, AppendsTheSeparatorUnlessTheLastCharacterIsOne)
{
    for (const auto& c : kSeparatorCases) {
        CString result = WithFolderSeparator(CString(c.path), c.codePage, c.separators, c.separators.front());
        EXPECT_EQ(Bytes(result.view()), Bytes(c.expected))
            << Bytes(c.path) << (c.codePage == CodePage::Utf8 ? " UTF-8" : " CP932");
        EXPECT_EQ(EndsWithSeparator(c.path, c.codePage, c.separators), c.path == c.expected) << Bytes(c.path);
    }
}

TEST(WithFolderSeparator, DefaultsToThisSystemsCodePageAndSeparator)
{
    EXPECT_EQ(SystemCodePage(), CodePage::Utf8);
#ifdef _WIN32
    EXPECT_EQ(WithFolderSeparator(CString("C:\\x")), "C:\\x\\");
    EXPECT_EQ(WithFolderSeparator(CString("")), "\\");
    EXPECT_EQ(WithFolderSeparator(CString("C:/x/")), "C:/x/");
    EXPECT_EQ(WithFolderSeparator(CString("C:\\x\\")), "C:\\x\\");
#else
    EXPECT_EQ(WithFolderSeparator(CString("/tmp/x")), "/tmp/x/");
    EXPECT_EQ(WithFolderSeparator(CString("")), "/");
    EXPECT_EQ(WithFolderSeparator(CString("dir\\")), "dir\\/");
#endif
}

struct LastSeparatorCase {
    std::string_view path;
    CodePage codePage;
    std::string_view separators;
    std::size_t expected;
};

constexpr std::size_t kNone = std::string_view::npos;

const LastSeparatorCase kLastSeparatorCases[] = {
    { "", CodePage::Utf8, "/", kNone },
    { "name", CodePage::Utf8, "/", kNone },
    { "/", CodePage::Utf8, "/", 0 },
    { "/data/a.txt", CodePage::Utf8, "/", 5 },
    { "/data/dir/", CodePage::Utf8, "/", 9 },
    { "/data\\a.txt", CodePage::Utf8, "/", 0 },
    { "/data/\xE8\xA1\xA8", CodePage::Utf8, "/", 5 },
    // Both of Windows' separators, whichever comes last.
    { "C:\\data/a.txt", CodePage::Utf8, "\\/", 7 },
    { "C:/data\\a.txt", CodePage::Utf8, "\\/", 7 },
    // 表 in code page 932 ends in 0x5C: the folder's separator is the one before it.
    { "C:\\data\\\x95\x5C", CodePage::ShiftJis932, "\\", 7 },
    { "C:\\data\\\x95\x5C\\a.txt", CodePage::ShiftJis932, "\\", 10 },
    { "\x95\x5C", CodePage::ShiftJis932, "\\", kNone },
    // Read as UTF-8 the same bytes end in a separator.
    { "C:\\data\\\x95\x5C", CodePage::Utf8, "\\", 9 },
    // A half-width katakana (0xB1) is one byte: the 0x5C after it separates.
    { "\xB1\x5C", CodePage::ShiftJis932, "\\", 1 },
};

TEST(FindLastSeparator, StepsByCharacter)
{
    for (const auto& c : kLastSeparatorCases)
        EXPECT_EQ(FindLastSeparator(c.path, c.codePage, c.separators), c.expected)
            << Bytes(c.path) << (c.codePage == CodePage::Utf8 ? " UTF-8" : " CP932");
}

TEST(FindLastSeparator, DefaultsToThisSystemsSeparators)
{
#ifdef _WIN32
    EXPECT_EQ(FindLastSeparator("C:\\x/y\\z"), 6u);
    EXPECT_EQ(FindLastSeparator("C:\\x/y"), 4u);
#else
    EXPECT_EQ(FindLastSeparator("/x/y\\z"), 2u);
#endif
}

} // namespace
