/*
 * Checks the conversions between UTF-8 and UTF-16 text: every pair in kBoth must convert to
 * exactly its partner in both directions, unpaired surrogates included, and every byte string in
 * the second table must make Utf16FromUtf8 give no value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/Utf16.h"

namespace {

// One case as its name, its UTF-8 bytes and its UTF-16 units; both fields must be exact, since
// each is compared with the conversion of the other.
struct Both {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Every form a name can take, read both ways.
const Both kBoth[] = {
    { "empty", "", u"" },
    { "ASCII", "plain.txt", u"plain.txt" },
    { "two bytes", "caf\xC3\xA9", u"caf\u00E9" },
    { "Japanese", "\xE8\xA9\xA6\xE9\xA8\x93\\\xE8\xA1\xA8.txt", u"\u8A66\u9A13\\\u8868.txt" },
    { "outside code page 932", "\xE2\x99\xAB\xF0\x9F\x8E\xB5", u"\u266B\U0001F3B5" },
    { "the highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF" },
    { "a lone high surrogate", "a\xED\xA0\x80z", std::u16string(u"a") + char16_t(0xD800) + u"z" },
    { "a lone low surrogate at the end", "a\xED\xBF\xBF", std::u16string(u"a") + char16_t(0xDFFF) },
    { "a low surrogate before a high one", "\xED\xB0\x80\xED\xA0\x80",
      std::u16string() + char16_t(0xDC00) + char16_t(0xD800) },
};

TEST(Utf16, ConvertsBothWaysWithoutLoss)
{
    for (const Both& c : kBoth) {
        // Names the case in any failure message below, since the assertions print only the
        // strings.
        SCOPED_TRACE(c.name);
        const std::optional<std::u16string> wide = Utf16FromUtf8(c.utf8);
        // ASSERT ends the test at the first case that gives no value, before *wide is read from an
        // empty optional.
        ASSERT_TRUE(wide.has_value());
        EXPECT_EQ(*wide, c.utf16);
        // Compared directly, so the reverse conversion must give back the very bytes the table
        // lists, including those it pairs with unpaired surrogates.
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
    }
}

TEST(Utf16, RefusesWhatIsNotUtf8)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "a code page 932 name", "\x95\x5C.txt" },
        { "a stray continuation byte", "a\x80" },
        { "a cut-off sequence", "\xE8\xA9" },
        { "an overlong slash", "\xC0\xAF" },
        { "an overlong three-byte form", "\xE0\x80\xAF" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80" },
        { "a lead byte that starts nothing", "\xF8\x88\x80\x80\x80" },
        { "a pair spelt as two sequences", "\xED\xA0\xBD\xED\xBE\xB5" },
    };
    // Lone surrogates in kBoth convert, while the case named as a pair spelt as two sequences must
    // give no value here.
    for (const auto& c : cases)
        EXPECT_FALSE(Utf16FromUtf8(c.text).has_value()) << c.name;
}

} // namespace
