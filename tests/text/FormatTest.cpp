/*
 * Tests the number formatting and parsing helpers in CString.h, mostly as tables of cases run in a
 * loop, with each failure tagged by its input. FormatTwoDecimals is checked for rounding exact
 * binary halves away from zero, for values stored just below a half, and for non-finite input.
 * CString::Format is checked against the directives and argument kinds the program passes, and
 * CString for embedded bytes and unsigned ordering. The parsers are checked for reading a leading
 * integer or real as atoi and atof would, including range limits and signed zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/text/CString.h"

namespace {

struct TwoDecimalCase {
    double value;
    const char* expected;
};

// Exact binary halves must round away from zero; the C library's own "%.2f"
// rounds them to even (0.125 -> 0.12), which is what these rows guard against.
const TwoDecimalCase kTwoDecimalCases[] = {
    { 0.125, "0.13" },
    { 0.375, "0.38" },
    { 0.625, "0.63" },
    { 0.875, "0.88" },
    { -0.125, "-0.13" },
    { -0.625, "-0.63" },
    { 2.125, "2.13" },
    { 1048576.125, "1048576.13" },
    { 1099511627776.625, "1099511627776.63" },
    // Not ties in binary: the stored value decides.
    { 1.005, "1.00" },   // 1.00499999999999989...
    { 2.675, "2.67" },   // 2.67499999999999982...
    { 0.005, "0.01" },   // 0.00500000000000000010...
    { 0.115, "0.12" },   // 0.11500000000000000499...
    { 0.0, "0.00" },
    { 0.5, "0.50" },
    { 1.0, "1.00" },
    { 3072.0, "3072.00" },
    { 0.004, "0.00" },
    { 0.999, "1.00" },
    { 9.995, "9.99" },   // 9.99499999999999921...
    { 0.0049999, "0.00" },
    // Negative values that round to zero keep their sign.
    { -0.001, "-0.00" },
    { -9.313225746154785e-10, "-0.00" },
};

TEST(FormatTwoDecimals, RoundsExactHalvesAwayFromZeroAndEverythingElseCorrectly)
{
    for (const auto& c : kTwoDecimalCases)
        EXPECT_EQ(FormatTwoDecimals(c.value), c.expected) << "value " << c.value;
}

// The expectation is computed in integers, so it cannot share a floating-point rounding error with
// the function under test.
TEST(FormatTwoDecimals, EveryEighthTieAgreesWithDecimalArithmetic)
{
    // k/8 for odd k has a 5 in the third decimal place and is exact in binary.
    for (int k = -4001; k <= 4001; k += 2) {
        // Worked example: k is 1, so 125 thousandths gives 12 hundredths plus 1 for the trailing
        // 5, which is 13 and "0.13". k is -3 gives -375, then 38, then "-0.38". k is 4001 gives
        // "500.13".
        long long thousandths = static_cast<long long>(k) * 125;  // value * 1000
        long long magnitude = thousandths < 0 ? -thousandths : thousandths;
        // Rounds half up on the magnitude, which is away from zero once the sign is added back.
        long long hundredths = magnitude / 10 + ((magnitude % 10) >= 5 ? 1 : 0);
        // The sign comes from thousandths, so a negative value whose whole part is 0 still starts
        // with "-". A hundredths part below 10 is padded with a zero.
        std::string expected = (thousandths < 0 ? "-" : "") + std::to_string(hundredths / 100) + "." +
                               (hundredths % 100 < 10 ? "0" : "") + std::to_string(hundredths % 100);
        EXPECT_EQ(FormatTwoDecimals(k / 8.0), expected) << "k " << k;
    }
}

// Infinity must match exactly, while for NaN only the presence of "nan" is checked, leaving any
// sign or extra text free.
TEST(FormatTwoDecimals, NonFiniteValuesAreWrittenAsTheLibraryWritesThem)
{
    EXPECT_EQ(FormatTwoDecimals(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(FormatTwoDecimals(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_NE(FormatTwoDecimals(std::nan("")).find("nan"), std::string::npos);
}

struct FormatCase {
    const char* name;
    // Each row's lambda has no captures and converts to this function pointer, so the text is
    // built when the test runs.
    std::string (*make)();
    const char* expected;
};

template <class... Args>
std::string Formatted(const char* format, const Args&... args)
{
    // A fresh CString for each call, so no earlier text can leak into the result.
    CString text;
    text.Format(format, args...);
    return text.str();
}

// The rows show that a directive with no argument writes nothing and extra arguments are ignored.
// An unknown directive or a lone percent sign is kept as is. Text given to %d writes nothing,
// while a real given to %d is cut to its whole part, so 12.9 becomes "12".
const FormatCase kFormatCases[] = {
    { "int", [] { return Formatted("%d", 42); }, "42" },
    { "negative int", [] { return Formatted("%d", -7); }, "-7" },
    { "zero", [] { return Formatted("%d", 0); }, "0" },
    // 64-bit figures are written whole, never cut to 32 bits.
    { "3 TB in KB", [] { return Formatted("%d", std::int64_t { 3221225472LL }); }, "3221225472" },
    { "2^31", [] { return Formatted("%d", std::int64_t { 2147483648LL }); }, "2147483648" },
    { "int64 min", [] { return Formatted("%d", std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808" },
    { "unsigned 32", [] { return Formatted("%u", 4294967295u); }, "4294967295" },
    { "text", [] { return Formatted("%s", "abc"); }, "abc" },
    { "null text", [] { return Formatted("%s", static_cast<const char*>(nullptr)); }, "" },
    { "CString text", [] { return Formatted("%s%s", CString("name"), CString(".ext")); }, "name.ext" },
    { "bytes kept", [] { return Formatted("%s", "\xE8\xA1\xA8\x95\x5C"); }, "\xE8\xA1\xA8\x95\x5C" },
    { "two decimals tie", [] { return Formatted("%.2f", 0.125); }, "0.13" },
    { "two decimals from int", [] { return Formatted("%.2f", 3); }, "3.00" },
    { "two decimals negative tie", [] { return Formatted("%.2f 不足", -0.375); }, "-0.38 不足" },
    { "percent", [] { return Formatted("100%%"); }, "100%" },
    { "mixed", [] { return Formatted("%d 余裕 %s %.2f%%", 5, "x", 0.625); }, "5 余裕 x 0.63%" },
    { "missing argument writes nothing", [] { return Formatted("a%db%sc"); }, "abc" },
    { "extra argument ignored", [] { return Formatted("%d", 1, 2); }, "1" },
    { "unknown directive kept", [] { return Formatted("%x|%", 5); }, "%x|%" },
    { "text in place of a number", [] { return Formatted("[%d]", "12"); }, "[]" },
    { "real in place of an integer", [] { return Formatted("%d", 12.9); }, "12" },
    { "pack name", [] { return Formatted("pack%s", "041225103000"); }, "pack041225103000" },
};

TEST(CStringFormat, WritesEachDirectiveAsTheProgramUsesIt)
{
    for (const auto& c : kFormatCases)
        EXPECT_EQ(c.make(), c.expected) << c.name;
}

// Format replaces the whole earlier content rather than appending to it or keeping a longer tail.
TEST(CStringFormat, ReplacesThePreviousText)
{
    CString text("old text that is longer");
    text.Format("%d", 1);
    EXPECT_EQ(text, "1");
}

TEST(CString, KeepsEmbeddedBytesAndComparesAsUnsignedBytes)
{
    // The explicit length keeps the embedded NUL, so the length is 3 and not 1.
    CString withNul("a\0b", 3);
    EXPECT_EQ(withNul.GetLength(), 3);
    // Byte-wise order: 'B' (0x42) sorts before 'a' (0x61), 'z' (0x7A) before the unsigned lead
    // byte 0xE3, and a prefix before any longer text.
    EXPECT_LT(CString("B.txt"), CString("a.txt"));
    // A lead byte of a multi-byte character sorts after every ASCII byte.
    EXPECT_LT(CString("z"), CString("\xE3\x81\x82"));
    EXPECT_LT(CString("ab"), CString("abc"));
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
}

struct IntegerCase {
    const char* text;
    long long expected;
};

// Parsing stops at the first byte that cannot continue the number, so "1,024" gives 1. A value
// above the 32-bit range, such as 3221225472, must survive whole.
const IntegerCase kIntegerCases[] = {
    { "42", 42 },
    { "  42abc", 42 },
    { "\t\n\v\f\r7", 7 },
    { "-13", -13 },
    { "+5", 5 },
    { "", 0 },
    { "abc", 0 },
    { "-", 0 },
    { "3221225472", 3221225472LL },
    { "1,024", 1 },
    { "0.13", 0 },
    { "1 余裕", 1 },
};

TEST(ParseLeadingInteger, ReadsTheLeadingNumberAsAtoiDoesWidenedTo64Bits)
{
    for (const auto& c : kIntegerCases)
        EXPECT_EQ(ParseLeadingInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseLeadingInteger, StopsAtTheEndOfTheViewNotAtANul)
{
    std::string text = "123456";
    // The view covers only "123" of "123456", so parsing has to respect the view's length rather
    // than look for a terminating NUL.
    EXPECT_EQ(ParseLeadingInteger(std::string_view(text).substr(0, 3)), 123);
}

struct RealCase {
    const char* text;
    double expected;
};

// "1e" gives 1 because an exponent with no digits is not consumed. "0.00001e310" stays finite at
// 1e305 although its written exponent is out of range. The row "-0.00" only checks the value, and
// its sign is checked separately below.
const RealCase kRealCases[] = {
    { "0.13", 0.13 },
    { "3072.00", 3072.0 },
    { "-0.00", 0.0 },
    { " 1.5GB", 1.5 },
    { "", 0.0 },
    { "x1", 0.0 },
    { "1e3", 1000.0 },
    { "1e", 1.0 },
    { "2.5e-1x", 0.25 },
    { ".5", 0.5 },
    { "-.", 0.0 },
    // Only the decimal form: no hexadecimal, infinity or not-a-number.
    { "0x10", 0.0 },
    { "inf", 0.0 },
    { "infinity", 0.0 },
    { "-INF", 0.0 },
    { "nan", 0.0 },
    // Beyond a double's range: infinity or zero with the number's sign, as atof gives.
    { "1e400", std::numeric_limits<double>::infinity() },
    { "-123456789e305", -std::numeric_limits<double>::infinity() },
    { "0.00001e310", 1e305 },
    { "1e-400", 0.0 },
    { "1e-99999999999999999999", 0.0 },
    { "99999e-320", 99999e-320 },
    { "+7.25", 7.25 },
    { "000123.5000", 123.5 },
};

TEST(ParseLeadingReal, ReadsTheLeadingNumberAsAtofDoes)
{
    for (const auto& c : kRealCases)
        EXPECT_DOUBLE_EQ(ParseLeadingReal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseLeadingReal, KeepsTheSignOfAZeroAndOfAnUnderflow)
{
    // EXPECT_EQ accepts negative zero as equal to 0.0, so signbit is what proves the sign was
    // kept, both for a written zero and for an underflow.
    for (const char* text : { "-0", "-0.00", "-1e-400" }) {
        EXPECT_EQ(ParseLeadingReal(text), 0.0) << text;
        EXPECT_TRUE(std::signbit(ParseLeadingReal(text))) << text;
    }
    EXPECT_FALSE(std::signbit(ParseLeadingReal("1e-400")));
}

} // namespace
