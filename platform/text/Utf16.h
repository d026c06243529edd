#pragma once
// UTF-8 and UTF-16, as the program's texts and the Windows W functions hold
// them. Names on Windows are any sequence of 16-bit units, a lone surrogate
// included; such a unit is carried in UTF-8 as its own three-byte sequence
// (the WTF-8 form), so that every name the system gives can be given back.
#include <optional>
#include <string>
#include <string_view>

// Empty when the text is not UTF-8 (a stray byte, an overlong or cut-off
// sequence): a path is never guessed at.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

std::string Utf8FromUtf16(std::u16string_view text);
