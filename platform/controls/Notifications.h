#pragma once
// Notification records and codes the controls send to their dialog, as the
// Windows controls do.
//
// The records are the layer's own, also on Windows, where the bridge names
// the system's Win32NMHDR and so on. A code the system headers have already
// defined as a macro is left to them (the values are the same), so that a
// Win32 file can include both in either order.
#include "platform/types/WinTypes.h"

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct NMHDR {
    void* hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};

// Command notification codes (WM_COMMAND).
#ifndef BN_CLICKED
inline constexpr UINT BN_CLICKED = 0;
#endif
#ifndef CBN_SELCHANGE
inline constexpr UINT CBN_SELCHANGE = 1;
#endif
#ifndef LBN_SELCHANGE
inline constexpr UINT LBN_SELCHANGE = 1;
#endif
#ifndef EN_CHANGE
inline constexpr UINT EN_CHANGE = 0x0300;
#endif

// List view notification codes (WM_NOTIFY).
#ifndef LVN_FIRST
inline constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
#endif
#ifndef LVN_ITEMCHANGED
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
#endif
#ifndef LVN_INSERTITEM
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
#endif
#ifndef LVN_DELETEALLITEMS
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
#endif
#ifndef LVN_COLUMNCLICK
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
#endif

// List view item state.
#ifndef LVIS_FOCUSED
inline constexpr UINT LVIS_FOCUSED = 0x0001;
#endif
#ifndef LVIS_SELECTED
inline constexpr UINT LVIS_SELECTED = 0x0002;
#endif
#ifndef LVIS_STATEIMAGEMASK
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
#endif
#ifndef INDEXTOSTATEIMAGEMASK
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
#endif
#ifndef LVIF_TEXT
inline constexpr UINT LVIF_TEXT = 0x0001;
#endif
#ifndef LVIF_STATE
inline constexpr UINT LVIF_STATE = 0x0008;
#endif
#ifndef LVIF_PARAM
inline constexpr UINT LVIF_PARAM = 0x0004;
#endif
#ifndef LVNI_ALL
inline constexpr UINT LVNI_ALL = 0x0000;
#endif
#ifndef LVNI_SELECTED
inline constexpr UINT LVNI_SELECTED = 0x0002;
#endif
#ifndef LVS_EX_CHECKBOXES
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
#endif
#ifndef LVS_EX_FULLROWSELECT
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
#endif
#ifndef LVCFMT_LEFT
inline constexpr int LVCFMT_LEFT = 0;
#endif
#ifndef LVCFMT_RIGHT
inline constexpr int LVCFMT_RIGHT = 1;
#endif

#ifndef CB_ERR
inline constexpr int CB_ERR = -1;
#endif
#ifndef LB_ERR
inline constexpr int LB_ERR = -1;
#endif

// Who receives what a control sends: its dialog.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void OnControlCommand(int controlId, UINT code) = 0;
    virtual LRESULT OnControlNotify(int controlId, NMHDR& header) = 0;
};
