#pragma once
// The application object, message boxes and the shell calls the program makes.
#include <functional>
#include <optional>

#include "platform/desktop/FileJob.h"
#include "platform/framework/Dialog.h"

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    virtual BOOL InitInstance();
    HICON LoadIcon(int id) const;

    CString m_pszAppName;
    CDialog* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
// Runs the application object: names it after the executable and calls InitInstance.
int AfxWinMain(int argc, char** argv);
// The caption of message boxes when no application object exists (tests).
CString AfxGetAppName();
// The folder that holds the running executable, with its separator.
CString AfxGetProgramFolder();
void AfxSetAppNameForTesting(const CString& name);

void InitCommonControls();
BOOL AfxInitRichEdit();
void AfxEnableControlContainer();

// Every message of the program: caption = application name; a box that names
// no icon gets the exclamation icon.
int AfxMessageBox(const CString& text, UINT type = MB_OK);

// A long move, copy or list run as one job the user watches and can stop.
// Without a desktop the work runs unwatched.
void AfxRunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work);

// The shell's document opener.
#ifndef SW_SHOW
inline constexpr int SW_SHOW = 5;
#endif
// Returns a value above 32 on success, as the Windows call does.
INT_PTR ShellExecuteA(void* owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// The shell's folder picker. An item list names what the user picked.
struct ITEMIDLIST {
    CString path;
    bool fileSystem = true;
};
using LPITEMIDLIST = ITEMIDLIST*;
class IMalloc {
public:
    virtual ~IMalloc() = default;
    virtual void Free(void* block) = 0;
    virtual ULONG Release() = 0;
};
#ifndef BIF_RETURNONLYFSDIRS
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
#endif
#ifndef BIF_STATUSTEXT
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
#endif
#ifndef BIF_BROWSEFORCOMPUTER
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
#endif
struct BROWSEINFOA {
    CDialog* hwndOwner = nullptr;
    const ITEMIDLIST* pidlRoot = nullptr;
    char* pszDisplayName = nullptr;
    LPCSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    void* lpfn = nullptr;
    LPARAM lParam = 0;
    int iImage = 0;
};
using HRESULT = LONG;
#ifndef S_OK
inline constexpr HRESULT S_OK = 0;
#endif
#ifndef E_FAIL
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
HRESULT SHGetMalloc(IMalloc** allocator);
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// The whole path of a file-system item; no fixed buffer cuts it.
BOOL SHGetPathFromIDListA(LPITEMIDLIST item, CString& path);

// The common save dialog.
#ifndef OFN_HIDEREADONLY
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
#endif
#ifndef OFN_OVERWRITEPROMPT
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
#endif
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags, LPCSTR filter,
                CDialog* parent = nullptr, DWORD structSize = 0);
    int DoModal();
    CString GetPathName() const { return m_path; }

private:
    CString m_defaultExtension;
    CString m_fileName;
    CString m_filter;
    DWORD m_flags;
    CString m_path;
};
