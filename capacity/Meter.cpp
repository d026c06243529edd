/*
 * Turns KB figures into the meter's texts and bar. It works out the target from the chosen disc
 * kind or the typed size, formats the checked total, and computes the surplus or shortage between
 * them in the selected unit. Typed text is converted to ASCII before it is parsed. Differences
 * that can pass 64 bits are done in 128 bits, and values that are too large are clamped.
 */
#include "capacity/Meter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {
// Target less total needs one bit more than either figure.
__extension__ using WideKB = __int128;

std::string WholeText(WideKB value)
{
    const bool negative = value < 0;
    // Takes the magnitude in unsigned 128 bits, so negating the most negative value cannot
    // overflow.
    __extension__ unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value)
                                                         : static_cast<unsigned __int128>(value);
    std::string digits;
    // The do-while makes zero give "0". Digits are prepended least significant first, so -1536
    // gives "-1536".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

long long TruncatedKB(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits sit just inside the long long range, so the cast below is always defined. NaN
    // maps to 0.
    if (value >= 9.2e18)
        return 9200000000000000000LL;
    if (value <= -9.2e18)
        return -9200000000000000000LL;
    return static_cast<long long>(value);
}
// A size typed with a Japanese input method comes in full-width forms; it is
// read as its ASCII form (digits, point, signs, exponent and spaces).
std::string WithAsciiDigits(const std::string& text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const char* replacement = nullptr;
        // Every test requires i+2 < size, so no byte past the end is read. A recognised three-byte
        // form is replaced and i skips its two trailing bytes; any other byte is copied as it is.
        if (i + 2 < text.size() && byte(i) == 0xEF && byte(i + 1) == 0xBC) {
            static const char* const kDigits[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };
            const unsigned char last = byte(i + 2);
            if (last >= 0x90 && last <= 0x99)
                replacement = kDigits[last - 0x90];
            else if (last == 0x8E)
                replacement = ".";
            else if (last == 0x8D)
                replacement = "-";
            else if (last == 0x8B)
                replacement = "+";
            else if (last == 0xA5)
                replacement = "E";
        } else if (i + 2 < text.size() && byte(i) == 0xEF && byte(i + 1) == 0xBD && byte(i + 2) == 0x85) {
            replacement = "e";
        } else if (i + 2 < text.size() && byte(i) == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) {
            replacement = " ";
        }
        if (replacement) {
            ascii += replacement;
            i += 2;
        } else {
            ascii += text[i];
        }
    }
    return ascii;
}
} // namespace

CString UnitText(long long kb, int unit)
{
    CString text;
    // Decimal units show two places, so 1572864 KB shows as "1.50". KB and MB use integer
    // division, so 1536 KB in MB shows as "1".
    if (UnitShowsDecimals(unit))
        text.Format("%.2f", static_cast<double>(kb) / static_cast<double>(UnitDivisor(unit)));
    else
        text.Format("%d", kb / UnitDivisor(unit));
    return text;
}

int SizeColumnWidth(int sizeColumn, int unit)
{
    // Column 0 shows only in KB, column 1 only in MB, and any other column only in a decimal unit.
    // A hidden column gets width 0.
    const bool shown = sizeColumn == 0 ? unit == kUnitKB : sizeColumn == 1 ? unit == kUnitMB : UnitShowsDecimals(unit);
    return shown ? 80 : 0;
}

MeterTarget ResolveTarget(int media, int unit, const CString& typedText)
{
    MeterTarget target;
    // Every listed disc kind, large discs included, ignores the typed text. Only the typed-size
    // index and out-of-range indices fall through.
    if (const long long preset = PresetTargetKB(media); preset != 0) {
        target.kb = preset;
        target.shownText = UnitText(target.kb, unit);
        return target;
    }
    target.custom = !typedText.IsEmpty();
    if (target.custom)
        target.kb = TruncatedKB(ParseLeadingReal(WithAsciiDigits(typedText.str()).c_str()) *
                                static_cast<double>(UnitDivisor(unit)));
    return target;
}

CString TotalText(long long totalKB, int unit, bool totalAtLeast)
{
    CString text = UnitText(totalKB, unit);
    if (totalAtLeast)
        text += " 以上";
    return text;
}

MeterDifference DifferenceFor(long long totalKB, long long targetKB, int unit, bool totalAtLeast)
{
    MeterDifference difference;
    // Done in 128 bits so that target minus a very negative total cannot overflow.
    const WideKB surplus = static_cast<WideKB>(targetKB) - totalKB;
    difference.shortage = surplus < 0;
    // Picks the first word when the total is within the target, and the second when it is over and
    // the total is only a lower bound.
    const char* const word = !difference.shortage ? " 余裕" : totalAtLeast ? " 以上不足" : " 不足";
    if (UnitShowsDecimals(unit)) {
        difference.text.Format("%.2f", static_cast<double>(surplus) / 1048576.0);
        difference.text += word;
    } else {
        // Division truncates toward zero, so a shortage of 1500 KB shows as "-1" in MB.
        difference.text = CString(WholeText(surplus / UnitDivisor(unit)) + word);
    }
    // The bar is full when there is no surplus. Otherwise it shows the total's share of the
    // target: 2298050 of 4596100 KB gives 50.
    difference.barPosition = 100;
    if (surplus > 0) {
        // A total below zero comes only from damaged cells; the bar stays on its scale.
        const double share = static_cast<double>(totalKB) / static_cast<double>(targetKB) * 100.0;
        difference.barPosition = static_cast<int>(std::clamp(share, 0.0, 100.0));
    }
    return difference;
}
