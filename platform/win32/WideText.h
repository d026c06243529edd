#pragma once
// Texts at the edge of the W functions: the program's UTF-8 in, UTF-16 out
// and back (see platform/text/Utf16.h for what each way accepts), and paths
// in the form those functions take.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::wstring> WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The absolute form of a path ("." and ".." folded, "/" made "\"), whatever
// its length; nullopt when the system makes none.
std::optional<std::wstring> FullWidePath(const std::wstring& path);
// The form of a path that every W file call takes whatever its length: as it
// stands while short; past MAX_PATH absolute in the \\?\ (or \\?\UNC\) form,
// which the system reads as it stands; nullopt when it has none.
std::optional<std::wstring> SystemWidePath(const std::wstring& path);

// The program's command line, split as the system splits it, in UTF-8: the C
// library's narrow arguments are in the ANSI code page, which cannot spell
// every name.
std::vector<std::string> CommandLineArguments();
