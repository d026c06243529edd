/*
 * Tests the text helpers that carry the program's byte strings into Qt and back. ToQString decodes
 * UTF-8 and writes each byte it cannot decode as an uppercase \xNN escape; FromQString turns those
 * escapes back into bytes, so any name survives a round trip. DisplayName decodes each component
 * of a path on its own, falling back to cp932 and then to escapes. DisplayText drops carriage
 * returns from Windows line ends, and ToQColor, ToQImage and ToQtNameFilters convert colours,
 * icons and file dialog filters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/qt/QtText.h"

using namespace lumora_qt;

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    QString shown;
};

class ToQStringTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ToQStringTest, ShowsValidTextAsIsAndEscapesDamagedBytes)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(ToQString(c.bytes), c.shown) << c.name;
}

TEST_P(ToQStringTest, GivesBackTheSameBytes)
{
    const DecodeCase& c = GetParam();
    // The round trip must give back the exact bytes, including damaged ones, because FromQString
    // reverses every escape that ToQString writes.
    EXPECT_EQ(FromQString(ToQString(c.bytes)).str(), c.bytes) << c.name;
}

// Valid text passes unchanged; each byte of a cut, overlong, surrogate or out-of-range sequence is
// escaped separately, and decoding picks up again at the next valid character. Empty input gives a
// null QString.
INSTANTIATE_TEST_SUITE_P(
    Names, ToQStringTest,
    ::testing::Values(
        DecodeCase { "ascii", "report.csv", QStringLiteral("report.csv") },
        DecodeCase { "japanese", "写真アルバム.jpg", QStringLiteral("写真アルバム.jpg") },
        DecodeCase { "four-byte", "\xF0\x9F\x93\x80.iso", QString::fromUtf8("\xF0\x9F\x93\x80.iso") },
        DecodeCase { "lone high byte", "a\xFF" "b", QStringLiteral("a\\xFFb") },
        DecodeCase { "shift-jis name", "\x83\x65\x83\x58\x83\x67.txt", QStringLiteral("\\x83e\\x83X\\x83g.txt") },
        DecodeCase { "cut sequence at end", "abc\xE5\x86", QStringLiteral("abc\\xE5\\x86") },
        DecodeCase { "overlong slash", "\xC0\xAF", QStringLiteral("\\xC0\\xAF") },
        DecodeCase { "surrogate", "\xED\xA0\x80", QStringLiteral("\\xED\\xA0\\x80") },
        DecodeCase { "above unicode", "\xF4\x90\x80\x80", QStringLiteral("\\xF4\\x90\\x80\\x80") },
        DecodeCase { "valid after damage", "\xFF写真", QStringLiteral("\\xFF写真") },
        DecodeCase { "empty", "", QString() }),
    [](const auto& p) {
        // Generated test names may hold only letters, digits and underscores, so "four-byte"
        // becomes "four_byte".
        std::string name = p.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct NameCase {
    const char* name;
    std::string bytes;
    QString shown;
};

class DisplayNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, DecodesEachNameOfAPathAsBestItCan)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(DisplayName(c.bytes), c.shown) << c.name;
}

// Components may be decoded differently within one path; a component that is neither UTF-8 nor
// cp932, or that ends in half a cp932 character, falls back to escapes.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameTest,
    ::testing::Values(
        NameCase{ "utf8", "写真/2024.jpg", QStringLiteral("写真/2024.jpg") },
        NameCase{ "cp932", "\x8B\x8CWindows\x97R\x97\x88_\x83""e\x83X\x83g.txt", QStringLiteral("旧Windows由来_テスト.txt") },
        NameCase{ "both in one path", "/データ/\x83""e\x83X\x83g/a.txt", QStringLiteral("/データ/テスト/a.txt") },
        NameCase{ "neither", "bad\xFF\xFE", QStringLiteral("bad\\xFF\\xFE") },
        NameCase{ "cut cp932 character", "x\x83", QStringLiteral("x\\x83") },
        NameCase{ "empty", "", QString() }),
    [](const auto& p) {
        std::string name = p.param.name;
        // Only spaces need replacing, because these case names hold nothing else that is not
        // allowed.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(FromQStringTest, TurnsOnlyHighEscapesBackIntoBytes)
{
    // Only escapes of 0x80 and above become bytes, since ToQString never escapes lower ones;
    // lowercase hex is accepted, while bad hex digits and a trailing \x stay as literal text.
    EXPECT_EQ(FromQString(QStringLiteral("C:\\x41")).str(), "C:\\x41");  // below 0x80: a plain text
    EXPECT_EQ(FromQString(QStringLiteral("a\\x9fb")).str(), "a\x9F" "b");
    EXPECT_EQ(FromQString(QStringLiteral("a\\xZZ")).str(), "a\\xZZ");
    EXPECT_EQ(FromQString(QStringLiteral("末尾\\x")).str(), "末尾\\x");
    EXPECT_EQ(FromQString(QStringLiteral("日本語")).str(), "日本語");
}

TEST(DisplayTextTest, JoinsWindowsLineEnds)
{
    EXPECT_EQ(DisplayText("一行目\r\n二行目\r\n"), QStringLiteral("一行目\n二行目\n"));
}

TEST(ToQColorTest, ReadsBlueGreenRed)
{
    // RGB keeps red in the low byte, and ToQColor must read it from there.
    EXPECT_EQ(ToQColor(RGB(255, 0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(RGB(1, 2, 3)), QColor(1, 2, 3));
}

TEST(ToQImageTest, KeepsEveryPixel)
{
    IconResource icon;
    icon.pixels.assign(32 * 32, 0);
    icon.pixels[0] = 0xFF112233u;
    // 32 * 31 + 31 = 1023 is the last pixel, at (31, 31), and its half alpha must survive the
    // copy.
    icon.pixels[32 * 31 + 31] = 0x80FFFFFFu;
    QImage image = ToQImage(&icon);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0x80);
    EXPECT_EQ(image.pixel(5, 5), 0u);
    EXPECT_TRUE(ToQImage(nullptr).isNull());
    icon.pixels.resize(10);
    // Too few pixels for 32×32, like a null icon, gives a null image.
    EXPECT_TRUE(ToQImage(&icon).isNull());
}

struct FilterCase {
    const char* windows;
    QStringList qt;
};

class NameFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NameFilterTest, BecomesQtForm)
{
    EXPECT_EQ(ToQtNameFilters(GetParam().windows), GetParam().qt) << GetParam().windows;
}

// Windows filters are description|pattern pairs ending in "||"; each pair becomes "description
// (patterns)", semicolons become spaces and "*.*" becomes "*". A pattern already written in the
// description is not repeated, a missing "||" is tolerated, an empty description leaves just the
// parenthesised patterns, and an empty filter or "||" gives no entries.
INSTANTIATE_TEST_SUITE_P(
    Filters, NameFilterTest,
    ::testing::Values(
        FilterCase { "CSVファイル|*.csv||", { QStringLiteral("CSVファイル (*.csv)") } },
        FilterCase { "CSVファイル (*.csv)|*.csv|すべてのファイル (*.*)|*.*||",
                     { QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("すべてのファイル (*)") } },
        FilterCase { "テキスト|*.txt;*.log||", { QStringLiteral("テキスト (*.txt *.log)") } },
        FilterCase { "テキスト|*.txt", { QStringLiteral("テキスト (*.txt)") } },
        FilterCase { "|*.csv||", { QStringLiteral("(*.csv)") } },
        FilterCase { "", {} },
        FilterCase { "||", {} }));

} // namespace
