/*
 * Implements iconv_open, iconv and iconv_close for a fixed set of charsets, converting one code
 * point at a time: each step decodes a character from the source into a Unicode code point and
 * encodes it into the target. Windows code pages go through MultiByteToWideChar and
 * WideCharToMultiByte. The handle is a heap Converter holding both charsets plus one pointer
 * carried from one iconv call to the next. iconv stops at the first character it cannot decode,
 * encode or fit, sets errno to EINVAL, EILSEQ or E2BIG, and leaves both pointers at the start of
 * that character; it substitutes nothing.
 */
#include <iconv.h>

#include "platform/win32/Win32.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The UTF-16 kinds accept surrogate pairs; the UCS-2 kinds hold only code points below 0x10000.
enum class Kind { Utf8, Utf16Be, Utf16Le, Ucs2Be, Ucs2Le, Ascii, Latin1, CodePage };

struct Charset {
    Kind kind = Kind::Ascii;
    // Used by the CodePage kind; Lookup sets it from the name or the Shift_JIS aliases.
    UINT codePage = 0;
};

struct Converter {
    Charset from;
    Charset to;
    // Where the low half of a surrogate pair that had no form in the output
    // sits. libisofs steps over a rejected character one wchar_t at a time,
    // which is one half of a pair here; the other half is then skipped, so
    // that such a character gives one '_', as with a 32-bit wchar_t.
    const char* skipLowAt = nullptr;
};

enum class Decoded { Ok, Invalid, Incomplete };

// Only ASCII letters are uppercased, and reading stops at the first '/', so a suffix such as
// "//IGNORE" is dropped: "utf-8//IGNORE" becomes "UTF-8".
std::string Upper(const char* name)
{
    std::string text;
    for (const char* p = name; *p && *p != '/'; ++p)
        text += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return text;
}

// One to five decimal digits keep strtoul well inside UINT; the number must also be a code page
// this system knows.
bool CodePageNumber(const std::string& digits, UINT& codePage)
{
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    codePage = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
    return ::IsValidCodePage(codePage) != 0;
}

// Fixed names come first, then the Shift_JIS aliases, then "CP" or "WINDOWS-" followed by a
// number, so "cp1252" gives code page 1252. A number equal to CP_UTF8 maps to the Utf8 kind, and
// WCHAR_T means UTF-16LE, which matches the 16-bit wchar_t of Windows.
bool Lookup(const char* name, Charset& charset)
{
    const std::string upper = Upper(name);
    struct Named {
        const char* name;
        Kind kind;
    };
    static constexpr Named kNamed[] = {
        {"UTF-8", Kind::Utf8},           {"UTF8", Kind::Utf8},         {"UTF-16BE", Kind::Utf16Be},
        {"UTF-16LE", Kind::Utf16Le},     {"WCHAR_T", Kind::Utf16Le},   {"UCS-2BE", Kind::Ucs2Be},
        {"UCS-2LE", Kind::Ucs2Le},       {"ASCII", Kind::Ascii},       {"US-ASCII", Kind::Ascii},
        {"ANSI_X3.4-1968", Kind::Ascii}, {"ISO-8859-1", Kind::Latin1}, {"ISO8859-1", Kind::Latin1},
        {"LATIN1", Kind::Latin1},
    };
    for (const Named& named : kNamed) {
        if (upper == named.name) {
            charset.kind = named.kind;
            return true;
        }
    }
    if (upper == "SHIFT_JIS" || upper == "SJIS" || upper == "MS932" || upper == "WINDOWS-31J") {
        charset = {Kind::CodePage, 932};
        return true;
    }
    for (const char* prefix : {"CP", "WINDOWS-"}) {
        const std::size_t length = std::strlen(prefix);
        if (upper.compare(0, length, prefix) == 0 && CodePageNumber(upper.substr(length), charset.codePage)) {
            charset.kind = charset.codePage == CP_UTF8 ? Kind::Utf8 : Kind::CodePage;
            return true;
        }
    }
    return false;
}

bool IsHigh(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLow(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Reads one 16-bit unit from two bytes in the given byte order.
std::uint32_t Unit(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (static_cast<std::uint32_t>(p[0]) << 8) | p[1] : (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

// The lead byte sets the length and the payload bits; C0, C1 and F5 to FF are rejected as lead
// bytes. Each continuation byte is checked in turn, so Incomplete means the input ended after
// bytes that were valid so far.
Decoded DecodeUtf8(const unsigned char* p, std::size_t left, std::uint32_t& code, std::size_t& used)
{
    const unsigned char c = p[0];
    std::size_t extra = 0;
    if (c < 0x80) {
        code = c;
        used = 1;
        return Decoded::Ok;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        code = c & 0x07;
    } else {
        return Decoded::Invalid;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        if (i >= left)
            return Decoded::Incomplete;
        if ((p[i] & 0xC0) != 0x80)
            return Decoded::Invalid;
        code = (code << 6) | (p[i] & 0x3F);
        // Overlong forms, surrogates and code points beyond U+10FFFF are
        // known by the second byte already.
        if (i == 1 && extra == 2 && (code < 0x20 || (code >= 0x360 && code <= 0x37F)))
            return Decoded::Invalid;
        // For a four-byte form, code holds the top 9 bits: below 0x10 is under U+10000 and above
        // 0x10F is past U+10FFFF. F4 90 gives 0x110 and is rejected.
        if (i == 1 && extra == 3 && (code < 0x10 || code > 0x10F))
            return Decoded::Invalid;
    }
    used = extra + 1;
    return Decoded::Ok;
}

Decoded DecodeCodePage(UINT codePage, const unsigned char* p, std::size_t left, std::uint32_t& code, std::size_t& used)
{
    // The lead-byte test decides whether one or two bytes form a character, and a lead byte at the
    // end of input is Incomplete.
    used = ::IsDBCSLeadByteEx(codePage, p[0]) ? 2 : 1;
    if (used > left)
        return Decoded::Incomplete;
    wchar_t wide[2];
    // MB_ERR_INVALID_CHARS makes an invalid sequence return 0, which falls through to Invalid.
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                        static_cast<int>(used), wide, 2);
    // Only one BMP unit or one full surrogate pair is a character; a lone surrogate from the code
    // page is rejected.
    if (n == 1 && !IsHigh(wide[0]) && !IsLow(wide[0])) {
        code = wide[0];
        return Decoded::Ok;
    }
    if (n == 2 && IsHigh(wide[0]) && IsLow(wide[1])) {
        code = 0x10000 + ((static_cast<std::uint32_t>(wide[0]) - 0xD800) << 10) + (wide[1] - 0xDC00);
        return Decoded::Ok;
    }
    return Decoded::Invalid;
}

Decoded Decode(const Charset& charset, const unsigned char* p, std::size_t left, std::uint32_t& code, std::size_t& used)
{
    switch (charset.kind) {
    case Kind::Utf8:
        return DecodeUtf8(p, left, code, used);
    case Kind::Utf16Be:
    case Kind::Utf16Le:
    case Kind::Ucs2Be:
    case Kind::Ucs2Le: {
        const bool bigEndian = charset.kind == Kind::Utf16Be || charset.kind == Kind::Ucs2Be;
        const bool pairs = charset.kind == Kind::Utf16Be || charset.kind == Kind::Utf16Le;
        if (left < 2)
            return Decoded::Incomplete;
        code = Unit(p, bigEndian);
        used = 2;
        // A lone low unit is always invalid, and in UCS-2 a high unit is too; a high unit without
        // a following low is invalid, or incomplete when the input ends after it.
        if (IsLow(code) || (IsHigh(code) && !pairs))
            return Decoded::Invalid;
        if (!IsHigh(code))
            return Decoded::Ok;
        if (left < 4)
            return Decoded::Incomplete;
        const std::uint32_t low = Unit(p + 2, bigEndian);
        if (!IsLow(low))
            return Decoded::Invalid;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        used = 4;
        return Decoded::Ok;
    }
    case Kind::Ascii:
        code = p[0];
        used = 1;
        // ASCII rejects bytes from 0x80 up, while Latin-1 takes every byte as the code point of
        // the same value.
        return code < 0x80 ? Decoded::Ok : Decoded::Invalid;
    case Kind::Latin1:
        code = p[0];
        used = 1;
        return Decoded::Ok;
    case Kind::CodePage:
        return DecodeCodePage(charset.codePage, p, left, code, used);
    }
    return Decoded::Invalid;
}

void PutUnit(unsigned char* out, std::uint32_t unit, bool bigEndian)
{
    out[bigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    out[bigEndian ? 1 : 0] = static_cast<unsigned char>(unit & 0xFF);
}

// The bytes of one code point in the output, at most 4; 0 when it has no form there.
std::size_t Encode(const Charset& charset, std::uint32_t code, unsigned char* out)
{
    switch (charset.kind) {
    // Every decoder rejects surrogates and anything past U+10FFFF, so these branches only see code
    // points up to 0x10FFFF.
    case Kind::Utf8:
        if (code < 0x80) {
            out[0] = static_cast<unsigned char>(code);
            return 1;
        }
        if (code < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            return 3;
        }
        out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 4;
    case Kind::Utf16Be:
    case Kind::Utf16Le: {
        const bool bigEndian = charset.kind == Kind::Utf16Be;
        if (code < 0x10000) {
            PutUnit(out, code, bigEndian);
            return 2;
        }
        // The inverse of the pairing in Decode: 0x1F600 becomes D83D DE00.
        PutUnit(out, 0xD800 + ((code - 0x10000) >> 10), bigEndian);
        PutUnit(out + 2, 0xDC00 + ((code - 0x10000) & 0x3FF), bigEndian);
        return 4;
    }
    case Kind::Ucs2Be:
    case Kind::Ucs2Le:
        if (code >= 0x10000)
            return 0;
        PutUnit(out, code, charset.kind == Kind::Ucs2Be);
        return 2;
    case Kind::Ascii:
    case Kind::Latin1:
        // ASCII holds code points below 0x80 and Latin-1 below 0x100; anything higher has no form.
        if (code >= (charset.kind == Kind::Ascii ? 0x80u : 0x100u))
            return 0;
        out[0] = static_cast<unsigned char>(code);
        return 1;
    case Kind::CodePage: {
        wchar_t wide[2];
        int units = 1;
        if (code < 0x10000) {
            wide[0] = static_cast<wchar_t>(code);
        } else {
            wide[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            units = 2;
        }
        // Best-fit and default characters would stand for another
        // character; only a form that decodes back to this one counts.
        char bytes[8];
        // More than four bytes cannot fit the caller's buffer, so such a result counts as no form.
        const int n = ::WideCharToMultiByte(charset.codePage, 0, wide, units, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0 || n > 4)
            return 0;
        wchar_t back[2];
        // A result that decodes back to other units is a substitute, not the character, and is
        // refused.
        if (::MultiByteToWideChar(charset.codePage, MB_ERR_INVALID_CHARS, bytes, n, back, 2) != units ||
            std::memcmp(back, wide, sizeof(wchar_t) * static_cast<std::size_t>(units)) != 0)
            return 0;
        std::memcpy(out, bytes, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    }
    }
    return 0;
}

// Only these kinds can take four bytes for one character, which is what skipLowAt looks for.
bool IsUtf16(const Charset& charset)
{
    return charset.kind == Kind::Utf16Be || charset.kind == Kind::Utf16Le;
}

} // namespace

extern "C" iconv_t iconv_open(const char* toCode, const char* fromCode)
{
    Charset to;
    Charset from;
    // Note the order: the target name comes first. An unknown name on either side fails with
    // EINVAL.
    if (!toCode || !fromCode || !Lookup(toCode, to) || !Lookup(fromCode, from)) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    auto* converter = new (std::nothrow) Converter{from, to, nullptr};
    if (!converter) {
        errno = ENOMEM;
        return reinterpret_cast<iconv_t>(-1);
    }
    return converter;
}

extern "C" size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft)
{
    auto* converter = static_cast<Converter*>(cd);
    if (!converter || cd == reinterpret_cast<iconv_t>(-1)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    // The skip is read and cleared on every call, so it applies only to the call right after the
    // failure.
    const char* skip = converter->skipLowAt;
    converter->skipLowAt = nullptr;
    // A call with no input converts nothing and returns 0; there is no shift state to reset.
    if (!in || !*in || !inLeft)
        return 0;
    if (!out || !*out || !outLeft) {
        errno = E2BIG;
        return static_cast<size_t>(-1);
    }
    const bool bigEndian = converter->from.kind == Kind::Utf16Be;
    // The skip applies only when the input still starts at the recorded low half and that unit
    // really is a low surrogate.
    if (skip && *in == skip && *inLeft >= 2 && IsUtf16(converter->from) &&
        IsLow(Unit(reinterpret_cast<const unsigned char*>(*in), bigEndian))) {
        *in += 2;
        *inLeft -= 2;
    }
    while (*inLeft > 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(*in);
        std::uint32_t code = 0;
        std::size_t used = 0;
        const Decoded decoded = Decode(converter->from, p, *inLeft, code, used);
        // On failure nothing of this character has been consumed or written, so *in points at it.
        if (decoded != Decoded::Ok) {
            errno = decoded == Decoded::Incomplete ? EINVAL : EILSEQ;
            return static_cast<size_t>(-1);
        }
        unsigned char bytes[4];
        const std::size_t length = Encode(converter->to, code, bytes);
        if (length == 0) {
            if (IsUtf16(converter->from) && used == 4)
                converter->skipLowAt = *in + 2;
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        // The space check comes before the copy, so the output never holds part of a character.
        if (length > *outLeft) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        std::memcpy(*out, bytes, length);
        *out += length;
        *outLeft -= length;
        *in += used;
        *inLeft -= used;
    }
    // Returns 0 as the count of irreversible conversions, since nothing is ever substituted.
    return 0;
}

extern "C" int iconv_close(iconv_t cd)
{
    if (!cd || cd == reinterpret_cast<iconv_t>(-1)) {
        errno = EBADF;
        return -1;
    }
    // The handle is the Converter made by iconv_open; deleting it ends the handle.
    delete static_cast<Converter*>(cd);
    return 0;
}
