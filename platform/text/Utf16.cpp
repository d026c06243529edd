/*
 * Converts between the program's UTF-8 texts and UTF-16. Utf16FromUtf8 decodes one sequence at a
 * time, refuses any malformed, overlong or out-of-range one, and splits values above 0xFFFF into
 * surrogate pairs. A lone surrogate in three bytes passes as one unit (WTF-8). Utf8FromUtf16 joins
 * only well-formed pairs and writes any other unit alone, so it never fails.
 */
#include "platform/text/Utf16.h"

namespace {
bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes one value up to 0x10FFFF in its shortest form; a surrogate takes the three-byte branch
// like any value below 0x10000.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::optional<std::u16string> Utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    bool afterHighSurrogate = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t c = lead;
        // The least value each length may carry; below it the sequence is overlong, e.g. E0 80 80
        // decodes to 0, under 0x800, and is refused.
        char32_t smallest = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            smallest = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0x80) {
            return std::nullopt;
        }
        if (i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The upper bound refuses F4 90 80 80 (0x110000) and above.
        if (c < smallest || c > 0x10FFFF)
            return std::nullopt;
        // A pair written as two sequences would give a second spelling of
        // the four-byte form, so it is not UTF-8.
        if (afterHighSurrogate && IsLowSurrogate(c))
            return std::nullopt;
        afterHighSurrogate = IsHighSurrogate(c);
        if (c >= 0x10000) {
            // e.g. U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins only a low one right after it; otherwise each unit is written on
        // its own.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}
