#pragma once
// Stepping through a byte string character by character, so that the second
// byte of a double-byte character is never mistaken for a separator.
#include <cstddef>
#include <string_view>

#include "platform/text/CString.h"

enum class CodePage { Utf8, ShiftJis932 };

// The code page of the program's texts: UTF-8 on every system (on Windows the
// W functions are called and texts converted at the edge).
CodePage SystemCodePage();

// Bytes taken by the character that starts at pos (at least 1, never past the end).
std::size_t CharacterLength(std::string_view text, std::size_t pos, CodePage codePage);

// Offset of the last character, or npos for an empty text.
std::size_t LastCharacterOffset(std::string_view text, CodePage codePage);

// The path separators of this system: "/" on Linux; "\\" and "/" on Windows,
// where a path is written with the first.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPathSeparator = '/';
#endif

// Offset of the last separator of a path, stepping character by character so
// that the second byte of a double-byte character (0x5C in code page 932) is
// never taken for one; npos when there is none. Every search for a separator
// goes through here.
std::size_t FindLastSeparator(std::string_view path, CodePage codePage = SystemCodePage(),
                              std::string_view separators = kPathSeparators);

bool EndsWithSeparator(std::string_view path, CodePage codePage, std::string_view separators = kPathSeparators);

// A folder path ready for a name to be appended: the separator is added unless
// the last character already is one; an empty path becomes the separator alone.
CString WithFolderSeparator(const CString& path, CodePage codePage = SystemCodePage(),
                            std::string_view separators = kPathSeparators, char separator = kPathSeparator);
