/*
 * Keeps the single application object, names it after the executable when it has no name, and
 * hands message boxes, file jobs, document opening, folder picking and the save dialog to the
 * current desktop. Each of these calls has an answer for when no desktop exists: a default button,
 * an unwatched job, a not-found code, a null item or a cancel.
 */
#include "platform/framework/WinApp.h"

#include <string>

#include "platform/desktop/Desktop.h"
#include "platform/system/ProgramPath.h"
#include "platform/text/CodePage.h"

namespace {
CWinApp* g_app = nullptr;
CString g_testAppName;

// Takes the program path, or argv0 when that path is empty, keeps what follows the last separator
// and cuts the last extension. For example, bin/app.tool.exe gives app.tool, while .cfg keeps its
// leading dot because a dot at position 0 is not cut.
CString ExecutableStem(const char* argv0)
{
    std::string path = GetProgramPath().str();
    if (path.empty() && argv0)
        path = argv0;
    std::size_t slash = FindLastSeparator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return CString(name);
}

class ShellAllocator final : public IMalloc {
public:
    // Frees the item lists that SHBrowseForFolderA allocates with new. Release does nothing
    // because the allocator is one static object.
    void Free(void* block) override { delete static_cast<ITEMIDLIST*>(block); }
    ULONG Release() override { return 0; }
};
ShellAllocator g_allocator;
} // namespace

CWinApp::CWinApp(const char* appName)
{
    if (appName)
        m_pszAppName = appName;
    // AfxGetApp returns the last application object constructed. The destructor clears it only if
    // it is still this one.
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

HICON CWinApp::LoadIcon(int id) const
{
    const ResourceProvider* resources = AfxGetResources();
    return resources ? resources->LoadIcon(id) : nullptr;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (app->m_pszAppName.IsEmpty())
        app->m_pszAppName = ExecutableStem(argc > 0 ? argv[0] : nullptr);
    app->InitInstance();
    return 0;
}

CString AfxGetProgramFolder()
{
    const std::string path = GetProgramPath().str();
    if (path.empty())
        return CString("./");
    // Keeps the path up to and including its last separator. With no separator, npos plus one
    // wraps to zero and the result is empty.
    return CString(path.substr(0, FindLastSeparator(path) + 1));
}

CString AfxGetAppName()
{
    if (!g_testAppName.IsEmpty())
        return g_testAppName;
    if (g_app && !g_app->m_pszAppName.IsEmpty())
        return g_app->m_pszAppName;
    return ExecutableStem(nullptr);
}

void AfxSetAppNameForTesting(const CString& name)
{
    g_testAppName = name;
}

void InitCommonControls() {}

BOOL AfxInitRichEdit()
{
    return TRUE;
}

void AfxEnableControlContainer() {}

int AfxMessageBox(const CString& text, UINT type)
{
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    Desktop* desktop = Desktop::Current();
    if (!desktop)
        return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    return desktop->MessageBox(MessageBoxRequest { AfxGetAppName(), text, type });
}

void AfxRunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work)
{
    if (Desktop* desktop = Desktop::Current()) {
        desktop->RunFileJob(request, work);
        return;
    }
    UnwatchedFileJob job;
    work(job);
}

INT_PTR ShellExecuteA(void*, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int)
{
    Desktop* desktop = Desktop::Current();
    if (!desktop || !file)
        return 2;  // ERROR_FILE_NOT_FOUND, as the shell answers
    return desktop->OpenDocument(CString(file)) ? 42 : 2;
}

HRESULT SHGetMalloc(IMalloc** allocator)
{
    if (!allocator)
        return E_FAIL;
    *allocator = &g_allocator;
    return S_OK;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info)
{
    Desktop* desktop = Desktop::Current();
    if (!desktop || !info)
        return nullptr;
    FolderPick pick = desktop->BrowseForFolder(info->hwndOwner, CString(info->lpszTitle ? info->lpszTitle : ""));
    if (pick.outcome == FolderPick::Outcome::Cancelled)
        return nullptr;
    // Only a Picked outcome marks the item as a file-system path, so SHGetPathFromIDListA refuses
    // other picks.
    return new ITEMIDLIST { pick.path, pick.outcome == FolderPick::Outcome::Picked };
}

BOOL SHGetPathFromIDListA(LPITEMIDLIST item, CString& path)
{
    if (!item || !item->fileSystem || item->path.IsEmpty())
        return FALSE;
    path = item->path;
    return TRUE;
}

CFileDialog::CFileDialog(BOOL, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags, LPCSTR filter, CDialog*,
                         DWORD)
    : m_defaultExtension(defaultExtension ? defaultExtension : "")
    , m_fileName(fileName ? fileName : "")
    , m_filter(filter ? filter : "")
    , m_flags(flags)
{
}

int CFileDialog::DoModal()
{
    Desktop* desktop = Desktop::Current();
    if (!desktop)
        return IDCANCEL;
    // Of the flags, only OFN_OVERWRITEPROMPT reaches the request. m_path changes only when a file
    // is chosen.
    SaveFileRequest request { m_fileName, m_defaultExtension, m_filter, (m_flags & OFN_OVERWRITEPROMPT) != 0 };
    std::optional<CString> chosen = desktop->SaveFileDialog(request);
    if (!chosen)
        return IDCANCEL;
    m_path = *chosen;
    return IDOK;
}
