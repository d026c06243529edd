/*
 * Implements the Desktop interface for Windows. Modal dialogs run through Win32DialogWindow.
 * Message boxes, the folder and save pickers and opening a document call the system's W functions,
 * with UTF-8 turned into UTF-16. m_windows stacks the windows of the dialogs in their modal runs:
 * its last entry owns any box or picker opened meanwhile, and the entry below it owns a nested
 * dialog. A shown hook, when set, goes through a zero-delay thread timer so that it runs inside
 * the dialog's own message loop.
 */
#include "platform/win32/desktop/Win32Desktop.h"

#include "platform/win32/desktop/Win32Controls.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/framework/Dialog.h"
#include "platform/text/CodePage.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32DialogWindow.h"
#include "platform/win32/desktop/Win32FileJob.h"
#include "platform/win32/desktop/Win32FileOperationUi.h"

namespace {
// With a null window SetTimer picks its own id unless this one names an existing timer; ShownTimer
// kills whichever id it is called with.
constexpr UINT_PTR kShownTimer = 0x4C55;

// Text with no UTF-16 form becomes empty instead of failing, so bad UTF-8 in a caption or filter
// shows blank.
std::wstring Wide(std::string_view text)
{
    std::optional<std::wstring> wide = WideFromUtf8(text);
    return wide ? std::move(*wide) : std::wstring();
}

// "description|pattern|...||" as the save dialog's pairs of NUL-ended strings.
std::wstring FilterPairs(const CString& filter)
{
    std::wstring pairs = Wide(filter.view());
    for (wchar_t& c : pairs) {
        if (c == L'|')
            c = L'\0';
    }
    // The extra NUL ends the list even without a trailing "||": "Text|*.txt" becomes
    // "Text\0*.txt\0", and c_str adds the second NUL.
    pairs.push_back(L'\0');
    return pairs;
}

// One pending hook call, kept in a global because a thread timer's callback gets no user data; a
// second RunModal before the timer fires overwrites it.
struct ShownCall {
    std::function<void(CDialog&, void*)>* hook;
    CDialog* dialog;
    const Win32DialogWindow* window;
};
ShownCall g_shownCall{};

void CALLBACK ShownTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    // Copied and cleared before the hook runs, so a dialog the hook opens can arm its own call
    // without this one running twice.
    ShownCall call = g_shownCall;
    g_shownCall = {};
    // Skipped when no hook is set or the window has no handle.
    if (call.hook && *call.hook && call.window->hwnd())
        (*call.hook)(*call.dialog, call.window->hwnd());
}
} // namespace

// The file UI asks for its owner through the lambda each time, so it gets the innermost dialog's
// window of that moment.
Win32Desktop::Win32Desktop(int programIconId)
    : m_fileUi(std::make_unique<Win32FileOperationUi>([this] { return OwnerWindow(); })), m_programIconId(programIconId)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Only a successful CoInitializeEx (S_FALSE included) is balanced by CoUninitialize in the
    // destructor.
    m_comReady = SUCCEEDED(com);
}

Win32Desktop::~Win32Desktop()
{
    // Unregisters itself so that Desktop::Current is never left pointing at a destroyed desktop.
    if (Desktop::Current() == this)
        Desktop::SetCurrent(nullptr);
    if (m_comReady)
        ::CoUninitialize();
}

void* Win32Desktop::OwnerWindow() const
{
    return m_windows.empty() ? nullptr : m_windows.back()->hwnd();
}

int Win32Desktop::RunModal(CDialog& dialog)
{
    const ResourceProvider* resources = AfxGetResources();
    // The program icon is loaded only when resources exist and an id was given; otherwise the
    // window gets null.
    Win32DialogWindow window(dialog,
                             resources && m_programIconId != 0 ? resources->LoadIcon(m_programIconId) : nullptr);
    // Pushed before the run so that boxes opened from the dialog are owned by it, and popped once
    // it returns.
    m_windows.push_back(&window);
    if (m_shown) {
        // The hook runs from the dialog's own message loop once the box is up.
        g_shownCall = ShownCall{&m_shown, &dialog, &window};
        ::SetTimer(nullptr, kShownTimer, 0, &ShownTimer);
    }
    // The owner is the dialog below on the stack: with [A, B] pushed, B is owned by A; the
    // outermost dialog has none.
    const int result =
        window.RunModal(static_cast<HWND>(m_windows.size() > 1 ? m_windows[m_windows.size() - 2]->hwnd() : nullptr));
    m_windows.pop_back();
    // A negative result defers to the dialog: -1 while it still counts as open, otherwise the
    // result it recorded.
    return result < 0 ? (dialog.is_open() ? -1 : dialog.modal_result()) : result;
}

int Win32Desktop::MessageBox(const MessageBoxRequest& request)
{
    const std::wstring text = Wide(request.text.view());
    const std::wstring caption = Wide(request.caption.view());
    return ::MessageBoxW(static_cast<HWND>(OwnerWindow()), text.c_str(), caption.c_str(), request.type);
}

FolderPick Win32Desktop::BrowseForFolder(CDialog*, const CString& title)
{
    FolderPick pick;
    IFileOpenDialog* picker = nullptr;
    // Without a picker the default-constructed pick is returned, as it is after a cancelled Show.
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker))))
        return pick;
    DWORD options = 0;
    picker->GetOptions(&options);
    // Keeps the picker's own options and adds folder picking, limited to items with a file system
    // path.
    picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    picker->SetTitle(Wide(title.view()).c_str());
    if (SUCCEEDED(picker->Show(static_cast<HWND>(OwnerWindow())))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(picker->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                pick.outcome = FolderPick::Outcome::Picked;
                // The display name is COM-allocated and freed once converted.
                pick.path = CString(Utf8FromWide(path));
                ::CoTaskMemFree(path);
            } else {
                pick.outcome = FolderPick::Outcome::NoFileSystemPath;
            }
            item->Release();
        }
    }
    picker->Release();
    return pick;
}

std::optional<CString> Win32Desktop::SaveFileDialog(const SaveFileRequest& request)
{
    const std::string& initial = request.initialPath.str();
    // With no separator the whole path is the name and lpstrInitialDir stays null.
    const std::size_t slash = FindLastSeparator(initial);
    const std::wstring folder = Wide(slash == std::string::npos ? std::string() : initial.substr(0, slash));
    std::wstring name = Wide(slash == std::string::npos ? initial : initial.substr(slash + 1));
    // Long enough for any path the system takes.
    std::wstring buffer(32768, L'\0');
    // The zeroed buffer keeps at least its last unit as the name's terminator.
    name.copy(buffer.data(), std::min(name.size(), buffer.size() - 1));
    const std::wstring filter = FilterPairs(request.filter);
    const std::wstring extension = Wide(request.defaultExtension.view());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = static_cast<HWND>(OwnerWindow());
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (request.confirmOverwrite ? OFN_OVERWRITEPROMPT : 0);
    // Cancel and error both return false, and both give nullopt.
    if (!::GetSaveFileNameW(&dialog))
        return std::nullopt;
    // The chosen path ends at the first NUL of the buffer.
    buffer.resize(std::wcslen(buffer.c_str()));
    return CString(Utf8FromWide(buffer));
}

bool Win32Desktop::OpenDocument(const CString& path)
{
    const std::optional<std::wstring> file = WideFromUtf8(path.view());
    if (!file)
        return false;
    const HINSTANCE result =
        ::ShellExecuteW(static_cast<HWND>(OwnerWindow()), L"open", file->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute's values of 32 or below are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void Win32Desktop::SetWaitCursor(bool waiting)
{
    ::SetCursor(::LoadCursorW(nullptr, waiting ? IDC_WAIT : IDC_ARROW));
    // The dialog's long command is over: its ticker's thread need not wake on.
    if (!waiting)
        m_busyTicker.Stop();
}

FileOperationUi* Win32Desktop::file_operation_ui()
{
    return m_fileUi.get();
}

void Win32Desktop::CurrentChanged(bool current)
{
    // Only the current desktop's file UI is registered; losing that role clears it.
    SetFileOperationUi(current ? m_fileUi.get() : nullptr);
}

void Win32Desktop::RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work)
{
    RunWin32FileJob(OwnerWindow(), m_fileUi.get(), request, work);
}

void Win32Desktop::WhileBusy()
{
    // The ticker runs from the first long loop on, until the wait cursor goes.
    m_busyTicker.Start();
    // Between ticks the queue is left alone.
    if (!m_busyTicker.Due())
        return;
    // Paints and nothing else: input waits until the work is done.
    MSG message;
    // Only WM_PAINT is taken and dispatched, so windows repaint during long work while keys and
    // clicks stay queued.
    while (::PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        ::DispatchMessageW(&message);
}
