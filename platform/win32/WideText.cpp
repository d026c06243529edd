#include "platform/win32/WideText.h"

#include "platform/text/Utf16.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16");

std::optional<std::wstring> WideFromUtf8(std::string_view text)
{
    const std::optional<std::u16string> units = Utf16FromUtf8(text);
    if (!units)
        return std::nullopt;
    return std::wstring(units->begin(), units->end());
}

std::string Utf8FromWide(std::wstring_view text)
{
    const std::u16string units(text.begin(), text.end());
    return Utf8FromUtf16(units);
}
