// Names that are not UTF-8 are shown decoded from code page 932, on Linux by
// glibc's iconv and on Windows by the Win32 one behind ours; both must agree.
#include <gtest/gtest.h>

#include <string>

#include "imaging/IsoTree.h"
#include "imaging/VolumeLabel.h"
#include "platform/text/CodePage.h"

namespace {

using lumora::imaging::detail::DisplayNameUtf8;

struct DecodingCase {
    const char* label;
    std::string bytes;
    std::string shown;
};

void PrintTo(const DecodingCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<DecodingCase> DecodingCases()
{
    return {
        {"UTF-8 stays as it is", "写真 2024年.jpg", "写真 2024年.jpg"},
        {"hiragana", "\x82\xa0\x82\xa2.txt", "あい.txt"},
        {"second byte that is a backslash", "\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67", "表示ソフト"},
        {"half-width katakana", "\xb6\xc0\xb6\xc5.txt", "ｶﾀｶﾅ.txt"},
        {"NEC special characters", "\x87\x40\x87\x41", "①②"},
        {"IBM extensions", "\xfa\x40\xfa\x41", "ⅰⅱ"},
        {"lead byte without a valid second byte", "x\x81 y", "x_ y"},
        {"lead byte at the end", "ab\x82", "ab_"},
        {"UTF-8 cut short is taken as code page 932", "\xe3\x81", "縺"},
    };
}

class NameDecoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(NameDecoding, ShowsTheNameAsWindowsWould)
{
    const DecodingCase& c = GetParam();
    EXPECT_EQ(DisplayNameUtf8(c.bytes), c.shown);
    // The volume label of an image named so is that name. On Windows a path
    // is UTF-8 from the W functions, where byte 0x5C is always a separator.
    if (kPathSeparators.size() > 1 && c.bytes.find('\\') != std::string::npos)
        return;
    EXPECT_EQ(lumora::imaging::VolumeLabelFor("disc/" + c.bytes + ".iso"), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Imaging, NameDecoding, ::testing::ValuesIn(DecodingCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

} // namespace
