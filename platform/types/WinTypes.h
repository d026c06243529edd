#pragma once
// The handful of Windows scalar types and constants that the program and our
// platform layer speak in. Only what is used is here.
//
// On Windows the types are the very ones windows.h declares, and a constant
// that it has already defined as a macro is left to it (the values are the
// same), so that a Win32 file can include both in either order.
#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
#ifdef _WIN32
using DWORD = unsigned long;
using LONG = long;
using ULONG = unsigned long;
#else
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
#endif
using UINT = unsigned int;
using BOOL = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;
using COLORREF = DWORD;
using LPSTR = char*;
using LPCSTR = const char*;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using REGSAM = DWORD;

#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

#ifndef IDOK
inline constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
inline constexpr int IDCANCEL = 2;
#endif
#ifndef IDYES
inline constexpr int IDYES = 6;
#endif
#ifndef IDNO
inline constexpr int IDNO = 7;
#endif

#ifndef ERROR_SUCCESS
inline constexpr DWORD ERROR_SUCCESS = 0;
#endif
#ifndef ERROR_FILE_NOT_FOUND
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
#endif
#ifndef ERROR_ACCESS_DENIED
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
#endif
#ifndef ERROR_INVALID_HANDLE
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
#endif
#ifndef ERROR_INVALID_PARAMETER
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
#endif
#ifndef ERROR_MORE_DATA
inline constexpr DWORD ERROR_MORE_DATA = 234;
#endif
#ifndef ERROR_CANCELLED
inline constexpr DWORD ERROR_CANCELLED = 1223;
#endif
#ifndef ERROR_BADDB
inline constexpr DWORD ERROR_BADDB = 1009;
#endif

// Message box types and icons.
#ifndef MB_OK
inline constexpr UINT MB_OK = 0x0;
#endif
#ifndef MB_YESNO
inline constexpr UINT MB_YESNO = 0x4;
#endif
#ifndef MB_ICONERROR
inline constexpr UINT MB_ICONERROR = 0x10;
#endif
#ifndef MB_ICONQUESTION
inline constexpr UINT MB_ICONQUESTION = 0x20;
#endif
#ifndef MB_ICONEXCLAMATION
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
#endif
#ifndef MB_ICONINFORMATION
inline constexpr UINT MB_ICONINFORMATION = 0x40;
#endif
#ifndef MB_TYPEMASK
inline constexpr UINT MB_TYPEMASK = 0xF;
#endif
#ifndef MB_ICONMASK
inline constexpr UINT MB_ICONMASK = 0xF0;
#endif

#ifndef RGB
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
#endif
