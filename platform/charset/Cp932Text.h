#pragma once
// Names written in code page 932 (Shift-JIS as Windows has it), as UTF-8.
// iconv does the work on both systems: glibc's on Linux, the Win32 one of
// platform/win32/posixshim on Windows.
#include <string>
#include <string_view>

// Each byte that starts no character of the code page becomes '_', and
// decoding goes on after it; when no decoder is at hand, every byte past
// ASCII does.
std::string Utf8FromCp932(std::string_view bytes);
