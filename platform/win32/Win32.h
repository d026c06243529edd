#pragma once
// The one header that includes <windows.h>; Win32 implementation files
// include it and nothing else of the system's.
//
// The layer's headers declare some of the names <windows.h> declares, with
// the program's meaning (GetFileAttributesA and the registry's A functions
// take UTF-8, CFileFind has a FindNextFile). The system's A functions of those names are declared here
// under other names nobody calls, and its macros of those names are removed,
// so that the layer's headers can follow in the same file. Win32 code calls
// the W functions by their full names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#define GetFileAttributesA Win32AnsiGetFileAttributesA
// The layer's records and the handle of its icons have the system's names
// and other members or meanings; the system's are Win32RECT, Win32NMHDR...
// in Win32 code. A system function the layer declares in its own form is
// declared under another name nobody calls.
#define POINT Win32POINT
#define RECT Win32RECT
#define NMHDR Win32NMHDR
#define HICON Win32HICON
#define GetSystemMetrics Win32GetSystemMetrics
#define RegCreateKeyExA Win32AnsiRegCreateKeyExA
#define RegOpenKeyExA Win32AnsiRegOpenKeyExA
#define RegQueryValueExA Win32AnsiRegQueryValueExA
#define RegSetValueExA Win32AnsiRegSetValueExA
#define RegDeleteValueA Win32AnsiRegDeleteValueA
#define RegDeleteKeyA Win32AnsiRegDeleteKeyA
#include <windows.h>
#undef GetFileAttributesA
#undef POINT
#undef RECT
#undef NMHDR
#undef HICON
#undef GetSystemMetrics
#undef RegCreateKeyExA
#undef RegOpenKeyExA
#undef RegQueryValueExA
#undef RegSetValueExA
#undef RegDeleteValueA
#undef RegDeleteKeyA

#undef GetFileAttributes
#undef GetFullPathName
#undef FindNextFile
#undef GetCurrentTime
// Members of the layer's classes: Desktop::MessageBox, CMenu::AppendMenu,
// ResourceProvider::LoadString and LoadIcon.
#undef MessageBox
#undef AppendMenu
#undef LoadString
#undef LoadIcon
