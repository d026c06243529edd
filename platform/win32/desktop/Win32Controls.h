#pragma once
// The common controls, the common dialogs and the shell, for the Windows
// desktop: the bridge first, then their headers, in the way of the bridge.
// The layer's records and shell calls (RECT, NMHDR, ITEMIDLIST, IMalloc,
// ShellExecuteA...) keep their names; the system's are declared under
// others (Win32RECT, Win32NMLISTVIEW...), and Win32 code calls the W
// functions and the newer interfaces.
#include "platform/win32/Win32.h"

#define POINT Win32POINT
#define RECT Win32RECT
#define NMHDR Win32NMHDR
#define HICON Win32HICON
#define NMLISTVIEW Win32NMLISTVIEW
#define ITEMIDLIST Win32ITEMIDLIST
#define LPITEMIDLIST Win32LPITEMIDLIST
#define IMalloc Win32IMalloc
#define SHGetMalloc Win32SHGetMalloc
#define ShellExecuteA Win32AnsiShellExecuteA
#define SHFILEOPSTRUCTA Win32SHFILEOPSTRUCTA
#define SHFileOperationA Win32AnsiSHFileOperationA
#define InitCommonControls Win32InitCommonControls
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <shobjidl.h>
#undef POINT
#undef RECT
#undef NMHDR
#undef HICON
#undef NMLISTVIEW
#undef ITEMIDLIST
#undef LPITEMIDLIST
#undef IMalloc
#undef SHGetMalloc
#undef ShellExecuteA
#undef SHFILEOPSTRUCTA
#undef SHFileOperationA
#undef InitCommonControls

#undef ShellExecute
#undef SHFileOperation
// The file operation's own codes (platform/fileop) have these names.
#undef FO_MOVE
#undef FO_COPY
#undef FOF_ALLOWUNDO
#undef FOF_SIMPLEPROGRESS
