#pragma once
// Texts at the edge of the W functions: the program's UTF-8 in, UTF-16 out
// and back (see platform/text/Utf16.h for what each way accepts).
#include <optional>
#include <string>
#include <string_view>

std::optional<std::wstring> WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
